// The USB audio bridge's rounds on a window in memory, with the test playing
// the A35 side and the USB function layer.
#include "common/formats/usb_audio_shm.h"
#include "panelfw/Core/MIDDLE/Interface/usb_audio_bridge.h"
#include "panelfw/Core/MIDDLE/Interface/usb_audio_bridge_testing.h"
#include "panelfw/Core/MIDDLE/Interface/usb_func.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

UsbAudioShm s_Window;
uint32_t s_PlayNext;      // sample value of the next playback frame
uint32_t s_PlayOffer = 96;  // frames the USB side delivers per read
uint32_t s_Reads;
uint32_t s_RecordBlocks;
int32_t s_RecordFirst;
uint32_t s_Sleeps;
uint32_t s_VolumeWaiting;
uint16_t s_Volume;
int32_t s_SentVolume;
uint32_t s_VolumeSends;
uint32_t s_Now;

void Sleep(uint32_t ms)
{
    s_Sleeps += ms;
}

int32_t SendVolume(int16_t v)
{
    s_SentVolume = v;
    s_VolumeSends++;
    return 0;
}

}  // namespace

uint32_t UsbFunc_ReadPlayback(int32_t (*dst)[2], uint32_t count)
{
    s_Reads++;
    const uint32_t n = s_PlayOffer < count ? s_PlayOffer : count;
    for (uint32_t i = 0; i < n; i++) {
        dst[i][0] = static_cast<int32_t>(s_PlayNext);
        dst[i][1] = -static_cast<int32_t>(s_PlayNext);
        s_PlayNext++;
    }
    for (uint32_t i = n; i < count; i++)
        dst[i][0] = dst[i][1] = 0x5555;  // the bridge must clear what was not delivered
    return n;
}

void UsbFunc_WriteRecord(const int32_t (*src)[2], uint32_t count)
{
    if (count == 96) {
        s_RecordBlocks++;
        s_RecordFirst = src[0][0];
    }
}

uint32_t UsbFunc_TakeVolume(uint16_t* value)
{
    if (!s_VolumeWaiting)
        return 0;
    s_VolumeWaiting = 0;
    *value = s_Volume;
    return 1;
}

namespace {

uint32_t FillA()
{
    return s_Window.ringA.write - s_Window.ringA.read;
}

void Round()
{
    s_Now += 2;
    UsbAudioBridge_RoundForTest(s_Now);
}

// A fresh window with counters at these values, the bridge started on it.
void Fresh(uint32_t aRead = 0, uint32_t bWrite = 0)
{
    s_PlayNext = 1;
    s_PlayOffer = 96;
    s_Reads = s_RecordBlocks = s_Sleeps = s_VolumeSends = 0;
    s_VolumeWaiting = 0;
    UsbAudioBridge_SetSleepForTest(Sleep);
    UsbAudioBridge_SetVolumeSenderForTest(SendVolume);
    UsbAudioBridge_InitForTest(&s_Window);
    s_Window.ringA.read = s_Window.ringA.write = aRead;
    s_Window.ringB.read = s_Window.ringB.write = bWrite;
}

// Started and seen consuming: the running phase.
void Running(uint32_t aRead = 0, uint32_t bWrite = 0)
{
    Fresh(aRead, bWrite);
    UsbAudioBridge_SetStreams(1, 1);
    UsbAudioBridge_SetEnabled(1);
    Round();  // restart
    Round();  // first sample of the A35's counter
    s_Window.ringA.read += 96;
    Round();
}

}  // namespace

TEST(UsbAudioBridge, WindowStartAndPrefill)
{
    Fresh();
    EXPECT_EQ(s_Window.magic, kUsbAudioShmMagic);
    EXPECT_EQ(s_Window.generation, 1u);
    EXPECT_EQ(s_Window.sampleRate, 48000u);
    EXPECT_EQ(s_Window.channels, 2u);
    EXPECT_EQ(s_Window.ringFrames, 512u);
    EXPECT_EQ(s_Window.streamFlags, 0u);
    Round();
    EXPECT_EQ(UsbAudioBridge_PhaseForTest(), 0u) << "not enabled";
    UsbAudioBridge_SetEnabled(1);
    Round();
    EXPECT_EQ(UsbAudioBridge_PhaseForTest(), 0u) << "no stream mode";
    UsbAudioBridge_SetStreams(1, 0);
    s_Window.ringA.frames[5][0] = 77;
    Round();
    EXPECT_EQ(UsbAudioBridge_PhaseForTest(), 1u);
    EXPECT_EQ(s_Sleeps, 3u);
    EXPECT_EQ(s_Window.streamFlags, kUsbAudioFlagRingA);
    EXPECT_EQ(FillA(), 256u) << "prefilled";
    EXPECT_EQ(s_Window.ringA.frames[5][0], 0);
}

TEST(UsbAudioBridge, LevelsByFill)
{
    // fill before the round -> frames ring A gains (level 0: 96, 1: 0, 2: 192)
    const uint32_t cases[][2] = {{127, 192}, {128, 96}, {384, 96}, {385, 0}, {300, 96}};
    for (const auto& c : cases) {
        Running();
        ASSERT_EQ(UsbAudioBridge_PhaseForTest(), 2u);
        s_Window.ringA.write = s_Window.ringA.read + c[0];
        Round();
        EXPECT_EQ(FillA() - c[0], c[1]) << "fill " << c[0];
    }
    // Playback lands in ring A in order, frames not delivered as silence.
    Running();
    s_Window.ringA.write = s_Window.ringA.read + 200;
    const uint32_t at = s_Window.ringA.write;
    const uint32_t first = s_PlayNext;
    s_PlayOffer = 90;
    Round();
    EXPECT_EQ(s_Window.ringA.frames[at % 512][0], static_cast<int32_t>(first));
    EXPECT_EQ(s_Window.ringA.frames[(at + 89) % 512][1], -static_cast<int32_t>(first + 89));
    EXPECT_EQ(s_Window.ringA.frames[(at + 90) % 512][0], 0);
    EXPECT_EQ(s_Window.ringA.frames[(at + 95) % 512][1], 0);
}

TEST(UsbAudioBridge, EmptyOrBrokenRingIsRefilled)
{
    Running();
    s_Window.ringA.read = s_Window.ringA.write;  // ran dry
    const uint32_t reads = s_Reads;
    Round();
    EXPECT_EQ(FillA(), 256u);
    EXPECT_EQ(s_Reads, reads) << "no transfer that round";
    Round();
    EXPECT_EQ(FillA(), 256u + 96u);
    // Out of step: nothing written, no hang.
    s_Window.ringA.read = s_Window.ringA.write + 10;
    Round();
    EXPECT_EQ(s_Window.ringA.read - s_Window.ringA.write, 10u);
}

TEST(UsbAudioBridge, SyncTimeoutThenEveryTransferDrops)
{
    Fresh();
    UsbAudioBridge_SetStreams(1, 1);
    UsbAudioBridge_SetEnabled(1);
    Round();
    uint32_t rounds = 0;
    while (UsbAudioBridge_PhaseForTest() == 1 && rounds < 1000) {
        Round();
        rounds++;
    }
    EXPECT_EQ(rounds, 500u) << "1000 ms of syncing";
    EXPECT_EQ(FillA(), 256u + 96u) << "prefill and one block";
    for (int i = 0; i < 50; i++)
        Round();
    EXPECT_EQ(FillA(), 256u + 2 * 96u) << "one more block at 352, then ring A is too full: every block dropped";
    EXPECT_EQ(UsbAudioBridge_PhaseForTest(), 2u);
}

TEST(UsbAudioBridge, ATakeBeforeTheFirstSampleEndsTheSync)
{
    // fxcore takes the prefill between the restart and the bridge's next
    // round (at once, as after a new window's generation): still the sync's end.
    Fresh();
    UsbAudioBridge_SetStreams(1, 1);
    UsbAudioBridge_SetEnabled(1);
    Round();  // restart: prefill, flags
    ASSERT_EQ(UsbAudioBridge_PhaseForTest(), 1u);
    s_Window.ringA.read = s_Window.ringA.write;
    Round();
    EXPECT_EQ(UsbAudioBridge_PhaseForTest(), 2u);
}

TEST(UsbAudioBridge, CountersWrapPast32Bits)
{
    Running(0xFFFFFF00u, 0xFFFFFFC0u);
    uint32_t bBlocks = 0;
    for (int i = 0; i < 200; i++) {
        // The A35's engine period: 96 frames read from A, 96 written into B.
        s_Window.ringA.read += 96;
        for (uint32_t k = 0; k < 96; k++)
            s_Window.ringB.frames[(s_Window.ringB.write + k) % 512][0] = static_cast<int32_t>(i);
        s_Window.ringB.write += 96;
        Round();
        ASSERT_GE(FillA(), 128u) << i;
        ASSERT_LE(FillA(), 384u) << i;
        bBlocks++;
    }
    EXPECT_LT(s_Window.ringA.read, 0x10000u) << "wrapped";
    EXPECT_EQ(s_RecordBlocks, bBlocks);
    EXPECT_EQ(s_RecordFirst, 199);
    EXPECT_EQ(UsbAudioBridge_ConsumedFramesForTest(), 201u * 96u) << "with the block seen while syncing";
}

TEST(UsbAudioBridge, RecordNeedsAWholeBlock)
{
    Running();
    s_Window.ringA.read = s_Window.ringA.write - 256;
    const uint32_t blocks = s_RecordBlocks;
    s_Window.ringB.write = s_Window.ringB.read + 95;
    Round();
    EXPECT_EQ(s_RecordBlocks, blocks);
    s_Window.ringB.write += 1;
    s_Window.ringB.frames[s_Window.ringB.read % 512][0] = 4242;
    Round();
    EXPECT_EQ(s_RecordBlocks, blocks + 1);
    EXPECT_EQ(s_RecordFirst, 4242);
    EXPECT_EQ(s_Window.ringB.write - s_Window.ringB.read, 0u);
}

TEST(UsbAudioBridge, StopsPausesAndVolume)
{
    Running();
    EXPECT_EQ(s_Window.streamFlags, 3u);
    UsbAudioBridge_SetStreams(0, 0);
    EXPECT_EQ(s_Window.streamFlags, 0u) << "at once";
    Round();
    EXPECT_EQ(UsbAudioBridge_PhaseForTest(), 0u);
    // A disabled stream clears the flags within one round.
    Running();
    UsbAudioBridge_SetEnabled(0);
    Round();
    EXPECT_EQ(s_Window.streamFlags, 0u);
    // The next start resets the rings without moving the A35's counters.
    s_Window.ringA.read += 7;
    s_Window.ringB.write += 50;
    const uint32_t aRead = s_Window.ringA.read, bWrite = s_Window.ringB.write;
    UsbAudioBridge_SetEnabled(1);
    Round();
    EXPECT_EQ(s_Window.ringA.read, aRead);
    EXPECT_EQ(s_Window.ringB.write, bWrite);
    EXPECT_EQ(s_Window.ringB.read, bWrite);
    EXPECT_EQ(FillA(), 256u);
    // Paused: no block moves.
    Running();
    UsbAudioBridge_SetPaused(1);
    const uint32_t reads = s_Reads;
    s_Window.ringA.write = s_Window.ringA.read + 200;
    Round();
    EXPECT_EQ(s_Reads, reads);
    EXPECT_EQ(FillA(), 200u);
    UsbAudioBridge_SetPaused(0);
    // The host volume, sign-extended.
    s_Volume = 0xEC00;  // -20 dB
    s_VolumeWaiting = 1;
    Round();
    EXPECT_EQ(s_VolumeSends, 1u);
    EXPECT_EQ(s_SentVolume, -5120);
    Round();
    EXPECT_EQ(s_VolumeSends, 1u);
}
