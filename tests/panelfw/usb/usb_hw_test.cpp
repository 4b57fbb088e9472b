// The controller driver on the controller model and the simulated computer,
// in virtual time: bring-up, FIFO plan, endpoints, events, the fast path.
#include "panelfw/usb/usb_dma.h"
#include "panelfw/usb/usb_hooks.h"
#include "panelfw/usb/usb_hw.h"
#include "panelfw/usb/usb_hw_regs.h"
#include "platform/dma_bus/dma_bus.h"
#include "platform/dwc2_sim/dwc2_sim.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/usb_host_sim/usb_host_sim.h"
#include "support/panel_sim_fixture.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

using namespace dwc2;

namespace {

// Endpoint descriptors: what the FIFO plan and an endpoint's opening take.
UsbEndpointDescriptor EpDesc(uint8_t addr, uint8_t attr, uint16_t mps)
{
    return {.bLength = 7,
            .bDescriptorType = kUsbDescEndpoint,
            .bEndpointAddress = addr,
            .bmAttributes = attr,
            .wMaxPacketSize = mps,
            .bInterval = 1};
}
// The endpoints the bring-up plans for.
std::vector<UsbEndpointDescriptor> g_Eps;

int32_t Open(uint8_t addr, uint8_t attr, uint16_t mps)
{
    const UsbEndpointDescriptor d = EpDesc(addr, attr, mps);
    return UsbHw_EpOpen(&d);
}
int g_Messages;
std::vector<uint32_t> g_Sofs;

// Stream stand-ins: two buffers each in the DMA arena.
uint8_t* Buf(uint32_t ep, uint32_t i)
{
    const uint32_t slot = ep == 0x02 ? 0 : ep == 0x81 ? 1 : 2;
    return UsbDma_Arena()->upper + 4096 + (slot * 2 + i) * 1024;
}
uint32_t g_InLen = 392;
uint32_t g_Done[3];

uint32_t Slot(int32_t ep)
{
    return ep == 0x02 ? 0 : ep == 0x81 ? 1 : 2;
}

}  // namespace

void UsbCore_IsrMessage(void)
{
    g_Messages++;
}

int32_t UsbDev_IsoGetBuffers(int32_t ep, uint8_t** buffers, uint32_t* sizes, uint32_t* count, uint32_t* size)
{
    for (uint32_t i = 0; i < 2; i++) {
        buffers[i] = Buf(static_cast<uint32_t>(ep), i);
        sizes[i] = ep == 0x82 ? 4 : g_InLen;
    }
    *count = 2;
    *size = 392;
    return 0;
}

int32_t UsbDev_IsoBufferDone(int32_t ep, uint8_t*, uint32_t* length)
{
    g_Done[Slot(ep)]++;
    if (ep & 0x80)
        *length = ep == 0x82 ? 4 : g_InLen;
    return 0;
}

void UsbDev_Sof(uint32_t count)
{
    if (g_Sofs.size() < 16)
        g_Sofs.push_back(count);
}

namespace {

int32_t g_InitRc;
uint32_t g_InitTick;

int32_t (*g_Step)(void);

void StepTask(void*)
{
    g_InitRc = g_Step();
    g_InitTick = xTaskGetTickCount();
    vTaskSuspend(nullptr);
}

class UsbHwTest : public PanelSimTest {
protected:
    void SetUp() override
    {
        PanelSimTest::SetUp();
        Dwc2Sim_Attach();
        UsbHostSim_Init();
        UsbHw_ResetState();
        NVIC_SetPriority(kUsbIrqLine, 11);
        SimKernel_SetIrqHandler(kUsbIrqLine, UsbDev_Isr);  // the firmware's table row
        g_Eps = {EpDesc(0x81, 5, 392), EpDesc(0x02, 5, 200), EpDesc(0x82, 17, 4), EpDesc(0x03, 2, 512),
                 EpDesc(0x84, 2, 512)};
        g_Messages = 0;
        g_Sofs.clear();
        std::memset(g_Done, 0, sizeof g_Done);
    }
    void TearDown() override
    {
        UsbHostSim_Stop();
        Term();
        PanelSimTest::TearDown();
    }

    // Runs a driver step that waits from a task of its own (its waits move time).
    int32_t InTask(int32_t (*step)(void), uint32_t ms)
    {
        g_InitRc = 1;
        g_Step = step;
        const uint64_t t0 = SimKernel_NowUs();
        TaskHandle_t h = nullptr;
        xTaskCreate(StepTask, "Step", 512, nullptr, 20, &h);
        SimKernel_Advance(ms);
        g_InitTick -= static_cast<uint32_t>(t0 / 1000);
        return g_InitRc;
    }
    static int32_t InitWithEps(void) { return UsbHw_Init(g_Eps.data(), static_cast<uint32_t>(g_Eps.size())); }
    int32_t Init() { return InTask(InitWithEps, 70); }
    void Term() { InTask(UsbHw_Term, 20); }
    // What the device core's task would take: events until -30001, then the hand-back.
    std::vector<std::pair<int, int>> Events()
    {
        SimKernel_Point();
        std::vector<std::pair<int, int>> out;
        uint8_t ev = 0;
        int32_t ep = 0;
        while (out.size() < 50 && UsbHw_NextEvent(&ev, &ep) == 0) {
            out.emplace_back(ev, ep);
            if (ev == kUsbEvOutDone && ep == 0) {  // the control pipe takes its status packet
                uint32_t none = 0;
                UsbHw_EpReadDone(0x00, nullptr, &none);
            }
        }
        UsbHw_EndEvents();
        SimKernel_Point();
        return out;
    }
    uint32_t Reg(uint32_t off) { return Reg_Read32(kUsbOtgBase + off); }
    void Up()
    {
        ASSERT_EQ(Init(), 0);
        InTask(UsbHw_Connect, 4);
        UsbHostSim_Attach(2);
        SimKernel_Point();
    }
};

TEST_F(UsbHwTest, BringUpWritesItsStepsInOrderWithinSixtyThreeMilliseconds)
{
    Dwc2Sim_TraceStart();
    ASSERT_EQ(Init(), 0);
    const std::vector<Dwc2Write> t = Dwc2Sim_TraceTake();
    EXPECT_EQ(g_InitTick, 63u);
    const uintptr_t B = kUsbOtgBase;
    const std::vector<Dwc2Write> want = {
        {kRccUsbOtg, 1}, {kRccUsbPhy, 1}, {kSyscfgUsb, 0x20}, {kRccUsbOtg, 3}, {kRccUsbPhy, 3},
        {kRccUsbPhy, 2}, {kRccUsbOtg, 2},
        {B + DCTL, DCTL_SDIS}, {B + GAHBCFG, 0}, {B + GUSBCFG, 0}, {B + GUSBCFG, 0},
        {B + GRSTCTL, RST_AHBIDL | RST_CSRST}, {B + GRSTCTL, RST_AHBIDL | RST_DONE},
        {B + DOEPTSIZ(0), 0x20080040}, {B + DOEPDMA(0), UsbDma_Address(UsbDma_Arena()->ep0Out)},
        {B + DOEPCTL(0), EP_EPENA},
        {B + GAHBCFG, 6}, {B + GAHBCFG, 0x26}, {B + DCTL, DCTL_SDIS},
        {B + GOTGCTL, 0xC0}, {B + GCCFG, 0x10800000}, {B + PCGCCTL, 0},
        {B + DTHRCTL, 0x800100}, {B + DTHRCTL, 0x810103},
        {B + GINTMSK, 0}, {B + GINTSTS, 0xBFFFFFFF}, {B + GINTMSK, 0xC00C380C},
        {B + GUSBCFG, 0}, {B + GUSBCFG, USB_FDMOD},
        {B + GAHBCFG, 0x27},
    };
    ASSERT_EQ(t.size(), want.size());
    for (size_t i = 0; i < t.size(); i++) {
        EXPECT_EQ(t[i].address, want[i].address) << "write " << i;
        EXPECT_EQ(t[i].value, want[i].value) << "write " << i << " at " << std::hex << t[i].address;
    }
    EXPECT_EQ(NVIC_GetEnableIRQ(kUsbIrqLine), 1u);
    EXPECT_TRUE(Dwc2Sim_Errors().empty());
    EXPECT_EQ(InitWithEps(), kUsbNotInit);  // a second bring-up changes nothing
}

TEST_F(UsbHwTest, FifoPlanAfterABusResetAndOneTooLarge)
{
    Up();
    const auto ev = Events();
    EXPECT_EQ(ev, (std::vector<std::pair<int, int>>{{3, -1}, {1, -1}}));
    // RX 32 + (2+16) + (2+50) + (2+128) = 232; TX 16, 98, 16, 0, 128, 0.
    EXPECT_EQ(Reg(GRXFSIZ), 232u);
    const uint32_t txf[6] = {16u << 16 | 232, 98u << 16 | 248, 16u << 16 | 346, 0u << 16 | 362,
                             128u << 16 | 362, 0u << 16 | 490};
    EXPECT_EQ(Reg(DIEPTXF0), txf[0]);
    for (uint32_t n = 1; n < 6; n++)
        EXPECT_EQ(Reg(DIEPTXF1 + 4 * (n - 1)), txf[n]) << n;
    // The reset re-armed EP0 for a SETUP; writing DAINT did no harm.
    EXPECT_EQ(Reg(DOEPTSIZ(0)), 0x20080040u);
    EXPECT_TRUE(Reg(DOEPCTL(0)) & EP_EPENA);
    EXPECT_EQ(UsbHw_State()->speed, kUsbSpeedHigh);
    EXPECT_TRUE(Dwc2Sim_Errors().empty());
    Term();

    g_Eps.clear();
    for (uint8_t n = 1; n <= 5; n++) {
        g_Eps.push_back(EpDesc(0x80 | n, 2, 2047));
        g_Eps.push_back(EpDesc(n, 2, 2047));
    }
    UsbHw_ResetState();
    EXPECT_EQ(Init(), kUsbFifoTooLarge);
    EXPECT_EQ(UsbHw_State()->initialised, 0u);
    EXPECT_EQ(UsbHw_IsReady(), kUsbNotInit);
}

TEST_F(UsbHwTest, StuckControllerAndRefusedAccess)
{
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(UsbHw_FlushFifo(-1), 0);
    EXPECT_EQ(UsbHw_FlushFifo(0x81), 0);
    EXPECT_EQ(UsbHw_FlushFifo(0x01), kUsbNotSupported);
    Dwc2Sim_SetStuck(true);
    EXPECT_EQ(UsbHw_FlushFifo(-1), kUsbHwTimeout);
    Dwc2Sim_SetStuck(false);
    Term();
    // With the clocks off the controller refuses its registers.
    EXPECT_TRUE(Dwc2Sim_Errors().empty());
    Reg_Read32(kUsbOtgBase + GINTSTS);
    EXPECT_EQ(Dwc2Sim_Errors().size(), 1u);
}

TEST_F(UsbHwTest, EndpointOperations)
{
    Up();
    Events();
    const UsbHwState* st = UsbHw_State();
    // Fast path: 0x03 isochronous stays out, 0x02 bulk leaves it.
    Open(0x03, 1, 64);
    EXPECT_EQ(st->fastMask, 0u);
    Open(0x02, 1, 200);
    EXPECT_EQ(st->fastMask, 1u << 18);
    Open(0x81, 5, 392);
    EXPECT_EQ(st->fastMask, 1u << 18 | 1u << 1);
    Open(0x02, 2, 512);
    EXPECT_EQ(st->fastMask, 1u << 1);
    EXPECT_EQ(Open(0x06, 2, 64), kUsbBadArg);
    EXPECT_EQ(Open(0x10, 2, 64), kUsbBadArg);
    EXPECT_EQ(UsbHw_EpOpen(nullptr), kUsbBadArg);

    // A zero-length IN write is one packet of 0 bytes.
    Open(0x84, 2, 512);
    uint32_t len = 0;
    EXPECT_EQ(UsbHw_EpWrite(0x84, nullptr, &len), kUsbShort);
    EXPECT_EQ(Reg(DIEPTSIZ(4)), 1u << 19);
    EXPECT_EQ(UsbHw_EpWrite(0x04, nullptr, &len), kUsbBadArg);
    uint8_t got[600];
    uint32_t n = 0;
    EXPECT_EQ(Dwc2Sim_BusIn(4, got, sizeof got, &n), kDwc2Ack);
    EXPECT_EQ(n, 0u);

    // OUT reads: 100 bytes on a 64-byte endpoint arm one whole packet; unaligned bounces.
    Open(0x01, 2, 64);
    uint8_t* aligned = UsbDma_Arena()->upper;
    len = 100;
    EXPECT_EQ(UsbHw_EpRead(0x01, aligned, &len), kUsbOutArmed);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(Reg(DOEPTSIZ(1)), 64u | 1u << 19);
    EXPECT_EQ(Reg(DOEPDMA(1)), UsbDma_Address(aligned));
    Open(0x03, 2, 64);
    len = 100;
    UsbHw_EpRead(0x03, aligned + 1, &len);
    EXPECT_EQ(Reg(DOEPDMA(3)), UsbDma_Address(UsbDma_Arena()->ep3Out));
    uint8_t pkt[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(Dwc2Sim_BusOut(3, pkt, 10, false), kDwc2Ack);
    uint8_t room[100] = {};
    len = 100;
    EXPECT_EQ(UsbHw_EpReadDone(0x03, room, &len), kUsbShort);
    EXPECT_EQ(len, 10u);
    EXPECT_EQ(room[9], 10);
    EXPECT_EQ(Dwc2Sim_BusOut(3, pkt, 10, false), kDwc2Ack);  // re-armed for the rest
    len = 4;
    EXPECT_EQ(UsbHw_EpReadDone(0x03, room, &len), kUsbOverflowShort);
    EXPECT_EQ(len, 4u);

    // Endpoint interrupts: 0x00 cannot go; -1 leaves only it.
    UsbHw_EpIntEnable(0x00);
    UsbHw_EpIntEnable(0x84);
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{8, 0x84}}));  // the zero-length packet went
    UsbHw_EpIntDisable(0x00);
    EXPECT_EQ(Reg(DAINTMSK) & 0x10000u, 0x10000u);
    UsbHw_EpIntDisable(-1);
    EXPECT_EQ(Reg(DAINTMSK), 0x10000u);
    EXPECT_EQ(st->enabledMask, 0x10000u);
    EXPECT_EQ(UsbHw_EpNak(-1), kUsbBadArg);

    // Stall and clear: the data toggle goes back to DATA0.
    Reg_Write32(kUsbOtgBase + DIEPCTL(4), Reg(DIEPCTL(4)) | EP_SODDFRM);
    EXPECT_TRUE(Reg(DIEPCTL(4)) & EP_EONUM);
    UsbHw_EpStall(0x84, 1);
    EXPECT_EQ(UsbHw_EpIsStalled(0x84), kUsbStalled);
    EXPECT_EQ(Dwc2Sim_BusIn(4, got, sizeof got, &n), kDwc2Stall);
    UsbHw_EpStall(0x84, 0);
    EXPECT_EQ(UsbHw_EpIsStalled(0x84), 0);
    EXPECT_FALSE(Reg(DIEPCTL(4)) & EP_EONUM);

    // Global OUT NAK against GONAKEFF.
    UsbHw_GlobalOutNak(1u << 3, 1);
    EXPECT_TRUE(Reg(GINTSTS) & INT_GONAKEFF);
    EXPECT_TRUE(Reg(DCTL) & DCTL_GONSTS);
    EXPECT_FALSE(Reg(GINTMSK) & INT_GONAKEFF);  // the routine masked it once in force
    UsbHw_GlobalOutNak(1u << 3, 0);
    EXPECT_FALSE(Reg(GINTSTS) & INT_GONAKEFF);
    EXPECT_TRUE(Dwc2Sim_Errors().empty()) << Dwc2Sim_Errors()[0];
}

TEST_F(UsbHwTest, EventsFromTheHost)
{
    ASSERT_EQ(Init(), 0);
    InTask(UsbHw_Connect, 4);
    UsbHostSim_Attach(2);
    SimKernel_Point();
    EXPECT_EQ(g_Messages, 1);
    EXPECT_EQ(UsbHw_State()->deferred, 1u);
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{3, -1}, {1, -1}}));  // reset, then the session
    EXPECT_EQ(UsbHw_State()->sessionValid, 1u);
    // While the task owns the snapshot of a suspend the host resumes: kept, not lost.
    UsbHostSim_Suspend();
    SimKernel_Point();
    EXPECT_EQ(g_Messages, 2);
    UsbHostSim_Resume();
    SimKernel_Point();
    EXPECT_EQ(g_Messages, 2);
    std::vector<std::pair<int, int>> ev;
    uint8_t e = 0;
    int32_t ep = 0;
    while (UsbHw_NextEvent(&e, &ep) == 0)
        ev.emplace_back(e, ep);
    EXPECT_EQ(ev, (std::vector<std::pair<int, int>>{{2, -1}}));
    EXPECT_EQ(e, kUsbEvNone);
    UsbHw_EndEvents();
    EXPECT_EQ(g_Messages, 3);  // woken again for what came meanwhile
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{2, -1}}));
    EXPECT_EQ(UsbHw_State()->deferred, 0u);
    EXPECT_EQ(Cmd("usb detach"), "ok usb detach");  // the control interface's form
    EXPECT_EQ(Cmd("usb attach ls").substr(0, 3), "err");
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{1, -1}}));
    EXPECT_EQ(UsbHw_State()->sessionValid, 0u);

    // A SETUP while EP0 expects its status OUT: the OUT completion first.
    UsbHostSim_Attach(2);
    Events();
    UsbHw_EpIntEnable(0x00);
    const uint8_t setup[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
    ASSERT_EQ(Dwc2Sim_BusSetup(setup), kDwc2Ack);
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{4, 0}}));
    UsbSetup s{};
    UsbHw_ReadSetup(&s);
    EXPECT_EQ(s.wValue, 0x100);
    EXPECT_EQ(s.wLength, 18);
    uint32_t len = 0;
    UsbHw_EpRead(0x00, nullptr, &len);  // the status stage
    ASSERT_EQ(Dwc2Sim_BusSetup(setup), kDwc2Ack);
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{6, 0}, {4, 0}}));
    EXPECT_TRUE(Dwc2Sim_Errors().empty());
}

TEST_F(UsbHwTest, FastPathStreamsEveryMicroframe)
{
    Up();
    Events();
    Open(0x81, 5, 392);
    Open(0x82, 17, 4);
    Open(0x02, 5, 392);
    UsbHw_EpIntEnable(0x00);
    UsbHostSim_IsoPoll(0x81, 0);
    UsbHostSim_IsoPoll(0x82, 0);
    UsbHostSim_IsoPoll(0x02, 392);
    for (int32_t ep : {0x81, 0x82, 0x02})
        EXPECT_EQ(UsbHw_IsoStart(ep), 0);
    SimKernel_Advance(10);  // 80 microframes to settle into step
    const UsbHostIsoStats a0 = UsbHostSim_IsoStats(0x81);
    const uint32_t f0 = UsbHostSim_Frames();
    // 2.5 s (20,000 microframes, past the wrap of the 14-bit frame number at
    // 16,384); the task is held busy for 50 ms in the middle.
    constexpr uint32_t kMs = 2500, kMicroframes = kMs * 8;
    SimKernel_Advance(kMs / 2);
    SimKernel_Busy(50);
    SimKernel_Advance(kMs / 2 - 50);
    const uint32_t frames = UsbHostSim_Frames() - f0;
    EXPECT_GE(frames, kMicroframes - 400);
    for (uint32_t ep : {0x81u, 0x82u, 0x02u}) {
        const UsbHostIsoStats s = UsbHostSim_IsoStats(ep);
        EXPECT_GE(s.packets, a0.packets + frames - 1) << std::hex << ep;
    }
    EXPECT_EQ(UsbHostSim_IsoStats(0x81).bytes % 392, 0u);
    EXPECT_TRUE(Dwc2Sim_Errors().empty());
    EXPECT_GT(g_Done[0], kMicroframes - 1000);
}

TEST_F(UsbHwTest, SkippedTokenFlipsParityAndStopStartRestarts)
{
    Up();
    Events();
    Open(0x81, 5, 392);
    Open(0x02, 5, 392);
    UsbHostSim_IsoPoll(0x81, 0);
    UsbHostSim_IsoPoll(0x02, 392);
    UsbHw_IsoStart(0x81);
    UsbHw_IsoStart(0x02);
    SimKernel_Advance(2);
    const UsbHostIsoStats before = UsbHostSim_IsoStats(0x81);
    // One token skipped: the packet waits a frame (parity flipped), then all go on.
    UsbHostSim_IsoSkipOnce(0x81);
    SimKernel_Advance(1);
    const UsbHostIsoStats after = UsbHostSim_IsoStats(0x81);
    EXPECT_EQ(after.packets - before.packets, 7u);  // 8 microframes, one without a token
    EXPECT_EQ(after.missed, before.missed);
    SimKernel_Advance(1);
    EXPECT_EQ(UsbHostSim_IsoStats(0x81).packets - after.packets, 8u);
    // Stop, then start while the disable is under way: 4, 5, then 1 and streaming.
    // (The routine is held off between the two so the disable cannot finish at once.)
    std::vector<uint8_t> states;
    NVIC_DisableIRQ(kUsbIrqLine);
    UsbHw_IsoStop(0x02);
    states.push_back(UsbHw_State()->ep[4].streamState);
    UsbHw_IsoStart(0x02);
    states.push_back(UsbHw_State()->ep[4].streamState);
    NVIC_EnableIRQ(kUsbIrqLine);
    SimKernel_Point();
    EXPECT_EQ(UsbHw_State()->ep[4].streamActive, 1u);
    SimKernel_Advance(1);
    const uint32_t p0 = UsbHostSim_IsoStats(0x02).packets;
    SimKernel_Advance(1);
    EXPECT_EQ(UsbHostSim_IsoStats(0x02).packets - p0, 8u);
    EXPECT_EQ(states, (std::vector<uint8_t>{4, 5}));  // then 1 at the disable, and armed again
    EXPECT_EQ(UsbHw_State()->ep[4].streamActive, 1u);
    // A plain stop ends at idle.
    UsbHw_IsoStop(0x81);
    SimKernel_Advance(1);
    EXPECT_EQ(UsbHw_State()->ep[3].streamState, 0u);
    EXPECT_TRUE(Dwc2Sim_Errors().empty());
}

}  // namespace
