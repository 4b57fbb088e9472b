// The application interface with a recording application: open and close,
// the hooks each bus event calls, the stream formats, the MIDI wrappers.
#include "panelfw/usb/usb_dev.h"
#include "panelfw/usb/usb_midi.h"
#include "usb_rig.h"

#include <string>
#include <vector>

namespace {

// Drives the application interface against a simulated computer and checks which application hooks
// run, in what order and with what formats. Record fills an open record with hooks that append to
// g_Hooks and g_Formats, and the fixture opens and closes the device from a task in virtual time.
// The tests then act as the computer, advance the clock so that the device's tasks can run, and
// compare what was recorded. Both lists are shared by the whole file, so a test drains or clears
// them between steps.
std::vector<std::string> g_Hooks;
struct Format {
    uint32_t rate;
    UsbSampleFormat playback, record;
};
std::vector<Format> g_Formats;

void Hook(const char* name)
{
    g_Hooks.emplace_back(name);
}

// The hooks are plain function pointers, so the lambdas capture nothing and can report only
// through the globals. A test starts from this full record and nulls one hook to learn whether it
// is required.
UsbOpenRecord Record(uint16_t product)
{
    UsbOpenRecord r{};
    UsbAppConfig& c = r.config;
    c.productId = product;
    c.selfPowered = 1;
    c.reserved1 = 11;
    c.onConnect = [] { Hook("connect"); };
    c.onDisconnect = [] { Hook("disconnect"); };
    c.onActive = [] { Hook("active"); };
    c.onInactive = [] { Hook("inactive"); };
    c.onBusReset = [] { Hook("busreset"); };
    c.onAudioConfiguration = [](uint8_t) { Hook("audioconfig"); };
    // The parameter r is the record format and hides the open record of the same name.
    c.onStreamFormat = [](uint32_t rate, UsbSampleFormat p, UsbSampleFormat r) { g_Formats.push_back({rate, p, r}); };
    c.sampleClockQuery = [](uint32_t) -> uint32_t { return 0; };
    c.framesPerPeriod = 96;
    c.onVolume = [](uint8_t, uint16_t, uint32_t) { Hook("volume"); };
    c.onAudioReset = [] { Hook("audioreset"); };
    c.onMidiActive = [] { Hook("midiactive"); };
    c.onMidiInactive = [] { Hook("midiinactive"); };
    c.onMidiReceived = [] { Hook("midireceived"); };
    c.onMidiSent = [](uint32_t, uint32_t, int32_t) { Hook("midisent"); };
    c.onMidiSendAborted = [](uint32_t, uint32_t) { Hook("midiaborted"); };
    return r;
}

// A step run by InTask takes no arguments, so the record is handed over here. It also outlives the
// call, unlike a test's temporary.
UsbOpenRecord g_Record;
int32_t OpenStep(void)
{
    return UsbDev_Open(&g_Record);
}
int32_t CloseStep(void)
{
    return UsbDev_Close();
}

class UsbDevTest : public UsbRigTest {
protected:
    void SetUp() override
    {
        UsbRigTest::SetUp();
        // Cleared after the base setup, because closing in an earlier TearDown may have run hooks
        // too.
        g_Hooks.clear();
        g_Formats.clear();
    }
    void TearDown() override
    {
        // The computer stops first so that no traffic meets the close, and the close needs the
        // simulated kernel, so it precedes the base TearDown. It also runs when nothing is open.
        UsbHostSim_Stop();
        InTask(CloseStep, 20);
        UsbRigTest::TearDown();
    }
    int32_t OpenDev(const UsbOpenRecord& r)
    {
        g_Record = r;
        // 80 ms leaves room for the controller's bring-up, which the driver test measures at 63
        // ms.
        return InTask(OpenStep, 80);
    }
    void Up(uint16_t product = 0x0951, uint32_t speed = 2)
    {
        UsbDev_Init();
        ASSERT_EQ(OpenDev(Record(product)), 1);
        UsbHostSim_Attach(speed);
        SimKernel_Advance(10);
    }
    // Only the device-state hooks, in order.
    std::vector<std::string> Bus()
    {
        std::vector<std::string> out;
        for (const std::string& h : g_Hooks) {
            if (h == "connect" || h == "disconnect" || h == "active" || h == "inactive" || h == "busreset")
                out.push_back(h);
        }
        // Drops all recorded hooks, including the audio and MIDI ones filtered out above. A test
        // that needs those must copy g_Hooks before calling Bus.
        g_Hooks.clear();
        return out;
    }
    using V = std::vector<std::string>;
};

TEST_F(UsbDevTest, OpenRulesAndProducts)
{
    const UsbOpenRecord good = Record(0x0951);
    EXPECT_EQ(OpenDev(good), 0);  // before the init
    UsbDev_Init();
    EXPECT_EQ(OpenDev(Record(0x0952)), 0);
    EXPECT_EQ(UsbDev_Poll(), 0);
    // A refused open leaves nothing to close, so the answer is 0 where a real close gives 1.
    EXPECT_EQ(InTask(CloseStep, 10), 0);
    UsbOpenRecord noVolume = good;
    noVolume.config.onVolume = nullptr;
    // onVolume is required, while the open without onConnect below succeeds.
    EXPECT_EQ(OpenDev(noVolume), 0);
    InTask(CloseStep, 10);
    UsbOpenRecord noConnect = good;
    noConnect.config.onConnect = nullptr;
    EXPECT_EQ(OpenDev(noConnect), 1);
    EXPECT_EQ(UsbDev_Poll(), 1);
    // The second open is refused without disturbing the first: the poll still answers 1.
    EXPECT_EQ(OpenDev(good), 0);  // twice
    EXPECT_EQ(UsbDev_Poll(), 1);
    EXPECT_EQ(InTask(CloseStep, 20), 1);
    EXPECT_EQ(UsbDev_Poll(), 0);
    // MIDI wrappers before a start.
    uint32_t n = 0;
    const uint8_t b[3] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(UsbDev_MidiSend(0, b, 3), -3);
    // The null pointer is reported as -2 although nothing is started, so the argument is checked
    // before the state that gives -3.
    EXPECT_EQ(UsbDev_MidiRxAvailable(0, nullptr), -2);
    EXPECT_EQ(UsbDev_MidiRxAvailable(0, &n), -3);
    UsbRingRegions r{};
    UsbDev_PlaybackAcquire(&r, 96);
    // With no stream the address is null but the frame count still reads 96, so a caller has to
    // test the address and not the count.
    EXPECT_EQ(r.address1, nullptr);
    EXPECT_EQ(r.frames1, 96u);
    EXPECT_EQ(r.frames2, 0u);
    // The MIDI-only product opens and enumerates with two interfaces.
    EXPECT_EQ(OpenDev(Record(0x0950)), 1);
    UsbHostSim_Attach(1);
    SimKernel_Advance(10);
    UsbHostDevice d;
    Enumerate(&d);
    // Byte 4 of a configuration descriptor is the number of interfaces; byte 10 of the device
    // descriptor is the low byte of the product id, 0x50 of 0x0950.
    EXPECT_EQ(d.config[4], 2);
    EXPECT_EQ(d.device[10], 0x50);
}

TEST_F(UsbDevTest, HooksOfEachBusEvent)
{
    Up();
    EXPECT_EQ(Bus(), (V{"busreset", "connect"}));  // the attach's reset, then the session
    UsbHostSim_Suspend();  // unconfigured: nothing
    SimKernel_Advance(5);
    UsbHostSim_Resume();
    SimKernel_Advance(5);
    EXPECT_EQ(Bus(), (V{}));
    UsbHostSim_Reset();  // unconfigured: the reset alone
    SimKernel_Advance(5);
    EXPECT_EQ(Bus(), (V{"busreset"}));
    UsbHostDevice d;
    Enumerate(&d);
    EXPECT_EQ(Bus(), (V{"busreset", "active"}));  // the enumeration's own reset first
    EXPECT_EQ(Control(0x00, 9, 1, 0, 0), 0);  // SET_CONFIGURATION(1) again: no second onActive
    EXPECT_EQ(Bus(), (V{}));
    UsbHostSim_Suspend();
    SimKernel_Advance(5);
    EXPECT_EQ(Bus(), (V{"inactive"}));
    UsbHostSim_Resume();
    SimKernel_Advance(5);
    EXPECT_EQ(Bus(), (V{"active"}));
    UsbHostSim_Reset();
    SimKernel_Advance(5);
    // A reset while configured ends the active state before it is reported; the unconfigured reset
    // earlier gave "busreset" alone.
    EXPECT_EQ(Bus(), (V{"inactive", "busreset"}));
    Enumerate(&d);
    Bus();
    UsbHostSim_Detach();
    SimKernel_Advance(5);
    // Copied first because Bus empties the list and does not return "audioreset".
    const V all = g_Hooks;
    // A detach while configured gives no "inactive" before "disconnect".
    EXPECT_EQ(Bus(), (V{"disconnect"}));
    bool reset = false;
    for (const std::string& h : all)
        reset = reset || h == "audioreset";
    EXPECT_TRUE(reset);
}

TEST_F(UsbDevTest, StreamFormatsAndMidi)
{
    Up();
    UsbHostDevice d;
    Enumerate(&d);
    SimKernel_Advance(2);
    // SET_INTERFACE with alternate setting 1 on interface 1. The later request for setting 2 on
    // interface 2 changes the record format to float.
    EXPECT_EQ(Control(0x01, 11, 1, 1, 0), 0);
    ASSERT_EQ(g_Formats.size(), 1u);  // configured since: announced
    EXPECT_EQ(g_Formats[0].rate, 48000u);
    EXPECT_EQ(g_Formats[0].playback, UsbSampleFormat_Make(0, 2, 24, 4));
    EXPECT_EQ(g_Formats[0].record, UsbSampleFormat_Make(0, 2, 32, 4));
    EXPECT_EQ(Control(0x01, 11, 1, 1, 0), 0);  // unchanged: nothing
    EXPECT_EQ(g_Formats.size(), 1u);
    EXPECT_EQ(Control(0x01, 11, 2, 2, 0), 0);
    ASSERT_EQ(g_Formats.size(), 2u);
    EXPECT_EQ(g_Formats[1].record, UsbSampleFormat_Make(1, 2, 32, 4));
    // The clock selection re-announces with the state byte.
    Bytes one = {1};
    EXPECT_EQ(Control(0x21, 1, 0x0100, 0x2900, 1, &one), 0);
    EXPECT_EQ(g_Formats.size(), 3u);
    // Volume reaches onVolume.
    Bytes v = {0x00, 0xFA};
    g_Hooks.clear();
    // The two bytes are low byte first: 0xFA00 is -1536, and in steps of 1/256 dB that is -6 dB.
    EXPECT_EQ(Control(0x21, 1, 0x0200, 0x0A00, 2, &v), 0);
    EXPECT_EQ(g_Hooks, (V{"volume"}));
    EXPECT_EQ(UsbDev_SetPlaybackVolume(0), 1);
    // MIDI through the wrappers.
    g_Hooks.clear();
    const uint8_t b[3] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(UsbDev_MidiSend(0, b, 3), 0);
    uint8_t got[16];
    uint32_t n = 0;
    UsbHostSim_BulkIn(0x84, got, sizeof got, &n, nullptr, 20);
    SimKernel_Advance(2);
    // The three MIDI bytes travel as one four-byte USB MIDI packet, with a header byte in front.
    EXPECT_EQ(n, 4u);
    const uint8_t pc = 0xC0;
    // A program change needs a data byte, so the status byte alone is refused with -1; a port that
    // does not exist gives -2.
    EXPECT_EQ(UsbDev_MidiSend(0, &pc, 1), -1);
    EXPECT_EQ(UsbDev_MidiSend(3, b, 3), -2);
    const Bytes t = {0x09, 0x90, 0x3C, 0x40};
    ASSERT_EQ(UsbHostSim_BulkOut(0x03, t.data(), 4), 0);
    SimKernel_Advance(2);
    EXPECT_EQ(UsbDev_MidiRxAvailable(0, &n), 0);
    // The header byte 0x09 is removed on the way in, so four bytes from the computer become three.
    // Asking for the count does not consume them, as the receive below still gets all three.
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(UsbDev_MidiReceive(0, got, sizeof got, &n), 0);
    EXPECT_EQ(n, 3u);
    bool sent = false, received = false;
    for (const std::string& h : g_Hooks) {
        sent = sent || h == "midisent";
        received = received || h == "midireceived";
    }
    EXPECT_TRUE(sent);
    EXPECT_TRUE(received);
}

}  // namespace
