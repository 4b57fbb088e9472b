// The audio side of the USB function layer against a scripted stack: reads
// with their restarts, a null region, record writes, the volume hand-off.
#include "panelfw/Core/MIDDLE/Interface/usb_func.h"
#include "panelfw/Core/MIDDLE/Interface/usb_function_audio.h"
#include "panelfw/Core/MIDDLE/Interface/usb_function_audio_testing.h"
#include "panelfw/usb/usb_dev.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Room for 96 stereo frames at up to 4 bytes a sample.
uint8_t s_Ring[96 * 2 * 4];
uint32_t s_Offer;  // frames the playback acquire hands out (0: null region)
std::vector<uint32_t> s_Resyncs;
std::vector<int16_t> s_Volumes;
uint32_t s_Count;
uint8_t s_Rec[96 * 2 * 4];
uint32_t s_RecFrames;

// Stands in for the tick counter, so time moves only when a test changes s_Count.
uint32_t Count()
{
    return s_Count;
}

// Resets the script's side only; each test brings the layer itself to a known state with its own
// open and close calls.
void Reset()
{
    s_Resyncs.clear();
    s_Volumes.clear();
    s_Count = 1000;
    s_Offer = 96;
    s_RecFrames = 0;
    UsbFunc_SetCounterForTest(Count);
}

}  // namespace

void UsbDev_PlaybackAcquire(UsbRingRegions* r, uint32_t frames)
{
    // The second span starts first * 6 bytes in, which is two channels of packed 24-bit samples:
    // 96 frames split into 48 and 48, the second at byte 288.
    const uint32_t n = s_Offer < frames ? s_Offer : frames;
    // The count stays non-zero beside the null pointer, so the reader has to look at the pointer.
    if (n == 0) {
        *r = {nullptr, frames, nullptr, 0};
        return;
    }
    // Two spans, as a ring that wraps.
    const uint32_t first = n / 2;
    *r = {s_Ring, first, s_Ring + first * 6, n - first};
}

void UsbDev_PlaybackRelease(void) {}

void UsbDev_RecordAcquire(UsbRingRegions* r, uint32_t frames)
{
    *r = {s_Rec, frames, nullptr, 0};
    s_RecFrames = frames;
}

void UsbDev_RecordRelease(void) {}

int32_t UsbDev_StreamResync(uint32_t restart, uint32_t)
{
    // Logged in call order, so a lone 1 can be told from 0 followed by 1.
    s_Resyncs.push_back(restart);
    return 1;
}

int32_t UsbDev_SetPlaybackVolume(int16_t value)
{
    s_Volumes.push_back(value);
    return 0;
}

TEST(UsbFunctionAudio, ReadsRestartsAndNullRegions)
{
    Reset();
    int32_t f[96][2];
    // A marker that the closed read must overwrite with silence.
    f[0][0] = 5;
    UsbFunc_AudioClose();
    EXPECT_EQ(UsbFunc_ReadPlayback(f, 96), 0u) << "closed";
    EXPECT_EQ(f[0][0], 0);
    EXPECT_TRUE(s_Resyncs.empty());

    UsbFunc_AudioOpen(1);
    const UsbSampleFormat s24 = UsbSampleFormat_Make(0, 2, 24, 3);
    UsbFunc_OnStreamFormat(48000, s24, s24);
    // Sample i holds i in its middle byte, so it reads as i << 8 and widens to i << 16. Frame 95,
    // channel 1 is sample 2 * 95 + 1 = 191.
    for (uint32_t i = 0; i < 96 * 2; i++) {
        s_Ring[3 * i] = 0;
        s_Ring[3 * i + 1] = static_cast<uint8_t>(i);
        s_Ring[3 * i + 2] = 0;
    }
    EXPECT_EQ(UsbFunc_ReadPlayback(f, 96), 96u);
    EXPECT_EQ(s_Resyncs, std::vector<uint32_t>{1}) << "the first read after a format";
    EXPECT_EQ(f[0][1], 1 << 16);
    EXPECT_EQ(f[95][1], 191 << 16) << "the second span follows the first";

    // 288 frames of ticks between reads: fine; one tick more restarts both.
    s_Resyncs.clear();
    // 288 * 3125 = 900000 ticks is still within the limit. The next gap is measured from this
    // read, not from the first, so 900001 ticks are what trips it.
    s_Count += 288 * 3125;
    UsbFunc_ReadPlayback(f, 96);
    EXPECT_TRUE(s_Resyncs.empty());
    s_Count += 288 * 3125 + 1;
    UsbFunc_ReadPlayback(f, 96);
    // The extra parentheses stop the comma in the braces from splitting the macro argument.
    EXPECT_EQ(s_Resyncs, (std::vector<uint32_t>{0, 1}));
    // The stall counts once although it made two resync calls.
    EXPECT_EQ(UsbFunc_StreamRestartsForTest(), 1u);

    // A null region is no frames.
    s_Offer = 0;
    f[3][0] = 9;
    EXPECT_EQ(UsbFunc_ReadPlayback(f, 96), 0u);
    EXPECT_EQ(f[3][0], 0);

    // Record: converted into the stack's ring in the record format.
    const UsbSampleFormat s16 = UsbSampleFormat_Make(0, 2, 16, 2);
    // Only the record side becomes 16-bit, so 0x12340000 is stored as 0x1234, low byte first.
    UsbFunc_OnStreamFormat(44100, s24, s16);
    int32_t out[96][2] = {};
    out[0][0] = 0x12340000;
    UsbFunc_WriteRecord(out, 96);
    EXPECT_EQ(s_RecFrames, 96u);
    EXPECT_EQ(s_Rec[0], 0x34);
    EXPECT_EQ(s_Rec[1], 0x12);
    UsbFunc_AudioClose();
}

TEST(UsbFunctionAudio, VolumeAndControlReset)
{
    Reset();
    uint16_t v = 0;
    EXPECT_EQ(UsbFunc_TakeVolume(&v), 0u);
    UsbFunc_OnVolume(0, 0x1234, 0);
    EXPECT_EQ(UsbFunc_TakeVolume(&v), 0u) << "selector 0 is only stored";
    UsbFunc_OnVolume(1, 0xEC00, 0);
    // ASSERT, because v means nothing if no volume was taken. 0xEC00 is 60416, and 60416 - 65536 =
    // -5120.
    ASSERT_EQ(UsbFunc_TakeVolume(&v), 1u);
    EXPECT_EQ(static_cast<int16_t>(v), -5120);
    EXPECT_EQ(UsbFunc_TakeVolume(&v), 0u) << "taken once";
    UsbFunc_RequestVolumeSync();
    ASSERT_EQ(UsbFunc_TakeVolume(&v), 1u);
    // v still held 0xEC00, so 0 shows that the sync delivers a value of its own.
    EXPECT_EQ(v, 0u);
    UsbFunc_OnControlReset();
    // Exactly one entry: the volume calls above did not reach the stack, and the control reset
    // did.
    EXPECT_EQ(s_Volumes, std::vector<int16_t>{0});
    // Positions: none while the timer is stopped.
    UsbFunc_AudioOpen(0);
    EXPECT_EQ(UsbFunc_OnPosition(0), 0u);
    UsbFunc_AudioOpen(1);
    // The first position after opening only records the count; the next 96 * 3125 = 300000 ticks
    // then give 96 frames.
    EXPECT_EQ(UsbFunc_OnPosition(0), 0u);
    s_Count += 96 * 3125;
    EXPECT_EQ(UsbFunc_OnPosition(0), 96u);
    UsbFunc_AudioClose();
}
