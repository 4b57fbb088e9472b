// The device core and the standard requests on the controller model, with
// the simulated computer doing control transfers, in virtual time.
#include "panelfw/usb/usb_core.h"
#include "panelfw/usb/usb_desc.h"
#include "panelfw/usb/usb_dma.h"
#include "panelfw/usb/usb_hw_regs.h"
#include "panelfw/usb/usb_std.h"
#include "platform/dwc2_sim/dwc2_sim.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/usb_host_sim/usb_host_sim.h"
#include "support/panel_sim_fixture.h"
#include "usb_desc_golden.h"
#include "usb_rig.h"
#include "usb_test_opener.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the USB device core from the bus side and checks what it answers, which packets it sends
// and how its requests end. Most tests open a product at a speed, enumerate it and then either run
// whole control transfers through Get and Control or move single packets with the Dwc2Sim bus
// calls. Device work happens only as virtual time advances or a switch point is passed, so a test
// must let the kernel run between a bus action and its check. Finished requests gather in g_Done,
// which tests clear before each new step. Descriptor and table checks use the opener's Prepare
// step without any bus traffic.
class UsbCoreTest : public UsbRigTest {};

// Widens each char by a zero byte, which is right for ASCII text only. The result holds embedded
// zeros, so it has to be compared by length and not as a C string: "abc" becomes six bytes.
std::string Utf16(const char* text)
{
    std::string s;
    for (const char* c = text; *c; c++) {
        s += *c;
        s += '\0';
    }
    return s;
}

// ---- descriptors read by the computer ----

struct GoldenCase {
    uint16_t product;
    uint32_t speed;
    const uint8_t* config;
    size_t configSize;
    // Written out by hand next to the array's own size, so a golden table that lost or gained
    // bytes is noticed before it is compared with the device.
    uint32_t total;
    uint32_t interfaces;
};

TEST_F(UsbCoreTest, EnumerationReadsTheGoldenDescriptorsAtBothSpeeds)
{
    // The order matters: entries 0 and 2, the full-speed sets, serve further down as the expected
    // other-speed descriptors of entries 1 and 3.
    const GoldenCase cases[] = {
        {0x0951, 1, golden::kConfig0951Fs, sizeof golden::kConfig0951Fs, 301, 5},
        {0x0951, 2, golden::kConfig0951Hs, sizeof golden::kConfig0951Hs, 435, 5},
        {0x0950, 1, golden::kConfig0950Fs, sizeof golden::kConfig0950Fs, 109, 2},
        {0x0950, 2, golden::kConfig0950Hs, sizeof golden::kConfig0950Hs, 109, 2},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + " speed " + std::to_string(c.speed));
        // Every pass but the first finds the core still running from the one before. It is
        // detached, given time to notice, stopped from within a task, and the simulated bus is
        // attached again before the next open.
        if (UsbCore_IsStarted()) {
            UsbHostSim_Detach();
            SimKernel_Advance(5);
            InTask(UsbCore_Stop, 20);
            Dwc2Sim_Attach();
        }
        Open(c.product, c.speed);
        UsbHostDevice d;
        Enumerate(&d);
        const uint8_t* dev = c.product == 0x0951 ? golden::kDevice0951 : golden::kDevice0950;
        EXPECT_EQ(Of(d.shortDevice, d.shortDeviceLength), Of(dev, 18));  // 64 asked, 18 given
        EXPECT_EQ(Of(d.device, 18), Of(dev, 18));
        ASSERT_EQ(c.configSize, c.total);
        EXPECT_EQ(Of(d.config, d.configLength), Of(c.config, c.configSize));
        EXPECT_EQ(d.config[4], c.interfaces);
        EXPECT_TRUE(d.configured);
        EXPECT_EQ(UsbStd_State()->address, 5u);
        // The device address sits in bits 4 to 10 of DCFG, hence the shift by 4 and the seven-bit
        // mask. It must agree with the address the standard-request state keeps.
        EXPECT_EQ((Dwc2Sim_Peek(dwc2::DCFG) >> 4) & 0x7F, 5u);
        ASSERT_NE(UsbStd_State()->configuration, nullptr);
        // Strings by the table.
        for (const golden::StringRow& row : golden::kStrings) {
            // The 0x0950 strings are the same at both speeds, while 0x0951 has a column for each.
            // A null entry means that the index must stall for this product and speed.
            const char* want = c.product == 0x0950 ? row.any0950 : c.speed == 2 ? row.hs0951 : row.fs0951;
            int rc = 0;
            const Bytes got = Get(3, static_cast<uint8_t>(row.index), 255, &rc);
            if (!want) {
                EXPECT_EQ(rc, kUsbHostStall) << "string " << row.index;
                continue;
            }
            ASSERT_EQ(rc, 0) << "string " << row.index;
            const std::string body = Utf16(want);
            // Two header bytes, the length and type 3, come before the text, so a string of n
            // characters takes 2 + 2n bytes.
            ASSERT_EQ(got.size(), 2 + body.size()) << row.index;
            EXPECT_EQ(got[0], 2 + body.size());
            EXPECT_EQ(got[1], 3);
            EXPECT_EQ(std::string(got.begin() + 2, got.end()), body) << row.index;
        }
        EXPECT_EQ(Get(3, 0, 255), (Bytes{4, 3, 0x09, 0x04}));  // the language table, raw
        if (c.speed == 2) {
            // The qualifier holds the full-speed device's fields; the other
            // speed is the full-speed set with type 7.
            ASSERT_EQ(d.qualifierLength, 10u);
            EXPECT_EQ(Of(d.qualifier, 10), (Bytes{10, 6, 0x00, 0x02, 0xEF, 0x02, 0x01, 64, 1, 0}));
            const GoldenCase& fs = c.product == 0x0951 ? cases[0] : cases[2];
            // The expected other-speed set is the golden full-speed one with only the type byte at
            // offset 1 changed from 2 to 7.
            Bytes other(fs.config, fs.config + fs.configSize);
            other[1] = 7;
            EXPECT_EQ(Of(d.otherSpeed, d.otherSpeedLength), other);
        } else {
            int rc = 0;
            Get(6, 0, 10, &rc);
            EXPECT_EQ(rc, 0);  // a full-speed device also has a high-speed set
        }
    }
    EXPECT_TRUE(Dwc2Sim_Errors().empty());
}

TEST_F(UsbCoreTest, StringLengthsAndTheThirtyTwoCharacterCut)
{
    ASSERT_EQ(UsbTestOpener_Prepare(0x0951), kOpenOk);
    // bLength is 2 + 2 per character: 34 stands for 16 characters and 42 for 20.
    EXPECT_EQ(UsbDesc_String(1)->bLength, 34);
    EXPECT_EQ(UsbDesc_String(15)->bLength, 42);
    EXPECT_EQ(UsbDesc_String(0)->bLength, 2);  // the empty record
    EXPECT_EQ(UsbDesc_String(19), nullptr);
    // Forty characters go in and 32 are kept, so bLength is 2 + 64 = 66. Index 19 is the first
    // free one, as the null answer just before shows.
    const uint32_t ix = UsbDesc_AddString("0123456789012345678901234567890123456789");
    EXPECT_EQ(ix, 19u);
    EXPECT_EQ(UsbDesc_String(ix)->bLength, 66);
    EXPECT_STREQ(UsbDesc_String(ix)->text, "01234567890123456789012345678901");
    EXPECT_EQ(UsbDesc_AddString(nullptr), 0u);
    // Fills the table until it refuses with 0. The last index handed out is 25, and its
    // one-character text gives bLength 4.
    while (UsbDesc_AddString("x") != 0) {
    }
    EXPECT_EQ(UsbDesc_String(25)->bLength, 4);
    EXPECT_EQ(UsbDesc_AddString("more"), 0u);
}

TEST_F(UsbCoreTest, EachTableCheckFailsTheOpenAtItsStep)
{
    UsbProductTables t;
    ASSERT_EQ(UsbDev_BuiltInTables(0x0951, &t), 1);
    EXPECT_EQ(UsbTestOpener_Prepare(0x0951, &t), kOpenOk);
    EXPECT_EQ(UsbDev_CheckConfigs(), 1);
    EXPECT_EQ(UsbDev_CheckFormats(), 1);
    EXPECT_EQ(UsbDev_CheckTimings(), 1);
    // An unknown product fails at the configuration step, before any of the table checks.
    EXPECT_EQ(UsbTestOpener_Prepare(0x0952), kOpenConfig);

    // One damaged table: the change to make and the step that must reject it. Comparing the step,
    // and not just failure, shows that the earlier checks let the table through.
    struct Break {
        const char* what;
        void (*apply)(UsbProductTables*);
        int stage;
    };
    const Break breaks[] = {
        {"clock types", [](UsbProductTables* x) { x->config.clockTypes[1] = 1; }, kOpenCheckConfig},
        {"one channel", [](UsbProductTables* x) { x->config.blocks[1].record[1].channels = 1; }, kOpenCheckConfig},
        {"mixed channels", [](UsbProductTables* x) { x->config.blocks[2].playback[1].channels = 0; },
         kOpenCheckConfig},
        {"no full-speed rate", [](UsbProductTables* x) { x->config.blocks[0].rateCount = 0; }, kOpenCheckConfig},
        {"state byte", [](UsbProductTables* x) { x->format.state = 1; }, kOpenCheckFormat},
        {"rate", [](UsbProductTables* x) { x->format.rate = 47999; }, kOpenCheckFormat},
        {"channels", [](UsbProductTables* x) { x->format.playback = UsbSampleFormat_Make(0, 1, 32, 4); },
         kOpenCheckFormat},
        {"bits", [](UsbProductTables* x) { x->format.playback = UsbSampleFormat_Make(0, 2, 20, 4); },
         kOpenCheckFormat},
        {"bytes", [](UsbProductTables* x) { x->format.playback = UsbSampleFormat_Make(0, 2, 32, 5); },
         kOpenCheckFormat},
        {"second row long", [](UsbProductTables* x) { x->timing[1].rows[1][1] = 3001; }, kOpenCheckTiming},
        {"first row short", [](UsbProductTables* x) { x->timing[2].rows[2][1] = 2999; }, kOpenCheckTiming},
        {"first value", [](UsbProductTables* x) { x->timing[0].rows[0][0] = 6001; }, kOpenCheckTiming},
        {"below third", [](UsbProductTables* x) { x->timing[0].rows[3][1] = 40; }, kOpenCheckTiming},
    };
    for (const Break& b : breaks) {
        // Each change is made on a fresh copy of the good tables, so no damage carries over into
        // the next row.
        UsbProductTables x = t;
        b.apply(&x);
        EXPECT_EQ(UsbTestOpener_Prepare(0x0951, &x), b.stage) << b.what;
    }
}

// ---- the control pipe ----

TEST_F(UsbCoreTest, ControlPipeEdgeCases)
{
    Open(0x0951, 2);
    UsbHostDevice d;
    Enumerate(&d);

    // Configuration header alone: 9 bytes, no zero-length packet after it.
    EXPECT_EQ(Get(2, 0, 9).size(), 9u);
    EXPECT_EQ(Packets(), (std::vector<uint32_t>{9}));
    // Device asked with 64: one short packet of 18.
    EXPECT_EQ(Get(1, 0, 64).size(), 18u);
    EXPECT_EQ(Packets(), (std::vector<uint32_t>{18}));
    // Qualifier asked with 255: 10 bytes.
    EXPECT_EQ(Get(6, 0, 255).size(), 10u);
    // The whole high-speed set asked with exactly its length: no zero-length packet.
    EXPECT_EQ(Get(2, 0, 435).size(), 435u);
    // 435 is 6 * 64 + 51, so the last packet is a short one of 51 bytes and ends the transfer by
    // itself.
    EXPECT_EQ(Packets().back(), 435u % 64);
    // "abc" as UTF-16LE, cut to bLength and wLength.
    const uint32_t abc = UsbDesc_AddString("abc");
    ASSERT_GT(abc, 0u);
    EXPECT_EQ(Get(3, static_cast<uint8_t>(abc), 255), (Bytes{8, 3, 'a', 0, 'b', 0, 'c', 0}));
    // The cut drops bytes from the end only: the length byte still says 8 although five bytes
    // arrive.
    EXPECT_EQ(Get(3, static_cast<uint8_t>(abc), 5), (Bytes{8, 3, 'a', 0, 'b'}));

    struct Refusal {
        const char* what;
        uint8_t type, request;
        uint16_t value, index, length;
        // The stall falls on the direction the host turns to next. A request with IN data, or one
        // with no data whose status stage is IN, stalls IN; SET_DESCRIPTOR with its 18 bytes of
        // OUT data stalls OUT, and so does the IN request with length 0.
        bool inStall;  // else endpoint 0 OUT
    };
    const Refusal refusals[] = {
        {"SET_ADDRESS(128)", 0x00, 5, 128, 0, 0, true},
        {"GET_STATUS interface", 0x81, 0, 0, 0, 2, true},
        {"SET_INTERFACE 5", 0x01, 11, 0, 5, 0, true},
        {"GET_INTERFACE 5", 0x81, 10, 0, 5, 1, true},
        {"bRequest 13", 0x00, 13, 0, 0, 0, true},
        {"SET_DESCRIPTOR", 0x00, 7, 0x0100, 0, 18, false},
        {"SYNCH_FRAME", 0x82, 12, 0, 0x81, 2, true},
        {"IN request, no data", 0x80, 12, 0, 0, 0, false},
        {"OUT request, no data", 0x00, 2, 0, 0, 0, true},
        {"string 10", 0x80, 6, 0x030A, 0x0409, 255, true},
        {"BOS", 0x80, 6, 0x0F00, 0, 5, true},
        {"device index 1", 0x80, 6, 0x0101, 0, 18, true},
        {"vendor request", 0xC0, 1, 0, 0, 4, true},
        {"feature selector 5", 0x00, 3, 5, 0, 0, true},
    };
    for (const Refusal& r : refusals) {
        // Sized to wLength, so the one refusal with an OUT data stage has 18 zero bytes to send.
        Bytes io(r.length, 0);
        EXPECT_EQ(Control(r.type, r.request, r.value, r.index, r.length, &io), kUsbHostStall) << r.what;
        // Both directions are checked, so a stall left behind by the previous row would show when
        // the expected side changes.
        EXPECT_EQ(InStalled(0), r.inStall) << r.what;
        EXPECT_EQ(OutStalled(0), !r.inStall) << r.what;
    }
    // The next SETUP clears the stall and is answered.
    EXPECT_EQ(Get(1, 0, 18).size(), 18u);

    // GET_STATUS: device self-powered; a stalled endpoint answers 01 00.
    Bytes st;
    // Bit 0 of the device status is self-powered and bit 1 remote wake-up, so the answer goes from
    // 1 to 3 once the feature is set and back to 1. For an endpoint, bit 0 means halted.
    EXPECT_EQ(Control(0x80, 0, 0, 0, 2, &st), 0);
    EXPECT_EQ(st, (Bytes{1, 0}));
    EXPECT_EQ(Control(0x02, 3, 0, 0x84, 0), 0);  // SET_FEATURE(ENDPOINT_HALT)
    EXPECT_EQ(Control(0x82, 0, 0, 0x84, 2, &st), 0);
    EXPECT_EQ(st, (Bytes{1, 0}));
    EXPECT_EQ(Control(0x02, 1, 0, 0x84, 0), 0);
    EXPECT_EQ(Control(0x82, 0, 0, 0x84, 2, &st), 0);
    EXPECT_EQ(st, (Bytes{0, 0}));
    // Remote wake-up set, read back, cleared.
    EXPECT_EQ(Control(0x00, 3, 1, 0, 0), 0);
    EXPECT_EQ(Control(0x80, 0, 0, 0, 2, &st), 0);
    EXPECT_EQ(st, (Bytes{3, 0}));
    EXPECT_EQ(Control(0x00, 1, 1, 0, 0), 0);
    EXPECT_EQ(Control(0x80, 0, 0, 0, 2, &st), 0);
    EXPECT_EQ(st, (Bytes{1, 0}));
    // Test mode: the selector is kept, nothing else happens.
    EXPECT_EQ(Control(0x00, 3, 2, 0x0400, 0), 0);
    EXPECT_EQ(UsbStd_State()->testSelector, 0x0400);
    // Configuration and interfaces.
    EXPECT_EQ(Control(0x80, 8, 0, 0, 1, &st), 0);
    EXPECT_EQ(st, (Bytes{1}));
    // Setting 2 of interface 1 is chosen so that the read-back differs from the default 0.
    EXPECT_EQ(Control(0x01, 11, 2, 1, 0), 0);
    EXPECT_EQ(Control(0x81, 10, 0, 1, 1, &st), 0);
    EXPECT_EQ(st, (Bytes{2}));
    EXPECT_EQ(Control(0x01, 1, 0, 1, 0), 0);  // CLEAR_FEATURE to an interface: accepted
    EXPECT_EQ(UsbStd_State()->functionSuspend, 0u);
    // This has to come last among the requests: dropping the configuration makes the remote
    // wake-up feature, accepted above, stall.
    EXPECT_EQ(Control(0x00, 9, 0, 0, 0), 0);  // unconfigured now
    EXPECT_EQ(Control(0x80, 8, 0, 0, 1, &st), 0);
    EXPECT_EQ(st, (Bytes{0}));
    EXPECT_EQ(Control(0x00, 3, 1, 0, 0), kUsbHostStall);  // features need a configuration
    EXPECT_TRUE(Dwc2Sim_Errors().empty());
}

// The controller's FIFOs are planned from the endpoints of both speeds' sets.
TEST_F(UsbCoreTest, FifoPlanTakesTheLargestPacketOfEachEndpointOverBothSpeeds)
{
    struct PlanCase {
        uint16_t product;
        // Sizes are in 32-bit words: 64 bytes are 16, 392 are 98 and 512 are 128. For 0x0951 the
        // receive FIFO is 32 + 18 + 100 + 130 = 280 words, for 0x0950 it is 32 + 18 + 130 = 180.
        // The 4-byte feedback endpoint still gets 16 words, and an endpoint number without an IN
        // side gets none.
        uint32_t rx;
        uint16_t tx[6];
    };
    // 0x0951: OUT 0 64, 2 392 (full-speed audio), 3 512 (high-speed MIDI);
    //         IN 0 64, 1 392, 2 4 (high-speed feedback), 4 512.
    // 0x0950: OUT 0 64, 3 512; IN 0 64, 4 512.
    const PlanCase cases[] = {
        {0x0951, 32 + (2 + 16) + (2 + 98) + (2 + 128), {16, 98, 16, 0, 128, 0}},
        {0x0950, 32 + (2 + 16) + (2 + 128), {16, 0, 0, 0, 128, 0}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.product);
        if (UsbCore_IsStarted()) {
            UsbHostSim_Detach();
            SimKernel_Advance(5);
            InTask(UsbCore_Stop, 20);
            Dwc2Sim_Attach();
        }
        // Opened at high speed, yet the expected sizes hold the full-speed audio packet of 392
        // bytes, since the plan must fit both speeds.
        Open(c.product, 2);
        EXPECT_EQ(Dwc2Sim_Peek(dwc2::GRXFSIZ), c.rx);
        // The transmit FIFOs follow the receive FIFO without gaps. For 0x0951 endpoint 0 starts at
        // 280, endpoint 1 at 296, endpoint 2 at 394 and endpoint 4 at 410; the empty endpoint 3 is
        // also given 410.
        uint32_t start = c.rx;
        for (uint32_t n = 0; n < 6; n++) {
            // Endpoint 0 has a register of its own, and the others lie four bytes apart from
            // DIEPTXF1. Each holds the depth in its upper half and the start in its lower half.
            const uint32_t reg = n == 0 ? dwc2::DIEPTXF0 : dwc2::DIEPTXF1 + 4 * (n - 1);
            EXPECT_EQ(Dwc2Sim_Peek(reg), static_cast<uint32_t>(c.tx[n]) << 16 | start) << n;
            start += c.tx[n];
        }
    }
}

TEST_F(UsbCoreTest, SetAddressWritesTheControllerBeforeItsStatusStage)
{
    Open(0x0950, 2);
    const uint8_t setup[8] = {0x00, 5, 5, 0, 0, 0, 0, 0};
    // The SETUP is put on the bus by hand because a whole control transfer would run the status
    // stage too and hide the order being checked.
    ASSERT_EQ(Dwc2Sim_BusSetup(setup), kDwc2Ack);
    SimKernel_Point();
    SimKernel_Point();
    EXPECT_EQ((Dwc2Sim_Peek(dwc2::DCFG) >> 4) & 0x7F, 5u);
    uint8_t none[8];
    // Starts at 99 so that the 0 checked afterwards must have come from the bus call, which reads
    // the empty status packet.
    uint32_t n = 99;
    EXPECT_EQ(Dwc2Sim_BusIn(0, none, sizeof none, &n), kDwc2Ack);
    EXPECT_EQ(n, 0u);
}

TEST_F(UsbCoreTest, ConfigurationLargerThanAPacketMultipleEndsWithAZeroLengthPacket)
{
    // A 128-byte set asked with 255: two full packets, then a zero-length one.
    Open(0x0950, 1);
    UsbHostDevice d;
    Enumerate(&d);
    const Bytes full = Get(2, 0, 255);
    ASSERT_EQ(full.size(), 109u);  // the MIDI set; a 128-byte one is laid below
    UsbProductTables t;
    UsbDev_BuiltInTables(0x0950, &t);
    // Two more ports each way: (2 + 2) * 15 + 7 = 67 bytes of jacks, the set grows by 49.
    UsbDeviceConfig c = t.config;
    c.sendPorts = 2;
    c.receivePorts = 2;
    c.sendNames[1] = "B";
    c.receiveNames[1] = "B";
    const UsbDeviceDescription desc = UsbTestOpener_Describe(&c, 0x000303);
    ASSERT_EQ(UsbDesc_Build(&desc), 0);
    const Bytes two = Get(2, 0, 255);
    // 109 + 30 + 2 is 141 bytes, more than 128, so shortening the total below leaves real
    // descriptor bytes to send up to the cut.
    ASSERT_EQ(two.size(), 109u + 30u + 2u);
    // Cut the request so that the answer is exactly 128 bytes long and shorter than wLength.
    const uint8_t* const* list = nullptr;
    ASSERT_EQ(UsbDesc_GetList(2, 1, &list), 0);
    // Bytes 2 and 3 are wTotalLength, low byte first. The change goes into the built set itself,
    // which the following requests read.
    uint8_t* cfg = const_cast<uint8_t*>(list[1]);
    cfg[2] = 128;
    cfg[3] = 0;
    const Bytes cut = Get(2, 0, 255);
    EXPECT_EQ(cut.size(), 128u);
    EXPECT_EQ(Packets(), (std::vector<uint32_t>{64, 64, 0}));
    EXPECT_EQ(Get(2, 0, 128).size(), 128u);
    EXPECT_EQ(Packets(), (std::vector<uint32_t>{64, 64}));  // wLength met: no zero-length packet
}

TEST_F(UsbCoreTest, SetupAfterAnAbortedStatusStageIsServed)
{
    // The IN data stage ends, the status read is posted, a suspend aborts it;
    // after the resume the next SETUP must still be answered.
    Open(0x0951, 2);
    const uint8_t setup[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
    ASSERT_EQ(Dwc2Sim_BusSetup(setup), kDwc2Ack);
    // Gives the device time to answer the SETUP before the host asks for data; the later pause
    // lets it see the data stage end and post the status read before the suspend.
    SimKernel_Advance(1);
    uint8_t p[64];
    uint32_t n = 0;
    ASSERT_EQ(Dwc2Sim_BusIn(0, p, sizeof p, &n), kDwc2Ack);
    EXPECT_EQ(n, 18u);
    SimKernel_Advance(1);
    UsbHostSim_Suspend();
    SimKernel_Advance(5);
    UsbHostSim_Resume();
    SimKernel_Advance(5);
    EXPECT_EQ(Get(1, 0, 18).size(), 18u);
    EXPECT_EQ(Get(2, 0, 9).size(), 9u);
}

// ---- the core's requests ----

TEST_F(UsbCoreTest, WritesReadsAndTheirEnds)
{
    Open(0x0951, 1);
    UsbHostDevice d;
    Enumerate(&d);
    // Reads use the DMA memory from offset 1024 on, clear of the 128 bytes filled here.
    uint8_t* out = Dma(0);
    for (int i = 0; i < 128; i++)
        out[i] = static_cast<uint8_t>(i);

    // A second write on a busy slot.
    EXPECT_EQ(UsbCore_Write(0x84, out, 128, 0, kUsbNoWait, Record, 7), kUsbPending);
    // An endpoint holds one request at a time. The refused one must leave no trace: a single
    // completion arrives below, carrying the first buffer's 128 bytes.
    EXPECT_EQ(UsbCore_Write(0x84, out, 10, 0, kUsbNoWait, Record, 8), kUsbSlotBusy);
    SimKernel_Advance(1);
    // 128 bytes: two packets, then a zero-length one.
    std::vector<uint32_t> sizes;
    Bytes got;
    // Bounded at ten tries so that a lost completion fails the checks and cannot hang the test.
    // The kernel runs after each IN to load the next packet.
    for (int i = 0; i < 10 && g_Done.empty(); i++) {
        uint8_t p[512];
        uint32_t n = 0;
        if (Dwc2Sim_BusIn(4, p, sizeof p, &n) == kDwc2Ack) {
            sizes.push_back(n);
            got.insert(got.end(), p, p + n);
        }
        SimKernel_Advance(1);
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{64, 64, 0}));
    EXPECT_EQ(got, Of(out, 128));
    ASSERT_EQ(g_Done.size(), 1u);
    EXPECT_EQ(g_Done[0].code, 4u);
    EXPECT_EQ(g_Done[0].status, 0);
    // With the no-ZLP flag: the two packets only.
    g_Done.clear();
    sizes.clear();
    EXPECT_EQ(UsbCore_Write(0x84, out, 128, 1, kUsbNoWait, Record, 7), kUsbPending);
    SimKernel_Advance(1);
    // Runs all ten rounds and does not stop at the completion, so an unwanted zero-length packet
    // would still be collected.
    for (int i = 0; i < 10; i++) {
        uint8_t p[512];
        uint32_t n = 0;
        if (Dwc2Sim_BusIn(4, p, sizeof p, &n) == kDwc2Ack)
            sizes.push_back(n);
        SimKernel_Advance(1);
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{64, 64}));
    EXPECT_EQ(g_Done.size(), 1u);

    // A counting read of 100 that gets 64 + 10 reports 74.
    g_Done.clear();
    uint8_t* in = Dma(1024);
    // The first packet is full and leaves the read waiting; the 10-byte one is short and ends it
    // below the 100 asked for.
    EXPECT_EQ(UsbCore_Read(0x03, in, 100, nullptr, kUsbNoWait, RecordCounting, 0), kUsbPending);
    SimKernel_Advance(1);
    uint8_t pkt[64];
    std::memset(pkt, 0x5A, sizeof pkt);
    EXPECT_EQ(Dwc2Sim_BusOut(3, pkt, 64, false), kDwc2Ack);
    SimKernel_Advance(1);
    EXPECT_TRUE(g_Done.empty());
    EXPECT_EQ(Dwc2Sim_BusOut(3, pkt, 10, false), kDwc2Ack);
    SimKernel_Advance(1);
    ASSERT_EQ(g_Done.size(), 1u);
    EXPECT_EQ(g_Done[0].code, 3u);
    EXPECT_EQ(g_Done[0].status, 0);
    EXPECT_EQ(g_Done[0].received, 74u);
    // An exact read keeps waiting after the short packet.
    g_Done.clear();
    // Only the byte count ends this read: 64 + 10 + 26 = 100.
    EXPECT_EQ(UsbCore_ReadExact(0x03, in, 100, kUsbNoWait, Record, 0), kUsbPending);
    SimKernel_Advance(1);
    EXPECT_EQ(Dwc2Sim_BusOut(3, pkt, 64, false), kDwc2Ack);
    SimKernel_Advance(1);
    EXPECT_EQ(Dwc2Sim_BusOut(3, pkt, 10, false), kDwc2Ack);
    SimKernel_Advance(1);
    EXPECT_TRUE(g_Done.empty());
    EXPECT_EQ(Dwc2Sim_BusOut(3, pkt, 26, false), kDwc2Ack);
    SimKernel_Advance(1);
    ASSERT_EQ(g_Done.size(), 1u);
    EXPECT_EQ(g_Done[0].status, 0);

    // A bus reset during a pending write.
    g_Done.clear();
    // The write is left unread by the host, so it is still pending when the reset arrives. The
    // reset ends it as aborted, drops the configuration and unbinds the endpoint.
    EXPECT_EQ(UsbCore_Write(0x84, out, 10, 0, kUsbNoWait, Record, 9), kUsbPending);
    SimKernel_Advance(1);
    UsbHostSim_Reset();
    SimKernel_Advance(5);
    ASSERT_EQ(g_Done.size(), 1u);
    EXPECT_EQ(g_Done[0].status, kUsbAborted);
    EXPECT_EQ(UsbStd_State()->configuration, nullptr);
    // Bad arguments.
    EXPECT_EQ(UsbCore_Write(0x84, out, 10, 0, kUsbNoWait, Record, 9), kUsbBadArg);  // unbound after the reset
    EXPECT_EQ(UsbCore_Write(0x80, nullptr, 10, 0, kUsbNoWait, Record, 9), kUsbBadArg);
    EXPECT_EQ(UsbCore_Post(0, 0x80, nullptr), kUsbBadArg);
    EXPECT_EQ(UsbCore_Abort(-2), kUsbBadArg);
    EXPECT_EQ(UsbCore_Abort(0x80), kUsbNothingToAbort);
    EXPECT_TRUE(Dwc2Sim_Errors().empty());
}

TEST_F(UsbCoreTest, SecondSetConfigurationAbortsTheFirstOnesRequests)
{
    Open(0x0951, 2);
    UsbHostDevice d;
    Enumerate(&d);
    EXPECT_EQ(UsbCore_Write(0x84, Dma(0), 10, 0, kUsbNoWait, Record, 1), kUsbPending);
    EXPECT_EQ(UsbCore_Read(0x03, Dma(1024), 64, nullptr, kUsbNoWait, RecordCounting, 2), kUsbPending);
    SimKernel_Advance(1);
    // Sets the same configuration again. Both the pending write and the pending read must have
    // called back by the time this transfer is over.
    EXPECT_EQ(Control(0x00, 9, 1, 0, 0), 0);
    ASSERT_EQ(g_Done.size(), 2u);
    for (const Done& x : g_Done)
        EXPECT_EQ(x.status, kUsbAborted);
    // Reopened: the endpoints take requests again.
    EXPECT_NE(UsbCore_SlotOf(0x84), nullptr);
    EXPECT_NE(UsbCore_SlotOf(0x03), nullptr);
    EXPECT_EQ(UsbCore_Write(0x84, Dma(0), 10, 0, kUsbNoWait, Record, 1), kUsbPending);
    // The state callback heard the configuration twice (kind 3, value 1).
    int configured = 0;
    // Adds 1 for each match. One event comes from the enumeration and the other from the repeated
    // request.
    for (const UsbStateEvent& e : UsbTestOpener_StateEvents())
        configured += e.kind == kUsbStateConfigured && e.value == 1;
    EXPECT_EQ(configured, 2);
}

int g_ClassCalls;
// Returned to the core by ClassRequest, so a test picks the class's verdict before it sends a
// request; g_ClassCalls tells whether the handler was asked at all.
int32_t g_ClassAnswer;
int32_t ClassRequest(uint32_t, const UsbSetup*)
{
    g_ClassCalls++;
    return g_ClassAnswer;
}
const UsbClassHandlers kClass = {nullptr, ClassRequest, nullptr};

TEST_F(UsbCoreTest, RegistryClassHandlersAndSlots)
{
    Open(0x0951, 2);
    UsbHostDevice d;
    Enumerate(&d);
    ASSERT_EQ(UsbCore_RegisterGroup(kUsbGroupMidi, &kClass), 0);
    int32_t index = -1;
    // The second argument is the recipient, 1 for an interface and 2 for an endpoint. MIDI lands
    // at index 1 because entry 0 is already taken, so MIDI and two audio entries fill the four
    // places.
    EXPECT_EQ(UsbCore_FindGroup(&index, 1, 4), 0);  // the MIDI streaming interface
    EXPECT_EQ(index, 1);
    EXPECT_EQ(UsbCore_FindGroup(&index, 2, 0x84), 0);
    EXPECT_EQ(UsbCore_FindGroup(&index, 1, 3), kUsbNotSupported);
    EXPECT_EQ(UsbCore_FindGroup(&index, 1, 6), kUsbNotSupported);
    EXPECT_EQ(UsbCore_FindGroup(&index, 3, 0), kUsbNotSupported);
    // -30117: the standard request runs for the same SETUP.
    g_ClassAnswer = kUsbNotHandled;
    Bytes st;
    // The handler is asked first and declines, after which the standard GET_STATUS answers that
    // endpoint 0x84 is not halted.
    EXPECT_EQ(Control(0x82, 0, 0, 0x84, 2, &st), 0);
    EXPECT_EQ(st, (Bytes{0, 0}));
    EXPECT_EQ(g_ClassCalls, 1);
    // Another refusal stalls without the standard request.
    g_ClassAnswer = kUsbNotSupported;
    EXPECT_EQ(Control(0x81, 10, 0, 4, 1, &st), kUsbHostStall);
    EXPECT_EQ(g_ClassCalls, 2);
    // Four groups at most.
    EXPECT_EQ(UsbCore_RegisterGroup(kUsbGroupAudio, &kClass), 0);
    EXPECT_EQ(UsbCore_RegisterGroup(kUsbGroupAudio, &kClass), 0);
    EXPECT_EQ(UsbCore_RegisterGroup(kUsbGroupMidi, &kClass), kUsbRegistryFull);
    EXPECT_EQ(UsbCore_RegisterGroup(kUsbGroupAudio, nullptr), 0);  // both audio entries go
    const UsbClassHandlers* const* list = nullptr;
    ASSERT_EQ(UsbCore_GetGroupTables(&list), 0);
    EXPECT_NE(list[0], nullptr);
    EXPECT_NE(list[1], nullptr);
    EXPECT_EQ(list[2], nullptr);
    EXPECT_EQ(UsbCore_RegisterGroup(9, &kClass), kUsbRegistryFull);  // unknown kind stops the rebuild
    UsbCore_RegisterGroup(9, nullptr);
    // Seven slots: 0x00, 0x80 and the configuration's 0x03, 0x84 are bound.
    for (int32_t ep : {0x01, 0x81, 0x82})
        UsbCore_BindEndpoint(ep);
    EXPECT_NE(UsbCore_SlotOf(0x82), nullptr);
    UsbCore_BindEndpoint(0x83);
    // A bind without a free slot shows only in the missing slot, and later calls on that endpoint
    // get kUsbBadArg. Unbinding 0x01 makes room for it.
    EXPECT_EQ(UsbCore_SlotOf(0x83), nullptr);
    EXPECT_EQ(UsbCore_Write(0x83, Dma(0), 4, 0, kUsbNoWait, Record, 0), kUsbBadArg);
    EXPECT_EQ(UsbCore_UnbindEndpoint(0x83), kUsbBadArg);
    EXPECT_EQ(UsbCore_UnbindEndpoint(0x01), 0);
    UsbCore_BindEndpoint(0x83);
    EXPECT_NE(UsbCore_SlotOf(0x83), nullptr);
}

TEST_F(UsbCoreTest, StateCallbackHearsTheBusInTheGivenKinds)
{
    Open(0x0950, 2);
    UsbHostDevice d;
    Enumerate(&d);
    UsbHostSim_Suspend();
    SimKernel_Advance(5);
    UsbHostSim_Resume();
    SimKernel_Advance(5);
    UsbHostSim_Detach();
    SimKernel_Advance(5);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const UsbStateEvent& e : UsbTestOpener_StateEvents())
        got.emplace_back(e.kind, e.value);
    // Reset and session at attach, the enumeration's reset, configuration,
    // suspend, resume, session end.
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{4, 1}, {1, 1}, {4, 1}, {3, 1},
                                                             {2, 0}, {2, 1}, {1, 0}};
    // The whole list is compared, so an extra, missing or reordered event fails.
    EXPECT_EQ(got, want);
    EXPECT_EQ(UsbCore_SetStateCallback(nullptr), 0);
}

// ---- completion against abort ----

struct Race {
    // Counted from 1 in each round; 0 means that the hook is not installed.
    int target;  // the switch point of the abort at which the host's IN lands
    int seen;
};
Race g_Race;

void RaceHook(void*)
{
    // Counts each switch point and acts at exactly one. If the point at the end of this hook leads
    // back here, seen is already past target and the call returns.
    if (++g_Race.seen != g_Race.target)
        return;
    uint8_t p[64];
    uint32_t n = 0;
    Dwc2Sim_BusIn(4, p, sizeof p, &n);
    // Hands over right after the packet, so the completion can be handled while the abort is still
    // under way.
    SimKernel_Point();
}

TEST_F(UsbCoreTest, CompletionAndAbortCallBackOnceWhoeverClaimsTheSlot)
{
    Open(0x0951, 1);
    UsbHostDevice d;
    Enumerate(&d);
    int completed = 0, aborted = 0;
    // Moves the host's IN through the abort one switch point at a time. A target beyond the last
    // point the abort passes never fires, and the abort then wins.
    for (int target = 0; target <= 8; target++) {
        SCOPED_TRACE("switch point " + std::to_string(target));
        g_Done.clear();
        ASSERT_EQ(UsbCore_Write(0x84, Dma(0), 10, 0, kUsbNoWait, Record, 0), kUsbPending);
        SimKernel_Advance(1);
        if (target == 0) {
            // The IN completes, and "UsbTask" handles it just before the abort.
            uint8_t p[64];
            uint32_t n = 0;
            ASSERT_EQ(Dwc2Sim_BusIn(4, p, sizeof p, &n), kDwc2Ack);
            SimKernel_Point();
        }
        g_Race = {target, 0};
        if (target)
            SimKernel_SetPointHook(RaceHook, nullptr);
        const int32_t rc = UsbCore_Abort(0x84);
        // Removed before time moves on, so the IN can land only inside the abort and not in the
        // clean-up after it.
        SimKernel_SetPointHook(nullptr, nullptr);
        SimKernel_Advance(2);
        // The rule under test: one callback whoever wins. Its status must match the abort's
        // return, 0 when the abort claimed the request and kUsbNothingToAbort when the completion
        // did.
        ASSERT_EQ(g_Done.size(), 1u);
        if (g_Done[0].status == 0) {
            completed++;
            EXPECT_EQ(rc, kUsbNothingToAbort);
        } else {
            aborted++;
            EXPECT_EQ(g_Done[0].status, kUsbAborted);
            EXPECT_EQ(rc, 0);
        }
        // Whatever the host still had queued is drained before the next round.
        uint8_t p[64];
        uint32_t n = 0;
        Dwc2Sim_BusIn(4, p, sizeof p, &n);
        SimKernel_Advance(1);
        g_Done.clear();
    }
    // Both outcomes have to occur, or the sweep would not have reached either side of the race.
    EXPECT_GE(completed, 1);
    EXPECT_GE(aborted, 1);
}

// ---- capture read by a second parser ----

std::string Shell(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST_F(UsbCoreTest, TsharkDecodesTheEnumerationCapture)
{
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
    for (uint32_t speed : {1u, 2u}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        if (UsbCore_IsStarted()) {
            UsbHostSim_Detach();
            SimKernel_Advance(5);
            InTask(UsbCore_Stop, 20);
            Dwc2Sim_Attach();
        }
        Open(0x0951, speed);
        const std::string file = board_->root() + "/enum" + std::to_string(speed) + ".pcap";
        ASSERT_EQ(UsbHostSim_Capture(file.c_str()), 0);
        UsbHostDevice d;
        Enumerate(&d);
        // The capture is ended before tshark opens the file.
        UsbHostSim_Capture(nullptr);
        // One read of the capture gives every field the checks need, a frame a line
        // (tshark's start-up is most of its time).
        const std::string rows = Shell("tshark -n -r '" + file + "' -T fields -E separator=/t -E aggregator=, " +
                                       "-e frame.number -e _ws.malformed -e usb.idVendor -e usb.idProduct " +
                                       "-e usb.bcdDevice -e usb.wTotalLength -e usb.bNumInterfaces " +
                                       "-e usb.bEndpointAddress -e usb.wMaxPacketSize -e usb.bString 2>/dev/null");
        ASSERT_NE(rows, "");
        std::string malformed, fields, conf, eps, strings;
        for (size_t at = 0; at < rows.size();) {
            // A last line without a newline ends at the text's end; the next start then lies past
            // it and the loop stops.
            const size_t end = rows.find('\n', at) == std::string::npos ? rows.size() : rows.find('\n', at);
            std::vector<std::string> f;
            for (size_t c = at;;) {
                const size_t tab = rows.find('\t', c);
                // A tab beyond the line's end belongs to the next line, so the rest of this one is
                // its last field. Empty fields are kept, which is why each line must give ten.
                if (tab == std::string::npos || tab > end) {
                    f.push_back(rows.substr(c, end - c));
                    break;
                }
                f.push_back(rows.substr(c, tab - c));
                c = tab + 1;
            }
            at = end + 1;
            ASSERT_EQ(f.size(), 10u) << rows;
            // Each line as tshark gives it for the fields alone (frames without them filtered out).
            if (!f[1].empty())
                malformed += f[0] + "\n";
            if (!f[2].empty())
                fields += f[2] + "\t" + f[3] + "\t" + f[4] + "\n";
            if (!f[5].empty())
                conf += f[5] + "\t" + f[6] + "\n";
            eps += f[7] + "\t" + f[8] + "\n";
            strings += f[9] + "\n";
        }
        EXPECT_EQ(malformed, "");
        EXPECT_NE(fields.find("0x1209\t0x0951\t0x0100"), std::string::npos) << fields;
        const std::string total = speed == 2 ? "435" : "301";
        EXPECT_NE(conf.find(total + "\t5"), std::string::npos) << conf;
        const std::string fsLine = "0x02,0x82,0x81,0x03,0x84\t392,3,392,64,64\n";
        const std::string hsLine = "0x02,0x82,0x02,0x82,0x81,0x81,0x03,0x84\t56,4,56,4,56,56,512,512\n";
        EXPECT_NE(eps.find(speed == 2 ? hsLine : fsLine), std::string::npos) << eps;
        if (speed == 2) {
            EXPECT_NE(eps.find(fsLine), std::string::npos) << eps;  // the other-speed set
        }
        EXPECT_NE(strings.find("VELK CORPORATION"), std::string::npos) << strings;
        EXPECT_NE(strings.find("MARVIT MIDI I/O Port"), std::string::npos) << strings;
    }
}

}  // namespace
