// The audio class through the simulated computer's class requests: Audio
// Class 2.0 at high speed, 1.0 at full speed, the streaming interfaces'
// alternate settings and the streams they start and stop.
#include "panelfw/usb/usb_audio.h"
#include "usb_rig.h"

#include <vector>

namespace {

// Plays the computer's side of USB audio against a simulated controller and checks the answers,
// stream states and events that follow. BeforeStart opens the audio class, and Up opens the device
// at a speed, enumerates it and then empties both event vectors, so a test sees just what its own
// requests cause. The tests send class requests and SET_INTERFACE through Control, then compare
// the replies with the UsbAudio getters and with what OnAudio collected.
std::vector<UsbAudioEvent> g_Sub;
std::vector<uint32_t> g_Kinds;

void OnAudio(uint32_t event, uint32_t, const void* data)
{
    g_Kinds.push_back(event);
    // The data pointer is read as a UsbAudioEvent for kind 5 alone; other kinds leave just their
    // number in g_Kinds. The record is copied, so it stays readable after the callback returns.
    if (event == 5)
        g_Sub.push_back(*static_cast<const UsbAudioEvent*>(data));
}

class UsbAudioTest : public UsbRigTest {
protected:
    void BeforeStart() override
    {
        // These volume figures come back in the feature unit's answers: -10240 is 0xD800, sent as
        // 00 D8, and 80 is sent as 50 00.
        const UsbAudioParams p = {OnAudio, -10240, 0, 80, 48000};
        ASSERT_EQ(UsbAudio_Open(&p), 0);
    }
    void SetUp() override
    {
        UsbRigTest::SetUp();
        g_Sub.clear();
        g_Kinds.clear();
    }
    void TearDown() override
    {
        UsbAudio_Close();
        UsbRigTest::TearDown();
    }
    void Up(uint32_t speed)
    {
        Open(0x0951, speed);
        UsbHostDevice d;
        Enumerate(&d);
        g_Sub.clear();
        g_Kinds.clear();
    }
    Bytes GetClass(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length, int* rc)
    {
        Bytes b;
        *rc = Control(type, request, value, index, length, &b);
        return b;
    }
    std::vector<uint32_t> SubInterfaces(uint8_t sub)
    {
        std::vector<uint32_t> out;
        for (const UsbAudioEvent& e : g_Sub)
            if (e.subEvent == sub)
                out.push_back(e.interface);
        return out;
    }
};

TEST_F(UsbAudioTest, HighSpeedClockFeatureUnitAndStreams)
{
    Up(2);
    EXPECT_EQ(UsbAudio_Version(), 0x20);
    int rc = 0;
    // The RANGE answer is a count of 1, then minimum, maximum and step of four bytes each, 14 in
    // all. 48000 is 0xBB80 and travels as 80 BB 00 00; equal ends with step 0 mean one fixed rate.
    EXPECT_EQ(GetClass(0xA1, 2, 0x0100, 0x2800, 64, &rc),
              (Bytes{0x01, 0x00, 0x80, 0xBB, 0, 0, 0x80, 0xBB, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rc, 0);
    // A shorter wLength cuts the answer instead of refusing it: two bytes give just the count.
    EXPECT_EQ(GetClass(0xA1, 2, 0x0100, 0x2800, 2, &rc), (Bytes{0x01, 0x00}));
    EXPECT_EQ(GetClass(0xA1, 1, 0x0100, 0x2800, 4, &rc), (Bytes{0x80, 0xBB, 0, 0}));
    EXPECT_EQ(GetClass(0xA1, 1, 0x0200, 0x2800, 1, &rc), (Bytes{0x01}));
    EXPECT_EQ(GetClass(0xA1, 1, 0x0100, 0x2900, 1, &rc), (Bytes{0x01}));  // the selector
    GetClass(0xA1, 1, 0x0100, 0x2700, 4, &rc);
    EXPECT_EQ(rc, kUsbHostStall);  // no clock 0x27
    // Playback and record at alternate setting 1: the streams start when
    // their endpoints open.
    EXPECT_EQ(Control(0x01, 11, 1, 1, 0), 0);
    EXPECT_EQ(Control(0x01, 11, 1, 2, 0), 0);
    EXPECT_TRUE(UsbAudio_StreamActive(1));
    EXPECT_TRUE(UsbAudio_StreamActive(2));
    EXPECT_TRUE(UsbAudio_StreamActive(0));
    // 44,100 Hz is not a rate here: stalled, the rate stays.
    g_Sub.clear();
    Bytes r441 = {0x44, 0xAC, 0, 0};
    EXPECT_EQ(Control(0x21, 1, 0x0100, 0x2800, 4, &r441), kUsbHostStall);
    EXPECT_EQ(UsbAudio_Rate(0x28), 48000u);
    EXPECT_TRUE(SubInterfaces(3).empty());
    Bytes r48 = {0x80, 0xBB, 0, 0};
    // Writing the rate already in force is still reported, once for each of the two open streaming
    // interfaces, and leaves the streams running.
    EXPECT_EQ(Control(0x21, 1, 0x0100, 0x2800, 4, &r48), 0);
    EXPECT_EQ(SubInterfaces(3), (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(UsbAudio_StreamActive(1));
    EXPECT_TRUE(UsbAudio_StreamActive(0));
    // Volume.
    EXPECT_EQ(GetClass(0xA1, 2, 0x0200, 0x0A00, 8, &rc), (Bytes{0x01, 0x00, 0x00, 0xD8, 0x00, 0x00, 0x50, 0x00}));
    // 0xFA00 is -1536 as a signed 16-bit value, which is -6 dB in steps of 1/256 dB.
    Bytes v = {0x00, 0xFA};
    g_Sub.clear();
    EXPECT_EQ(Control(0x21, 1, 0x0200, 0x0A00, 2, &v), 0);
    EXPECT_EQ(GetClass(0xA1, 1, 0x0200, 0x0A00, 2, &rc), (Bytes{0x00, 0xFA}));
    EXPECT_EQ(SubInterfaces(4), (std::vector<uint32_t>{1}));
    GetClass(0xA1, 1, 0x0100, 0x0A00, 1, &rc);
    EXPECT_EQ(rc, kUsbHostStall);  // no mute at high speed
    GetClass(0xA1, 1, 0x0203, 0x0A00, 2, &rc);
    EXPECT_EQ(rc, kUsbHostStall);  // channel 3
    EXPECT_EQ(UsbAudio_SetVolume(1, 0, -512), 0);
    EXPECT_EQ(UsbAudio_Volume(0x0A, 0), -512);
    EXPECT_EQ(UsbAudio_SetVolume(0, 0, 0), -31001);
    // Alternate settings.
    EXPECT_EQ(Control(0x01, 11, 3, 1, 0), kUsbHostStall);
    g_Sub.clear();
    EXPECT_EQ(Control(0x01, 11, 2, 1, 0), 0);
    ASSERT_FALSE(g_Sub.empty());
    const UsbAudioEvent& f = g_Sub[0];
    EXPECT_EQ(f.subEvent, 0);
    EXPECT_EQ(f.interface, 1u);
    EXPECT_EQ(f.alternate, 2u);
    EXPECT_EQ(f.isFloat, 1);
    EXPECT_EQ(f.channels, 2u);
    EXPECT_EQ(f.bits, 32u);
    EXPECT_EQ(f.value, 4u);
    EXPECT_EQ(f.rate, 48000u);
    // Streams 1 and 2 both end with interface 1, while stream 0 goes on because it follows
    // interface 2, still at setting 1.
    EXPECT_EQ(Control(0x01, 11, 0, 1, 0), 0);
    EXPECT_FALSE(UsbAudio_StreamActive(1));
    EXPECT_FALSE(UsbAudio_StreamActive(2));
    EXPECT_TRUE(UsbAudio_StreamActive(0));
    EXPECT_TRUE(Dwc2Sim_Errors().empty());
}

TEST_F(UsbAudioTest, SuspendResumeAndSessionEnd)
{
    Up(2);
    EXPECT_EQ(Control(0x01, 11, 1, 1, 0), 0);
    EXPECT_EQ(Control(0x01, 11, 1, 2, 0), 0);
    UsbHostSim_Suspend();
    SimKernel_Advance(5);
    for (uint32_t s : {0u, 1u, 2u})
        EXPECT_FALSE(UsbAudio_StreamActive(s)) << s;
    // No SET_INTERFACE follows the resume, so the streams must come back from the settings kept
    // over the suspend.
    UsbHostSim_Resume();
    SimKernel_Advance(5);
    for (uint32_t s : {0u, 1u, 2u})
        EXPECT_TRUE(UsbAudio_StreamActive(s)) << s;
    // A detach, unlike a suspend, also forgets the alternate settings and the class version.
    UsbHostSim_Detach();
    SimKernel_Advance(5);
    for (uint32_t s : {0u, 1u, 2u})
        EXPECT_FALSE(UsbAudio_StreamActive(s)) << s;
    EXPECT_EQ(UsbAudio_Alternate(1), 0);
    EXPECT_EQ(UsbAudio_Alternate(0), 0);
    EXPECT_EQ(UsbAudio_Version(), 0);
    // Events: activity 0 and 1, then the connection's end.
    EXPECT_EQ(g_Kinds, (std::vector<uint32_t>{5, 5, 2, 2, 1}));
}

TEST_F(UsbAudioTest, FullSpeedSamplingFrequencyAndFeatureUnit)
{
    Up(1);
    EXPECT_EQ(UsbAudio_Version(), 0x10);
    int rc = 0;
    // Audio Class 1.0 carries the frequency in three bytes and addresses it to the endpoint, here
    // 0x02. The length has to match: asking for 4 stalls.
    EXPECT_EQ(GetClass(0xA2, 0x81, 0x0100, 0x0002, 3, &rc), (Bytes{0x80, 0xBB, 0x00}));
    GetClass(0xA2, 0x81, 0x0100, 0x0002, 4, &rc);
    EXPECT_EQ(rc, kUsbHostStall);
    GetClass(0xA2, 0x81, 0x0100, 0x0003, 3, &rc);
    EXPECT_EQ(rc, kUsbHostStall);
    // Requests 0x82, 0x83 and 0x84 read minimum, maximum and resolution one at a time, giving the
    // -10240, 0 and 80 passed at open.
    EXPECT_EQ(GetClass(0xA1, 0x82, 0x0200, 0x0500, 2, &rc), (Bytes{0x00, 0xD8}));
    EXPECT_EQ(GetClass(0xA1, 0x83, 0x0200, 0x0500, 2, &rc), (Bytes{0x00, 0x00}));
    EXPECT_EQ(GetClass(0xA1, 0x84, 0x0200, 0x0500, 2, &rc), (Bytes{0x50, 0x00}));
    EXPECT_EQ(GetClass(0xA1, 0x81, 0x0200, 0x0500, 2, &rc), (Bytes{0x00, 0x00}));
    GetClass(0xA1, 0x81, 0x0200, 0x0500, 1, &rc);
    EXPECT_EQ(rc, kUsbHostStall);
    EXPECT_EQ(GetClass(0xA1, 0x81, 0x0100, 0x0500, 1, &rc), (Bytes{0x00}));
    Bytes one = {1};
    EXPECT_EQ(Control(0x21, 0x01, 0x0100, 0x0500, 1, &one), 0);
    // Channel 3 is answered with 0 here, though the same channel stalls at high speed.
    EXPECT_EQ(GetClass(0xA1, 0x81, 0x0203, 0x0500, 2, &rc), (Bytes{0x00, 0x00}));
    GetClass(0xA1, 0x81, 0x0200, 0x0600, 2, &rc);
    EXPECT_EQ(rc, kUsbHostStall);  // unit 6 has no controls
    // Sampling frequency set on the playback endpoint.
    Bytes r = {0x80, 0xBB, 0x00};
    EXPECT_EQ(Control(0x22, 0x01, 0x0100, 0x0002, 3, &r), 0);
    Bytes bad = {0x44, 0xAC, 0x00};
    EXPECT_EQ(Control(0x22, 0x01, 0x0100, 0x0002, 3, &bad), kUsbHostStall);
    EXPECT_EQ(UsbAudio_Rate(0xFF), 48000u);
    // Alternate setting 2 does not exist at full speed; 1 starts the streams.
    EXPECT_EQ(Control(0x01, 11, 2, 1, 0), kUsbHostStall);
    EXPECT_EQ(Control(0x01, 11, 1, 1, 0), 0);
    EXPECT_TRUE(UsbAudio_StreamActive(1));
    EXPECT_TRUE(UsbAudio_StreamActive(2));
    EXPECT_TRUE(Dwc2Sim_Errors().empty());
}

}  // namespace
