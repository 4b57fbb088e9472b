// The DWC2 controller driver: bring-up, endpoints, the interrupt routine
// with the isochronous fast path, deferred event extraction, streams.
#include "panelfw/usb/usb_hw.h"

#include "panelfw/usb/usb_dma.h"
#include "panelfw/usb/usb_hooks.h"
#include "panelfw/usb/usb_hw_regs.h"
#include "panelfw/usb/usb_os.h"

#include <cstring>

using namespace dwc2;

namespace {

// Runs the DWC2 controller in DMA mode, with interrupt work split in two. UsbDev_Isr serves the
// isochronous endpoints 0x02, 0x81 and 0x82 itself, leaves other causes in s_Hw.snap, sets
// deferred and messages the device core. UsbHw_NextEvent then draws events from that snapshot one
// at a time, and UsbHw_EndEvents either loads what gathered meanwhile or ends the deferral. Each
// stream alternates between two buffers, re-armed before the filled or sent one is handed up.
// UsbHw_ResetState comes before UsbHw_Init, and UsbHw_Connect after it.
UsbHwState s_Hw;
UsbHwSnapshot s_Snap2;  // filled by the routine while deferred
// Nesting depth of UsbHw_Lock: just the outermost pair touches the real lock.
uint32_t s_LockCount;
// Which kind of lock the outermost call took, so that the matching unlock is used.
uint32_t s_LockInIsr;
// Set early in UsbHw_Init, so UsbHw_Term can also wind down a bring-up that failed before
// initialised was set.
uint32_t s_ClocksOn;
uint32_t s_ReqSize[3];  // 0x02, 0x82, any other

// The wait budget counts register reads, not time.
constexpr uint32_t kWaitReads = 200000;
constexpr uint32_t kFastEps[3] = {0x02, 0x81, 0x82};

uint32_t R(uint32_t off)
{
    return UsbOs_RegRead(kUsbOtgBase + off);
}
void W(uint32_t off, uint32_t v)
{
    UsbOs_RegWrite(kUsbOtgBase + off, v);
}
// A read and a write, not atomic: outside bring-up and the interrupt routine, shared masks such as
// DAINTMSK and GINTMSK are changed under UsbHw_Lock.
void Set(uint32_t off, uint32_t bits)
{
    W(off, R(off) | bits);
}
void Clr(uint32_t off, uint32_t bits)
{
    W(off, R(off) & ~bits);
}
void SetAt(uintptr_t a, uint32_t bits)
{
    UsbOs_RegWrite(a, UsbOs_RegRead(a) | bits);
}
void ClrAt(uintptr_t a, uint32_t bits)
{
    UsbOs_RegWrite(a, UsbOs_RegRead(a) & ~bits);
}

bool IsIn(int32_t ep)
{
    return (ep & 0x80) != 0;
}
uint32_t Num(int32_t ep)
{
    return static_cast<uint32_t>(ep) & 0x0F;
}
// Bit 7 is the direction and the number runs from 0 to 5: 0x85 passes, 0x86 and 0x12 do not. -1
// fails too, so functions that take it for all endpoints test it first.
bool Valid(int32_t ep)
{
    return ep >= 0 && ep <= 0xFF && Num(ep) <= 5 && (ep & 0x70) == 0;
}
// OUT endpoints have even slots and IN odd ones: 0x02 is slot 4 and 0x82 slot 5. There is no range
// check, so the address must have passed Valid.
UsbHwEndpoint& Ep(int32_t ep)
{
    return s_Hw.ep[Num(ep) * 2 + (IsIn(ep) ? 1 : 0)];
}
// IN endpoints use the low half and OUT the high half: 0x82 gives 0x4, 0x02 gives 0x40000.
// fastMask, enabledMask and accDaint share this layout.
uint32_t DaintBit(int32_t ep)
{
    return IsIn(ep) ? 1u << Num(ep) : 1u << (16 + Num(ep));
}
uint32_t CtlReg(int32_t ep)
{
    return IsIn(ep) ? DIEPCTL(Num(ep)) : DOEPCTL(Num(ep));
}
uint32_t& ReqSize(int32_t ep)
{
    return s_ReqSize[ep == 0x02 ? 0 : ep == 0x82 ? 1 : 2];
}

// Waits for (reg & bit) == want within the read budget.
bool WaitBit(uint32_t off, uint32_t bit, bool want)
{
    for (uint32_t i = 0; i < kWaitReads; i++) {
        if (((R(off) & bit) != 0) == want)
            return true;
    }
    return false;
}

void SoftReset(void)
{
    if (!WaitBit(GRSTCTL, RST_AHBIDL, true))
        return;
    Set(GRSTCTL, RST_CSRST);
    if (!WaitBit(GRSTCTL, RST_DONE, true))
        return;
    // Drops the reset request and writes the done bit back in the same write, which acknowledges
    // it.
    W(GRSTCTL, (R(GRSTCTL) & ~RST_CSRST) | RST_DONE);
    UsbOs_Sleep(4);
}

void ArmEp0Setup(bool cnak)
{
    // Arms endpoint 0 OUT for one packet of up to 64 bytes into the bounce buffer, whether SETUP,
    // data or status. It clears the stage flags, so a caller in the middle of a stage saves and
    // restores them.
    UsbHwEndpoint& e = s_Hw.ep[0];
    e.programmed = 64;
    e.bounceInUse = 1;
    W(DOEPTSIZ(0), 64u | 1u << TSIZ_PKT_SHIFT | 1u << TSIZ_STUP_SHIFT);
    W(DOEPDMA(0), UsbDma_Address(e.bounce));
    Set(DOEPCTL(0), EP_EPENA | (cnak ? EP_CNAK : 0));
    s_Hw.ep0Armed = 1;
    s_Hw.ep0Data = 0;
    s_Hw.ep0Status = 0;
}

// Arms OUT endpoint n (not 0) for length bytes at buffer.
int32_t ArmOut(uint32_t n, uint8_t* buffer, uint32_t length)
{
    UsbHwEndpoint& e = s_Hw.ep[n * 2];
    // A packet size of 0 means the endpoint has not been opened.
    const uint32_t mps = R(DOEPCTL(n)) & EP_MPSIZ;
    if (mps == 0)
        return kUsbBadArg;
    uint32_t packets = 1;
    uint8_t* target;
    // DMA goes straight to the caller's buffer if it is word-aligned and holds at least one
    // packet. Whole packets are programmed so the controller cannot write past the end: 1200 bytes
    // at 512 arm two packets, 1024 bytes.
    if ((reinterpret_cast<uintptr_t>(buffer) & 3) == 0 && length >= mps) {
        packets = length / mps;
        e.programmed = packets * mps;
        e.bounceInUse = 0;
        target = buffer;
    } else {
        // A small or unaligned buffer gets one packet through the bounce buffer; UsbHw_EpReadDone
        // copies out what fits.
        e.programmed = mps;
        e.bounceInUse = 1;
        target = e.bounce;
    }
    W(DOEPTSIZ(n), e.programmed | packets << TSIZ_PKT_SHIFT);
    W(DOEPDMA(n), UsbDma_Address(target));
    Set(DOEPCTL(n), EP_EPENA | EP_CNAK);
    return kUsbOk;
}

// Sends at most one packet; -30119 full, -30107 short or zero-length.
int32_t WritePacket(int32_t ep, const uint8_t* buffer, uint32_t* length)
{
    const uint32_t n = Num(ep);
    UsbHwEndpoint& e = Ep(ep);
    // Endpoint 0 holds a size code in this field, not a byte count, hence the fixed 64.
    const uint32_t mps = n == 0 ? 64 : (R(DIEPCTL(n)) & EP_MPSIZ);
    if (*length == 0) {
        W(DIEPTSIZ(n), 1u << TSIZ_PKT_SHIFT);
        W(DIEPDMA(n), UsbDma_Address(buffer ? buffer : e.bounce));
        Set(DIEPCTL(n), EP_EPENA | EP_SNAK);
        // The empty asm keeps the compiler from removing this short delay between setting and
        // clearing the NAK.
        for (int i = 0; i < 20; i++)
            __asm__ volatile("" ::: "memory");
        Set(DIEPCTL(n), EP_CNAK);
        return kUsbShort;
    }
    const uint32_t len = *length < mps ? *length : mps;
    const uint8_t* src = buffer;
    // DMA needs a word-aligned source, so an unaligned one is copied first.
    if ((reinterpret_cast<uintptr_t>(buffer) & 3) != 0 && e.bounce && e.bounceSize >= len) {
        std::memcpy(e.bounce, buffer, len);
        src = e.bounce;
    }
    W(DIEPTSIZ(n), len | 1u << TSIZ_PKT_SHIFT);
    W(DIEPDMA(n), UsbDma_Address(src));
    Set(DIEPCTL(n), EP_EPENA | EP_CNAK);
    *length = len;
    // *length is now what was taken. At 512 bytes a packet, 1000 bytes go as 512 (more) and 488
    // (short). 1024 end on a full packet, so closing with a short one takes a further call with
    // length 0.
    return len == mps ? kUsbMore : kUsbShort;
}

void ReadSnapshot(UsbHwSnapshot* s)
{
    s->gotgint = R(GOTGINT);
    // Masked causes are left out, so the routine neither serves nor acknowledges them.
    s->gintsts = R(GINTSTS) & R(GINTMSK);
    s->daint = R(DAINT) & R(DAINTMSK);
    const uint32_t im = R(DIEPMSK), om = R(DOEPMSK);
    for (uint32_t n = 0; n < 6; n++) {
        s->diepint[n] = R(DIEPINT(n)) & im;
        s->doepint[n] = R(DOEPINT(n)) & om;
    }
}

void WriteFifoPlan(void)
{
    W(GRXFSIZ, s_Hw.rxFifo);
    // The receive FIFO sits at word 0 and the transmit FIFOs follow in endpoint order, each
    // register holding depth in the high half and start in the low. With 128 receive words and 16
    // for endpoint 0, endpoint 1 starts at 144.
    W(DIEPTXF0, static_cast<uint32_t>(s_Hw.txFifo[0]) << 16 | s_Hw.rxFifo);
    uint32_t start = s_Hw.rxFifo + s_Hw.txFifo[0];
    for (uint32_t n = 1; n < 6; n++) {
        W(DIEPTXF1 + 4 * (n - 1), static_cast<uint32_t>(s_Hw.txFifo[n]) << 16 | start);
        start += s_Hw.txFifo[n];
    }
}

// The FIFO plan from the given endpoints; false when over the RAM.
bool PlanFifos(const UsbEndpointDescriptor* endpoints, uint32_t count)
{
    uint32_t inMax[6] = {64, 0, 0, 0, 0, 0}, outMax[6] = {64, 0, 0, 0, 0, 0};
    // A null list plans for endpoint 0 alone. An endpoint listed several times, as with alternate
    // settings, counts with its largest packet.
    for (uint32_t i = 0; endpoints && i < count; i++) {
        const UsbEndpointDescriptor& d = endpoints[i];
        const uint32_t addr = d.bEndpointAddress, n = addr & 0x0F;
        const uint32_t mps = d.wMaxPacketSize.Value() & kUsbEpSizeMask;
        if (n > 5)
            continue;
        uint32_t* m = (addr & kUsbEpIn) ? &inMax[n] : &outMax[n];
        if (mps > *m)
            *m = mps;
    }
    // The receive FIFO is shared by the OUT endpoints, each adding two words to its packet size.
    // Endpoint 0 alone needs 32 + 18 = 50 and is raised to 128; a 512-byte endpoint adds 130,
    // giving 180.
    uint32_t rx = 32, total = 0;
    for (uint32_t n = 0; n < 6; n++) {
        if (outMax[n])
            rx += 2 + (outMax[n] + 3) / 4;
    }
    if (rx < 128)
        rx = 128;
    total = rx;
    uint16_t tx[6];
    for (uint32_t n = 0; n < 6; n++) {
        // Bytes are rounded up to words with a floor of 16: a 4-byte endpoint gets 16 words, a
        // 512-byte one 128.
        const uint32_t w = (inMax[n] + 3) / 4;
        tx[n] = static_cast<uint16_t>(inMax[n] ? (w < 16 ? 16 : w) : 0);
        total += tx[n];
    }
    if (total > kUsbFifoWords)
        return false;
    // Stored only once the plan fits, so a refused one leaves the previous sizes alone.
    s_Hw.rxFifo = static_cast<uint16_t>(rx);
    std::memcpy(s_Hw.txFifo, tx, sizeof tx);
    return true;
}

void BusResetWork(void)
{
    Clr(DCTL, DCTL_RWUSIG);
    W(DAINT, 0xFFFFFFFF);
    Set(DOEPMSK, 0x2B);
    Set(DIEPMSK, 0x3);
    // A bus reset returns the device to address 0.
    Clr(DCFG, 0x7Fu << 4);
    WriteFifoPlan();
    // Events gathered before the reset no longer mean anything. With the masks cleared as well,
    // endpoints have to go through UsbHw_EpOpen and UsbHw_EpIntEnable again.
    s_Hw.accGotgint = s_Hw.accGintsts = s_Hw.accDaint = 0;
    s_Hw.fastMask = 0;
    s_Hw.enabledMask = 0;
    s_Hw.goutNakReq = 0;
    ArmEp0Setup(false);
}

void ClearRing(UsbHwEndpoint& e)
{
    e.streamBuf[0] = e.streamBuf[1] = nullptr;
    e.streamLen[0] = e.streamLen[1] = 0;
    e.doneIndex = e.programIndex = 0;
}

// The end of a stream's disable: restart when asked, else idle.
void StreamDisabled(int32_t ep)
{
    UsbHwEndpoint& e = Ep(ep);
    // State 5 is a start that arrived before the stop had ended. State 1 must be set before
    // priming, because UsbHw_IsoQueue moves on to the second slot just in that state.
    if (e.streamState == 5) {
        e.streamState = 1;
        e.streamActive = 1;
        ClearRing(e);
        UsbHw_IsoPrime(ep);
    } else if (!e.streamActive) {
        UsbHw_EpIntDisable(ep);
        ClearRing(e);
        e.streamState = 0;
    }
}

// A missed isochronous frame: the pending transfer moves to the other parity.
void FlipParity(uint32_t ctl)
{
    SetAt(kUsbOtgBase + ctl, (R(ctl) & EP_EONUM) ? EP_SEVNFRM : EP_SODDFRM);
}

}  // namespace

int32_t UsbHw_ResetState(void)
{
    // Clears the software state, initialised included, without touching the controller.
    std::memset(&s_Hw, 0, sizeof s_Hw);
    std::memset(&s_Snap2, 0, sizeof s_Snap2);
    s_Hw.speed = kUsbSpeedUnknown;
    UsbDmaArena* a = UsbDma_Arena();
    for (UsbHwEndpoint& e : s_Hw.ep)
        e.bounceSize = 4;
    // Slots 0 and 1 are endpoint 0 OUT and IN, 6 is endpoint 3 OUT and 9 is endpoint 4 IN; the
    // others have no bounce buffer.
    s_Hw.ep[0] = UsbHwEndpoint{};
    s_Hw.ep[0].bounce = a->ep0Out;
    s_Hw.ep[0].bounceSize = 64;
    s_Hw.ep[1].bounce = a->ep0In;
    s_Hw.ep[1].bounceSize = 64;
    s_Hw.ep[6].bounce = a->ep3Out;
    s_Hw.ep[6].bounceSize = 512;
    s_Hw.ep[9].bounce = a->ep4In;
    s_Hw.ep[9].bounceSize = 512;
    s_LockCount = 0;
    return kUsbOk;
}

const UsbHwState* UsbHw_State(void)
{
    return &s_Hw;
}

int32_t UsbHw_Init(const UsbEndpointDescriptor* endpoints, uint32_t count)
{
    if (s_Hw.initialised)
        return kUsbNotInit;
    // The line stays off until the end, since UsbDev_Isr must not meet a half-configured
    // controller.
    UsbOs_IrqDisable(kUsbIrqLine);
    SetAt(kRccUsbOtg, 1);
    SetAt(kRccUsbPhy, 1);
    UsbOs_Sleep(1);
    UsbOs_RegWrite(kSyscfgUsb, (UsbOs_RegRead(kSyscfgUsb) & ~0x70u) | 2u << 4);
    SetAt(kRccUsbOtg, 2);
    SetAt(kRccUsbPhy, 2);
    UsbOs_Sleep(1);
    ClrAt(kRccUsbPhy, 1);
    UsbOs_Sleep(1);
    ClrAt(kRccUsbOtg, 1);
    s_ClocksOn = 1;
    // Soft disconnect hides the device from the host during bring-up, until UsbHw_Connect lifts
    // it.
    Set(DCTL, DCTL_SDIS);
    UsbOs_Sleep(3);
    Clr(GAHBCFG, AHB_GINT);
    Clr(GUSBCFG, USB_PHYSEL | 1u << 17 | 1u << 22);
    Clr(GUSBCFG, 1u << 20 | 1u << 21);
    SoftReset();
    ArmEp0Setup(false);
    Set(GAHBCFG, 6);
    // From here on transfers take their addresses from the endpoint DMA registers.
    Set(GAHBCFG, AHB_DMAEN);
    // Asserted again, whatever the core reset left in this register.
    Set(DCTL, DCTL_SDIS);
    UsbOs_Sleep(3);
    // Only computed here; BusResetWork writes the sizes to the controller. A plan over the FIFO
    // RAM ends bring-up with the interrupt line still off.
    if (!PlanFifos(endpoints, count))
        return kUsbFifoTooLarge;
    std::memset(s_ReqSize, 0, sizeof s_ReqSize);
    Set(GOTGCTL, 0xC0);
    Set(GCCFG, 0x10800000);
    W(PCGCCTL, 0);
    W(DTHRCTL, 0x800100);
    Set(DTHRCTL, 0x10003);
    W(GINTMSK, 0);
    // Old causes are cleared before the wanted ones are unmasked.
    W(GINTSTS, 0xBFFFFFFF);
    W(GINTMSK, 0x800C3800u | INT_SOF | INT_SRQ | INT_OTG);
    // Both force bits are cleared first, so host mode cannot stay forced next to device mode.
    Clr(GUSBCFG, USB_FHMOD | USB_FDMOD);
    Set(GUSBCFG, USB_FDMOD);
    UsbOs_Sleep(50);
    // Must precede both interrupt gates: while it is 0 UsbDev_Isr returns without acknowledging
    // anything.
    s_Hw.initialised = 1;
    Set(GAHBCFG, AHB_GINT);
    UsbOs_IrqEnable(kUsbIrqLine);
    return kUsbOk;
}

int32_t UsbHw_Term(void)
{
    UsbOs_IrqDisable(kUsbIrqLine);
    // Registers are touched just while the clocks run, so a second call is harmless.
    if (s_ClocksOn) {
        Set(DCTL, DCTL_SDIS);
        UsbOs_Sleep(3);
        SoftReset();
        Set(DCTL, DCTL_SDIS);
        UsbOs_Sleep(3);
        ClrAt(kRccUsbOtg, 2);
        ClrAt(kRccUsbPhy, 2);
        s_ClocksOn = 0;
    }
    s_Hw.initialised = 0;
    return kUsbOk;
}

int32_t UsbHw_Connect(void)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    Clr(DCTL, DCTL_SDIS);
    UsbOs_Sleep(3);
    return kUsbOk;
}

int32_t UsbHw_Disconnect(void)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    Set(DCTL, DCTL_SDIS);
    UsbOs_Sleep(3);
    return kUsbOk;
}

int32_t UsbHw_IsReady(void)
{
    return s_Hw.initialised ? kUsbOk : kUsbNotInit;
}

int32_t UsbHw_GetSession(uint32_t* out)
{
    // The flag follows the session events UsbHw_NextEvent has handed out, not the live line.
    if (!s_Hw.initialised)
        return kUsbNotInit;
    *out = s_Hw.sessionValid;
    return kUsbOk;
}

int32_t UsbHw_IsAwake(uint32_t* out)
{
    // UsbHw_NextEvent reports suspend and resume as the same event; this live status tells them
    // apart.
    if (!s_Hw.initialised)
        return kUsbNotInit;
    *out = (R(DSTS) & DSTS_SUSP) ? 0 : 1;
    return kUsbOk;
}

int32_t UsbHw_GetSpeed(uint32_t* out)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    // Code 0 is high speed and 2 low; 1 and 3 both count as full.
    const uint32_t spd = (R(DSTS) >> DSTS_SPD_SHIFT) & 3;
    *out = spd == 0 ? kUsbSpeedHigh : spd == 2 ? kUsbSpeedLow : kUsbSpeedFull;
    return kUsbOk;
}

int32_t UsbHw_SetAddress(uint32_t address)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    // The address field is seven bits from bit 4: address 5 is written as 0x50.
    W(DCFG, (R(DCFG) & ~(0x7Fu << 4)) | (address & 0x7F) << 4);
    return kUsbOk;
}

int32_t UsbHw_Lock(int32_t enter)
{
    // Before initialisation this is a no-op that still reports success.
    if (!s_Hw.initialised)
        return kUsbOk;
    if (enter) {
        if (s_LockCount++ == 0) {
            // Interrupt and task context need different primitives; an unlock without a matching
            // lock is ignored further down.
            s_LockInIsr = static_cast<uint32_t>(UsbOs_IsInIsr());
            if (s_LockInIsr)
                UsbOs_IsrLock();
            else
                UsbOs_Lock();
        }
    } else if (s_LockCount > 0 && --s_LockCount == 0) {
        if (s_LockInIsr)
            UsbOs_IsrUnlock();
        else
            UsbOs_Unlock();
    }
    return kUsbOk;
}

int32_t UsbHw_EpOpen(const UsbEndpointDescriptor* endpoint)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    if (!endpoint || !Valid(endpoint->bEndpointAddress))
        return kUsbBadArg;
    const int32_t ep = endpoint->bEndpointAddress;
    const uint8_t attributes = endpoint->bmAttributes;
    const uint32_t maxPacket = endpoint->wMaxPacketSize.Value();
    Ep(ep).attributes = attributes;
    const uint32_t bit = DaintBit(ep);
    // The fast path is for isochronous use of these three addresses; opened with another type,
    // they go through UsbHw_NextEvent like the rest.
    const bool fast = (ep == 0x02 || ep == 0x81 || ep == 0x82) && (attributes & 3) == 1;
    UsbHw_Lock(1);
    s_Hw.fastMask = fast ? s_Hw.fastMask | bit : s_Hw.fastMask & ~bit;
    UsbHw_Lock(0);
    const uint32_t ctl = CtlReg(ep), n = Num(ep), type = attributes & 3u;
    // An endpoint already active keeps its settings, so opening it again does not change its
    // packet size.
    if (!(R(ctl) & EP_USBAEP)) {
        // An IN endpoint uses the transmit FIFO of its own number, as WriteFifoPlan lays them out.
        // An OUT endpoint starts with NAK until a transfer is armed.
        if (IsIn(ep))
            Set(ctl, (maxPacket & EP_MPSIZ) | type << EP_TYPE_SHIFT | n << EP_TXFNUM_SHIFT | EP_SD0PID | EP_USBAEP);
        else
            Set(ctl, (maxPacket & EP_MPSIZ) | type << EP_TYPE_SHIFT | EP_SNAK | EP_SD0PID | EP_USBAEP);
    }
    return kUsbOk;
}

int32_t UsbHw_EpStall(int32_t ep, int32_t set)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    if (!Valid(ep))
        return kUsbBadArg;
    const uint32_t ctl = CtlReg(ep);
    if (set) {
        if (!(R(ctl) & EP_EPENA))
            Clr(ctl, EP_EPDIS);
        Set(ctl, EP_STALL);
    } else {
        Clr(ctl, EP_STALL);
        // USB requires bulk and interrupt endpoints to restart at DATA0 once a halt is cleared.
        const uint32_t type = Ep(ep).attributes & 3u;
        if (type == 2 || type == 3)
            Set(ctl, EP_SD0PID);
    }
    // The next SETUP ends a stall on endpoint 0, so the endpoint has to be armed to receive it.
    if (Num(ep) == 0 && !s_Hw.ep0Armed)
        ArmEp0Setup(true);
    return kUsbOk;
}

int32_t UsbHw_EpIsStalled(int32_t ep)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    if (!Valid(ep))
        return kUsbBadArg;
    return (R(CtlReg(ep)) & EP_STALL) ? kUsbStalled : kUsbOk;
}

int32_t UsbHw_ReadSetup(UsbSetup* setup)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    if (!setup)
        return kUsbBadArg;
    // The packet is copied out field by field, low byte first (0x00, 0x01 gives 0x0100), before
    // any re-arming, because the next packet lands in the same buffer.
    const uint8_t* b = s_Hw.ep[0].bounce;
    setup->bmRequestType = b[0];
    setup->bRequest = b[1];
    setup->wValue = static_cast<uint16_t>(b[2] | b[3] << 8);
    setup->wIndex = static_cast<uint16_t>(b[4] | b[5] << 8);
    setup->wLength = static_cast<uint16_t>(b[6] | b[7] << 8);
    s_Hw.ep0Armed = s_Hw.ep0Data = s_Hw.ep0Status = 0;
    // Such a request has no OUT stage that would re-arm endpoint 0, so it is done here.
    if (setup->wLength == 0 && !(setup->bmRequestType & 0x80))
        ArmEp0Setup(true);
    return kUsbOk;
}

int32_t UsbHw_EpRead(int32_t ep, uint8_t* buffer, uint32_t* length)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    if (!Valid(ep) || IsIn(ep) || !length)
        return kUsbBadArg;
    const uint32_t n = Num(ep);
    if (n == 0) {
        // On endpoint 0 a nonzero length announces a data stage and zero a status stage. The
        // buffer is not used yet; UsbHw_EpReadDone copies into it.
        if (*length != 0)
            s_Hw.ep0Data = 1;
        else
            s_Hw.ep0Armed = s_Hw.ep0Status = 1;
        // Saved because ArmEp0Setup clears both flags.
        const uint32_t d = s_Hw.ep0Data, st = s_Hw.ep0Status;
        ArmEp0Setup(true);
        s_Hw.ep0Data = d;
        s_Hw.ep0Status = st;
    } else {
        const int32_t rc = ArmOut(n, buffer, *length);
        if (rc != kUsbOk)
            return rc;
    }
    *length = 0;
    return kUsbOutArmed;
}

int32_t UsbHw_EpReadDone(int32_t ep, uint8_t* buffer, uint32_t* length)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    if (!Valid(ep) || IsIn(ep) || !length)
        return kUsbBadArg;
    const uint32_t n = Num(ep);
    UsbHwEndpoint& e = Ep(ep);
    const uint32_t room = *length;
    // The size register counts down: 512 programmed with 448 left means 64 bytes arrived.
    const uint32_t left = R(DOEPTSIZ(n)) & TSIZ_XFRSIZ;
    uint32_t count = e.programmed > left ? e.programmed - left : 0;
    // A second call without new arming then finds no bytes.
    e.programmed = 0;
    const uint32_t mps = n == 0 ? 64 : (R(DOEPCTL(n)) & EP_MPSIZ);
    // Whole packets mean the sender may have more to come; a zero-length packet counts as short.
    const bool full = count > 0 && mps && count % mps == 0;
    int32_t rc;
    if (count <= room) {
        rc = full ? kUsbMore : kUsbShort;
    } else {
        // The surplus is dropped: 100 bytes for a room of 64 return 64 and an overflow code,
        // chosen by the length before the cut.
        count = room;
        rc = full ? kUsbOverflowFull : kUsbOverflowShort;
    }
    // A direct transfer is already in the caller's buffer.
    if (e.bounceInUse && count && buffer)
        std::memcpy(buffer, e.bounce, count);
    *length = count;
    if (n == 0) {
        // A read with no room was the status stage; a room filled exactly ends the data stage.
        if (room == 0)
            s_Hw.ep0Status = 0;
        if (room == count)
            s_Hw.ep0Data = 0;
        // Re-armed after a status packet too: nothing else arms EP0 OUT for
        // the next SETUP once the status stage's transfer has ended.
        {
            const uint32_t d = s_Hw.ep0Data, st = s_Hw.ep0Status;
            ArmEp0Setup(true);
            s_Hw.ep0Data = d;
            s_Hw.ep0Status = st;
        }
    } else if (room > count) {
        // The rest of the buffer is armed at once, so it must stay valid after this call returns.
        ArmOut(n, buffer + count, room - count);
    }
    return rc;
}

int32_t UsbHw_EpWrite(int32_t ep, const uint8_t* buffer, uint32_t* length)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    if (!Valid(ep) || !IsIn(ep) || !length)
        return kUsbBadArg;
    UsbHw_Lock(1);
    const int32_t rc = WritePacket(ep, buffer, length);
    UsbHw_Lock(0);
    // A full packet is plain success; kUsbShort tells the caller that this packet ended the
    // transfer.
    return rc == kUsbMore ? kUsbOk : rc;
}

int32_t UsbHw_EpSetInMode(int32_t ep, uint8_t mode)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    if (!Valid(ep) || !IsIn(ep))
        return kUsbBadArg;
    // Picks the event for a finished packet: 0 gives kUsbEvInDone, 1 kUsbEvInContinue, and other
    // values none.
    Ep(ep).inMode = mode;
    return UsbHw_EpIntEnable(ep);
}

int32_t UsbHw_EpIntEnable(int32_t ep)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    if (ep == -1)
        return kUsbOk;
    if (!Valid(ep))
        return kUsbBadArg;
    const uint32_t bit = DaintBit(ep);
    UsbHw_Lock(1);
    s_Hw.enabledMask |= bit;
    // During a deferral just the fast endpoints may interrupt; the others wait in enabledMask
    // until UsbHw_EndEvents unmasks them.
    if (!s_Hw.deferred || (s_Hw.fastMask & bit))
        Set(DAINTMSK, bit);
    UsbHw_Lock(0);
    return kUsbOk;
}

int32_t UsbHw_EpIntDisable(int32_t ep)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    UsbHw_Lock(1);
    if (ep == -1) {
        // Bit 16 is endpoint 0 OUT, which stays enabled so that SETUP packets get through. Asking
        // for endpoint 0x00 alone likewise succeeds without masking it.
        s_Hw.enabledMask = 0x10000;
        W(DAINTMSK, 0x10000);
    } else if (Valid(ep) && ep != 0x00) {
        s_Hw.enabledMask &= ~DaintBit(ep);
        Clr(DAINTMSK, DaintBit(ep));
    }
    UsbHw_Lock(0);
    return Valid(ep) || ep == -1 ? kUsbOk : kUsbBadArg;
}

int32_t UsbHw_EpNak(int32_t ep)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    if (ep == -1) {
        UsbHw_EpIntDisable(-1);
        return kUsbBadArg;
    }
    if (!Valid(ep))
        return kUsbBadArg;
    UsbHw_EpIntDisable(ep);
    // An IN endpoint is just masked.
    if (!IsIn(ep))
        Set(DOEPCTL(Num(ep)), EP_SNAK);
    return kUsbOk;
}

int32_t UsbHw_FlushFifo(int32_t ep)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    if (ep != -1 && !Valid(ep))
        return kUsbBadArg;
    // The OUT endpoints share one receive FIFO, so a single one cannot be flushed.
    if (ep != -1 && !IsIn(ep))
        return kUsbNotSupported;
    int32_t rc = kUsbOk;
    UsbHw_Lock(1);
    if (!WaitBit(GRSTCTL, RST_AHBIDL, true)) {
        rc = kUsbHwTimeout;
    } else if (ep == -1) {
        // FIFO number 0x10 selects all the transmit FIFOs.
        W(GRSTCTL, 0x10u << RST_TXFNUM_SHIFT | RST_TXFFLSH);
        if (!WaitBit(GRSTCTL, RST_TXFFLSH, false))
            rc = kUsbHwTimeout;
        W(GRSTCTL, RST_RXFFLSH);
        if (!WaitBit(GRSTCTL, RST_RXFFLSH, false))
            rc = kUsbHwTimeout;
    } else {
        W(GRSTCTL, Num(ep) << RST_TXFNUM_SHIFT | RST_TXFFLSH);
        if (!WaitBit(GRSTCTL, RST_TXFFLSH, false))
            rc = kUsbHwTimeout;
    }
    UsbHw_Lock(0);
    return rc;
}

int32_t UsbHw_GlobalOutNak(uint32_t mask, int32_t set)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    UsbHw_Lock(1);
    if (set) {
        // Each bit is one endpoint that needs the NAK. The first request raises it and the last
        // release drops it, because it holds up the other OUT endpoints as well.
        const uint32_t before = s_Hw.goutNakReq;
        s_Hw.goutNakReq |= mask;
        if (before == 0 && s_Hw.goutNakReq) {
            // The interrupt tells UsbDev_Isr that the NAK is in effect, which is when the endpoint
            // can be disabled.
            Set(GINTMSK, INT_GONAKEFF);
            if (!(R(GINTSTS) & INT_GONAKEFF))
                Set(DCTL, DCTL_SGONAK);
        }
    } else {
        s_Hw.goutNakReq &= ~mask;
        if (s_Hw.goutNakReq == 0 && (R(GINTSTS) & INT_GONAKEFF))
            Set(DCTL, DCTL_CGONAK);
    }
    UsbHw_Lock(0);
    return kUsbOk;
}

void UsbDev_Isr(void)
{
    if (!s_Hw.initialised)
        return;
    const bool wasDeferred = s_Hw.deferred != 0;
    // While events are deferred, s_Hw.snap belongs to UsbHw_NextEvent, so the routine works on its
    // own copy.
    UsbHwSnapshot& s = wasDeferred ? s_Snap2 : s_Hw.snap;
    ReadSnapshot(&s);
    W(GOTGINT, s.gotgint);
    W(GINTSTS, s.gintsts);

    UsbHwEndpoint& out2 = Ep(0x02);
    if (s.gintsts & INT_INCOMPISOOUT) {
        s.gintsts &= ~INT_INCOMPISOOUT;
        // A transfer that completed in this frame has already been re-armed with the right parity.
        if (!out2.completedThisFrame)
            FlipParity(DOEPCTL(2));
    }
    if (s.gintsts & INT_IISOIXFR) {
        s.gintsts &= ~INT_IISOIXFR;
        for (uint32_t n = 1; n <= 2; n++) {
            if (!s_Hw.ep[n * 2 + 1].completedThisFrame)
                FlipParity(DIEPCTL(n));
        }
    }
    // Must follow the two checks above, which still need the flags of the frame that has just
    // ended.
    if (s.gintsts & INT_SOF) {
        for (uint32_t ep : kFastEps)
            Ep(static_cast<int32_t>(ep)).completedThisFrame = 0;
    }

    // Completions are handled in two passes: first the streams are re-armed with their other
    // buffer, then the hooks get the finished ones, so slow hooks do not delay the next frame.
    bool outDone = false;
    const bool out2Fast = (s_Hw.fastMask & DaintBit(0x02)) != 0;
    if ((s.gintsts & INT_OEP) && out2Fast && (s.doepint[2] & EPI_XFRC)) {
        s.doepint[2] &= ~EPI_XFRC;
        W(DOEPINT(2), EPI_XFRC);
        if (out2.streamActive) {
            // The received length is the request less the remainder: 512 asked with 320 left gives
            // 192.
            const uint32_t left = R(DOEPTSIZ(2)) & TSIZ_XFRSIZ;
            const uint32_t req = ReqSize(0x02);
            out2.streamLen[out2.doneIndex] = req > left ? req - left : 0;
            out2.streamState = 2;
            UsbHw_IsoProgram(0x02, 0);
            out2.completedThisFrame = 1;
            s_Hw.isoOutBusy |= 1u << 2;
            Set(GINTMSK, INT_INCOMPISOOUT);
            outDone = true;
        }
    }
    bool inDone[3] = {false, false, false};
    if (s.gintsts & INT_IEP) {
        for (uint32_t n = 1; n <= 2; n++) {
            const int32_t ep = static_cast<int32_t>(0x80 | n);
            UsbHwEndpoint& e = Ep(ep);
            if (!(s_Hw.fastMask & DaintBit(ep)) || !(s.diepint[n] & EPI_XFRC))
                continue;
            s.diepint[n] &= ~EPI_XFRC;
            W(DIEPINT(n), EPI_XFRC);
            // A completion after a stop is acknowledged, but nothing is re-armed.
            if (!e.streamActive)
                continue;
            e.streamState = 2;
            UsbHw_IsoProgram(ep, 0);
            e.completedThisFrame = 1;
            s_Hw.isoInBusy |= static_cast<uint16_t>(1u << n);
            Set(GINTMSK, INT_IISOIXFR);
            inDone[n] = true;
        }
    }

    if (s.gintsts & INT_OEP) {
        if (outDone) {
            uint8_t* b = out2.streamBuf[out2.doneIndex];
            const uint32_t len = out2.streamLen[out2.doneIndex];
            // Moved on before the hand-over, so the next completion is matched to the other slot.
            out2.doneIndex ^= 1;
            UsbHw_IsoBufferDone(0x02, b, len);
        }
        if (out2Fast && (s.doepint[2] & EPI_EPDISD)) {
            s.doepint[2] &= ~EPI_EPDISD;
            W(DOEPINT(2), EPI_EPDISD);
            // The NAK is released first, so that a restart made by StreamDisabled can receive.
            UsbHw_GlobalOutNak(1u << 2, 0);
            StreamDisabled(0x02);
        }
        // Served causes are removed from the snapshot so that UsbHw_NextEvent does not handle them
        // again.
        if (s.doepint[2] == 0)
            s.daint &= ~DaintBit(0x02);
        if (!(s.daint & 0xFFFF0000u))
            s.gintsts &= ~INT_OEP;
    }
    if (s.gintsts & INT_GONAKEFF) {
        s.gintsts &= ~INT_GONAKEFF;
        UsbHw_Lock(1);
        // The status holds as long as the NAK does, so it is masked to keep the interrupt from
        // repeating.
        Clr(GINTMSK, INT_GONAKEFF);
        UsbHw_Lock(0);
        if ((s_Hw.goutNakReq & (1u << 2)) && (R(DOEPCTL(2)) & EP_EPENA)) {
            // The stop goes on when the controller reports the endpoint disabled, which the branch
            // above handles.
            Set(DOEPCTL(2), EP_EPDIS | EP_SNAK);
        } else if (s_Hw.goutNakReq & (1u << 2)) {
            // Nothing armed to disable: the stop is complete now, and the
            // global OUT NAK must not stay on (it would hold endpoint 0 too).
            UsbHw_GlobalOutNak(1u << 2, 0);
            StreamDisabled(0x02);
        }
    }
    if (s.gintsts & INT_IEP) {
        for (uint32_t n = 1; n <= 2; n++) {
            const int32_t ep = static_cast<int32_t>(0x80 | n);
            UsbHwEndpoint& e = Ep(ep);
            if (inDone[n]) {
                uint8_t* b = e.streamBuf[e.doneIndex];
                const uint32_t len = e.streamLen[e.doneIndex];
                e.doneIndex ^= 1;
                UsbHw_IsoBufferDone(ep, b, len);
            }
            if ((s_Hw.fastMask & DaintBit(ep)) && (s.diepint[n] & EPI_EPDISD)) {
                s.diepint[n] &= ~EPI_EPDISD;
                W(DIEPINT(n), EPI_EPDISD);
                // Removes a packet still waiting in the FIFO, which a restarted stream would
                // otherwise send.
                UsbHw_FlushFifo(ep);
                StreamDisabled(ep);
            }
            if (s.diepint[n] == 0)
                s.daint &= ~DaintBit(ep);
        }
        if (!(s.daint & 0xFFFFu))
            s.gintsts &= ~INT_IEP;
    }
    // What remains of the fast endpoints is withheld from the deferred path.
    s.daint &= ~s_Hw.fastMask;
    if (s.gintsts & INT_SOF) {
        s.gintsts &= ~INT_SOF;
        // At high speed the number counts 125 us microframes; at full speed it counts 1 ms frames,
        // so frame 10 becomes 80.
        uint32_t fn = (R(DSTS) >> DSTS_FN_SHIFT) & 0x3FFF;
        if (s_Hw.speed == kUsbSpeedFull)
            fn *= 8;
        UsbDev_Sof(fn);
    }
    if (wasDeferred) {
        // Endpoint causes are not gathered: they stay latched in the controller, and
        // UsbHw_EndEvents reads them again.
        s_Hw.accGotgint |= s.gotgint;
        s_Hw.accGintsts |= s.gintsts;
        s_Hw.accDaint |= s.daint;
        return;
    }
    if (s.gintsts != 0 || (s.gotgint & OTG_SEDET)) {
        // The flag and the narrowed mask are in place before the message goes out, so later
        // interrupts leave the snapshot alone while it is drained.
        s_Hw.deferred = 1;
        W(DAINTMSK, R(DAINTMSK) & s_Hw.enabledMask & s_Hw.fastMask);
        UsbCore_IsrMessage();
    }
}

int32_t UsbHw_NextEvent(uint8_t* event, int32_t* ep)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    // No lock is needed: while deferred is set, the interrupt routine does not write here. Causes
    // are served in the order of the tests below, one event a call.
    UsbHwSnapshot& s = s_Hw.snap;
    *ep = -1;
    for (;;) {
        if (s.gintsts & INT_IEP) {
            for (uint32_t n = 0; n < 6; n++) {
                if (!(s.daint & (1u << n)))
                    continue;
                int ev = 0;
                if (s.diepint[n] & EPI_XFRC) {
                    W(DIEPINT(n), EPI_XFRC);
                    const uint8_t mode = s_Hw.ep[n * 2 + 1].inMode;
                    ev = mode == 1 ? kUsbEvInContinue : mode == 0 ? kUsbEvInDone : 0;
                }
                if (s.diepint[n] & EPI_EPDISD)
                    W(DIEPINT(n), EPI_EPDISD);
                s.diepint[n] = 0;
                s.daint &= ~(1u << n);
                if (ev) {
                    *event = static_cast<uint8_t>(ev);
                    *ep = static_cast<int32_t>(0x80 | n);
                    return kUsbOk;
                }
            }
            s.gintsts &= ~INT_IEP;
            continue;
        }
        if (s.gintsts & INT_OEP) {
            for (uint32_t n = 0; n < 6; n++) {
                const uint32_t bit = 1u << (16 + n);
                if (!(s.daint & bit))
                    continue;
                uint32_t& d = s.doepint[n];
                int ev = 0;
                if (d & EPI_STSPHSRX) {
                    W(DOEPINT(n), EPI_STSPHSRX);
                    d = 0;  // the rest stays latched for a later interrupt
                } else if (d & EPI_STUP) {
                    // The finished status stage is reported before the new SETUP. The SETUP bit
                    // stays in the snapshot, so the next call returns kUsbEvSetup, provided
                    // UsbHw_EpReadDone with a zero length has cleared ep0Status in between.
                    if (n == 0 && s_Hw.ep0Status) {
                        if (d & EPI_XFRC) {
                            d &= ~EPI_XFRC;
                            W(DOEPINT(0), EPI_XFRC);
                        }
                        ev = kUsbEvOutDone;
                    } else {
                        d &= ~EPI_STUP;
                        uint32_t clear = EPI_STUP;
                        // A SETUP packet also completes the transfer; both bits are cleared
                        // together so it is not taken for data.
                        if (n == 0 && (d & EPI_XFRC)) {
                            d &= ~EPI_XFRC;
                            clear |= EPI_XFRC;
                        }
                        W(DOEPINT(n), clear);
                        ev = kUsbEvSetup;
                    }
                } else if (d & EPI_XFRC) {
                    d &= ~EPI_XFRC;
                    W(DOEPINT(n), EPI_XFRC);
                    // A completion on endpoint 0 with no data or status stage expected is dropped.
                    if (!(n == 0 && !s_Hw.ep0Data && !s_Hw.ep0Status))
                        ev = kUsbEvOutDone;
                }
                if (d & EPI_EPDISD) {
                    d &= ~EPI_EPDISD;
                    W(DOEPINT(n), EPI_EPDISD);
                    s_Hw.goutNakReq &= ~(1u << n);
                }
                if (d == 0)
                    s.daint &= ~bit;
                if (ev) {
                    *event = static_cast<uint8_t>(ev);
                    *ep = static_cast<int32_t>(n);
                    return kUsbOk;
                }
            }
            if (!(s.daint & 0xFFFF0000u))
                s.gintsts &= ~INT_OEP;
            continue;
        }
        if (s.gintsts & INT_WKUP) {
            s.gintsts &= ~INT_WKUP;
            Clr(DCTL, DCTL_RWUSIG);
            *event = kUsbEvSuspendResume;
            return kUsbOk;
        }
        if (s.gintsts & INT_USBSUSP) {
            s.gintsts &= ~INT_USBSUSP;
            *event = kUsbEvSuspendResume;
            return kUsbOk;
        }
        if (s.gintsts & INT_USBRST) {
            s.gintsts &= ~INT_USBRST;
            BusResetWork();
            *event = kUsbEvBusReset;
            return kUsbOk;
        }
        if (s.gintsts & INT_ENUMDNE) {
            s.gintsts &= ~INT_ENUMDNE;
            const uint32_t spd = (R(DSTS) >> DSTS_SPD_SHIFT) & 3;
            // Endpoint 0 sizes are coded: 3 is 8 bytes for low speed, 0 is 64.
            W(DIEPCTL(0), (R(DIEPCTL(0)) & ~3u) | (spd == 2 ? 3u : 0u));
            Set(DCTL, DCTL_CGINAK);
            W(GUSBCFG, (R(GUSBCFG) & ~USB_TRDT_MASK) | 9u << USB_TRDT_SHIFT);
            // Kept for UsbDev_Isr, which scales frame numbers by it; the loop goes on because this
            // is not an event of its own.
            s_Hw.speed = spd == 0 ? kUsbSpeedHigh : spd == 2 ? kUsbSpeedLow : kUsbSpeedFull;
            continue;
        }
        if (s.gintsts & INT_SRQ) {
            s.gintsts &= ~INT_SRQ;
            s_Hw.sessionValid = 1;
            *event = kUsbEvSession;
            return kUsbOk;
        }
        if ((s.gintsts & INT_OTG) || (s.gotgint & OTG_SEDET)) {
            s.gintsts &= ~INT_OTG;
            if (s.gotgint & OTG_SEDET) {
                s.gotgint &= ~OTG_SEDET;
                s_Hw.sessionValid = 0;
                *event = kUsbEvSession;
                return kUsbOk;
            }
            continue;
        }
        s.gintsts = 0;  // nothing else is served here
        *event = kUsbEvNone;
        return kUsbNoEvent;
    }
}

int32_t UsbHw_EndEvents(void)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    UsbHw_Lock(1);
    // Interrupts arrived during the drain: they become the new snapshot, deferred stays set and
    // the core is messaged again.
    if (s_Hw.accGintsts != 0 || (s_Hw.accGotgint & OTG_SEDET)) {
        UsbHwSnapshot& s = s_Hw.snap;
        s.gotgint = s_Hw.accGotgint;
        s.gintsts = s_Hw.accGintsts;
        s.daint = s_Hw.accDaint;
        // The endpoint causes were left latched, so they are read afresh here.
        const uint32_t im = R(DIEPMSK), om = R(DOEPMSK);
        for (uint32_t n = 0; n < 6; n++) {
            s.diepint[n] = R(DIEPINT(n)) & im;
            s.doepint[n] = R(DOEPINT(n)) & om;
        }
        s_Hw.accGotgint = s_Hw.accGintsts = s_Hw.accDaint = 0;
        UsbHw_Lock(0);
        UsbCore_IsrMessage();
        return kUsbOk;
    }
    // Cleared before the mask opens, and under the lock, so the next interrupt fills s_Hw.snap and
    // sends its message.
    s_Hw.deferred = 0;
    Set(DAINTMSK, s_Hw.enabledMask);
    UsbHw_Lock(0);
    return kUsbOk;
}

int32_t UsbHw_IsoStart(int32_t ep)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    if (!Valid(ep))
        return kUsbBadArg;
    int32_t rc = kUsbOk;
    UsbHw_Lock(1);
    UsbHw_EpIntDisable(ep);
    UsbHwEndpoint& e = Ep(ep);
    // States are 0 idle, 1 filling the slots, 2 between transfers, 3 armed, 4 stopping, 5 restart
    // wanted. A start during a stop is just noted, and StreamDisabled carries it out.
    if (e.streamState == 0) {
        ClearRing(e);
        e.streamActive = 1;
        e.streamState = 1;
        rc = UsbHw_IsoPrime(ep);
    } else {
        e.streamState = 5;
        e.streamActive = 0;
    }
    UsbHw_EpIntEnable(ep);
    UsbHw_Lock(0);
    return rc;
}

int32_t UsbHw_IsoPrime(int32_t ep)
{
    uint8_t* bufs[2] = {nullptr, nullptr};
    uint32_t sizes[2] = {0, 0};
    uint32_t count = 2, size = 0;
    UsbDev_IsoGetBuffers(ep, bufs, sizes, &count, &size);
    if (count > 2)
        count = 2;
    // For OUT this is the room armed each time and the base for the received length; IN buffers
    // bring their own lengths.
    ReqSize(ep) = size;
    for (uint32_t i = 0; i < count; i++)
        UsbHw_IsoQueue(ep, bufs[i], IsIn(ep) ? sizes[i] : size);
    // Without buffers nothing is armed, and this still counts as success.
    if (count == 0)
        return kUsbOk;
    return UsbHw_IsoKick(ep);
}

int32_t UsbHw_IsoQueue(int32_t ep, uint8_t* buffer, uint32_t length)
{
    UsbHwEndpoint& e = Ep(ep);
    e.streamBuf[e.programIndex] = buffer;
    e.streamLen[e.programIndex] = length;
    // While priming, the index moves on to the next slot. Later it already points at the slot to
    // be armed next, and UsbHw_IsoProgram moves it.
    if (e.streamState == 1)
        e.programIndex ^= 1;
    return kUsbOk;
}

int32_t UsbHw_IsoKick(int32_t ep)
{
    UsbHwEndpoint& e = Ep(ep);
    e.streamState = 2;
    // Back to slot 0, since a single queued buffer has left the index at 1.
    e.doneIndex = e.programIndex = 0;
    return UsbHw_IsoProgram(ep, 1);
}

int32_t UsbHw_IsoProgram(int32_t ep, int32_t first)
{
    // Arms the slot at programIndex and flips it. Slot 0 goes first; when it completes, slot 1 is
    // armed and the index is 0 again, so the buffer given back is queued in slot 0 for the turn
    // after.
    UsbHwEndpoint& e = Ep(ep);
    const uint32_t n = Num(ep);
    uint8_t* b = e.streamBuf[e.programIndex];
    const uint32_t len = e.streamLen[e.programIndex];
    const bool in = IsIn(ep);
    W(in ? DIEPTSIZ(n) : DOEPTSIZ(n),
      (len & TSIZ_XFRSIZ) | 1u << TSIZ_PKT_SHIFT | (in ? 1u << TSIZ_MCNT_SHIFT : 0));
    W(in ? DIEPDMA(n) : DOEPDMA(n), UsbDma_Address(b));
    const uint32_t ctl = CtlReg(ep);
    // The first transfer goes to an even frame, and each later one to the parity opposite to the
    // last.
    const uint32_t parity = first ? EP_SEVNFRM : (R(ctl) & EP_EONUM) ? EP_SEVNFRM : EP_SODDFRM;
    Set(ctl, parity | EP_EPENA | EP_CNAK);
    e.programIndex ^= 1;
    e.streamState = 3;
    return kUsbOk;
}

int32_t UsbHw_IsoBufferDone(int32_t ep, uint8_t* buffer, uint32_t length)
{
    uint32_t len = length;
    UsbDev_IsoBufferDone(ep, buffer, &len);
    // An IN buffer is queued with the byte count the hook set; an OUT buffer gets its full room
    // back, not the length just received.
    return UsbHw_IsoQueue(ep, buffer, IsIn(ep) ? len : ReqSize(ep));
}

int32_t UsbHw_IsoStop(int32_t ep)
{
    if (!s_Hw.initialised)
        return kUsbNotInit;
    if (!Valid(ep))
        return kUsbBadArg;
    const uint32_t n = Num(ep);
    UsbHw_Lock(1);
    UsbHw_EpIntDisable(ep);
    UsbHwEndpoint& e = Ep(ep);
    // The stop only begins here; with streamActive at 0 a late completion re-arms nothing, and
    // StreamDisabled brings the state back to 0.
    e.streamState = 4;
    e.streamActive = 0;
    if (IsIn(ep)) {
        s_Hw.isoInBusy &= static_cast<uint16_t>(~(1u << n));
        // The missed-frame notice is masked once no IN stream is left to need it.
        if (!s_Hw.isoInBusy)
            Clr(GINTMSK, INT_IISOIXFR);
        if (R(DIEPCTL(n)) & EP_EPENA)
            Set(DIEPCTL(n), EP_EPDIS | EP_SNAK);
    } else {
        s_Hw.isoOutBusy &= static_cast<uint16_t>(~(1u << n));
        if (!s_Hw.isoOutBusy)
            Clr(GINTMSK, INT_INCOMPISOOUT);
        // An OUT endpoint can be disabled only under the global OUT NAK, so UsbDev_Isr does that
        // once the NAK is in effect.
        UsbHw_GlobalOutNak(1u << n, 1);
    }
    // Enabled again because the end of the disable arrives as an interrupt of this endpoint.
    UsbHw_EpIntEnable(ep);
    UsbHw_Lock(0);
    return kUsbOk;
}
