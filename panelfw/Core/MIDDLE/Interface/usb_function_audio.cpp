/*
 * Carries audio frames between the bridge's buffers and the USB stack's rings, using state in s_A
 * that the stack's hooks keep up to date. The format hook selects converters, restarts the clock
 * and enables the bridge, whose reads and writes then convert the ring regions they acquire. The
 * timer count tells the stack how many frames have elapsed and shows a read that comes too late. A
 * host volume waits as one pending value until it is taken. Before UsbFunc_AudioOpen, reads give
 * silence and writes do nothing.
 */
#include "panelfw/Core/MIDDLE/Interface/usb_function_audio.h"

#include "panelfw/Core/MIDDLE/Interface/usb_audio_bridge.h"
#include "panelfw/Core/MIDDLE/Interface/usb_func.h"
#include "panelfw/Core/MIDDLE/Interface/usb_func_convert.h"
#include "panelfw/Core/MIDDLE/Interface/usb_function_audio_testing.h"
#include "panelfw/Core/log.h"
#include "panelfw/usb/usb_dev.h"
#include "platform/freertos/freertos.h"
#include "platform/stm32hal/stm32hal.h"

namespace {

constexpr uint32_t kPositions = 4;

struct Audio {
    uint32_t sampleRate;
    UsbSampleFormat playFormat, recFormat;
    UsbFuncConvert recConvert, playConvert;
    uint8_t opened;
    uint8_t timerRunning;
    uint64_t ticksPerFrame;
    UsbFuncPosition position[kPositions];
    uint32_t lastReadCount;
    uint64_t stallLimit;
    uint8_t readTimingValid;
    uint16_t pendingVolume;
    uint8_t volumePending;
    uint8_t firstReadPending = 1;
    int16_t volumeWord[2] = {static_cast<int16_t>(0x8000), static_cast<int16_t>(0x8000)};
    uint32_t streamRestarts;
};

Audio s_A;
// Used only to read the counter; usb_function.cpp starts and stops the timer through its own
// handle.
TIM_HandleTypeDef s_Tim3 = {TIM3, {}, nullptr, 0};

uint32_t Tim3Count()
{
    return __HAL_TIM_GET_COUNTER(&s_Tim3);
}

uint32_t (*s_Count)(void) = Tim3Count;

void ResetClock(uint64_t ticksPerFrame)
{
    s_A.ticksPerFrame = ticksPerFrame;
    // At 48000 Hz this is 288 x 3125 = 900,000 ticks, or 6 ms, held in 16.16.
    s_A.stallLimit = kUsbFuncStallFrames * ticksPerFrame;
    // Old remainders were measured against the previous frame length, so each position starts
    // afresh and its next query returns 0.
    for (auto& p : s_A.position)
        p = UsbFuncPosition{};
    s_A.readTimingValid = 0;
}

// Converts the ring's spans from (playback) or to (record, toUsb) the
// frames; the frames converted.
uint32_t ConvertSpans(int32_t (*dst)[2], const UsbRingRegions& r, UsbFuncConvert convert, bool toUsb,
                      const int32_t (*src)[2])
{
    // A region that wraps at the ring's end comes as two spans. With 60 frames before the end and
    // 36 after, the second span continues at frame 60 and the result is 96.
    uint32_t done = 0;
    const struct {
        uint8_t* at;
        uint32_t frames;
    } spans[2] = {{r.address1, r.frames1}, {r.address2, r.frames2}};
    for (const auto& s : spans) {
        if (!s.at || s.frames == 0)
            break;
        if (toUsb)
            convert(s.at, src[done], s.frames, 2);
        else
            convert(dst[done], s.at, s.frames, 2);
        done += s.frames;
    }
    return done;
}

}  // namespace

void UsbFunc_AudioOpen(uint32_t timerRunning)
{
    s_A.timerRunning = timerRunning ? 1 : 0;
    s_A.sampleRate = 48000;
    s_A.recConvert = UsbFunc_Convert32To24;
    s_A.playConvert = UsbFunc_Convert24To32;
    s_A.playFormat = s_A.recFormat = UsbSampleFormat_Make(0, 2, 24, 3);
    ResetClock(UsbFunc_TicksPerFrame(48000));
    s_A.opened = 1;
}

void UsbFunc_AudioClose(void)
{
    s_A.opened = 0;
    s_A.timerRunning = 0;
    UsbAudioBridge_SetEnabled(0);
}

void UsbFunc_OnAudioStop(uint8_t)
{
    UsbAudioBridge_SetEnabled(0);
}

void UsbFunc_OnStreamFormat(uint32_t rate, UsbSampleFormat playback, UsbSampleFormat record)
{
    // Converters and clock change together, and the bridge is enabled only after the whole set is
    // in place.
    taskENTER_CRITICAL();
    s_A.recConvert = UsbFunc_RecordConvertFor(record);
    s_A.playConvert = UsbFunc_PlayConvertFor(playback);
    s_A.sampleRate = rate;
    s_A.playFormat = playback;
    s_A.recFormat = record;
    if (s_A.timerRunning)
        ResetClock(UsbFunc_TicksPerFrame(rate));
    s_A.firstReadPending = 1;
    taskEXIT_CRITICAL();
    UsbAudioBridge_SetEnabled(1);
}

uint32_t UsbFunc_OnPosition(uint32_t index)
{
    // Without the timer no elapsed time can be given. Each index has its own position, so one
    // stream's query does not use up another's frames.
    if (!s_A.timerRunning || index >= kPositions)
        return 0;
    taskENTER_CRITICAL();
    const uint32_t frames = UsbFunc_PositionAdvance(&s_A.position[index], s_Count(), s_A.ticksPerFrame);
    taskEXIT_CRITICAL();
    return frames;
}

void UsbFunc_OnVolume(uint8_t selector, uint16_t volume, uint32_t)
{
    if (selector == 0) {
        s_A.volumeWord[0] = static_cast<int16_t>(volume);
        return;
    }
    // Value and flag are set together. A newer volume replaces one not yet taken, so only the
    // latest reaches the bridge.
    taskENTER_CRITICAL();
    s_A.volumeWord[1] = static_cast<int16_t>(volume);
    s_A.pendingVolume = volume;
    s_A.volumePending = 1;
    taskEXIT_CRITICAL();
}

void UsbFunc_OnControlReset(void)
{
    UsbDev_SetPlaybackVolume(0);
}

void UsbFunc_RequestVolumeSync(void)
{
    taskENTER_CRITICAL();
    s_A.pendingVolume = 0;
    s_A.volumePending = 1;
    taskEXIT_CRITICAL();
}

uint32_t UsbFunc_TakeVolume(uint16_t* value)
{
    taskENTER_CRITICAL();
    const uint32_t had = s_A.volumePending;
    if (had) {
        *value = s_A.pendingVolume;
        s_A.volumePending = 0;
    }
    taskEXIT_CRITICAL();
    return had;
}

uint32_t UsbFunc_ReadPlayback(int32_t (*dst)[2], uint32_t count)
{
    // Fills the whole request with silence but reports 0 frames, so that the caller can tell it
    // from real playback.
    auto zeros = [&]() {
        for (uint32_t i = 0; i < count; i++)
            dst[i][0] = dst[i][1] = 0;
        return 0u;
    };
    if (!s_A.opened)
        return zeros();
    // Done once after each format change, at the first read and not in the hook itself.
    if (s_A.firstReadPending) {
        s_A.firstReadPending = 0;
        UsbDev_StreamResync(1, 0);
    }
    if (s_A.timerRunning) {
        const uint32_t now = s_Count();
        // 1,000,000 ticks between reads at 48000 Hz are 320 frames, above the limit of 288, so
        // both streams are resynchronised and about 6666 us is logged. The first read after a
        // clock reset has no earlier time to compare with.
        if (s_A.readTimingValid &&
            (static_cast<uint64_t>(now - s_A.lastReadCount) << 16) > s_A.stallLimit) {
            s_A.streamRestarts++;
            Log_Print(0, "[USB] playback read %lu us late: streams restarted",
                      static_cast<unsigned long>((static_cast<uint64_t>(now - s_A.lastReadCount) << 16) /
                                                 (s_A.ticksPerFrame ? s_A.ticksPerFrame : 1) * 1000000 /
                                                 (s_A.sampleRate ? s_A.sampleRate : 48000)));
            UsbDev_StreamResync(0, 0);
            UsbDev_StreamResync(1, 0);
        }
        s_A.lastReadCount = now;
        s_A.readTimingValid = 1;
    }
    UsbRingRegions r = {};
    UsbDev_PlaybackAcquire(&r, count);
    const uint32_t n = r.address1 ? ConvertSpans(dst, r, s_A.playConvert, false, nullptr) : 0;
    // Each acquire is paired with a release, even when no region was returned.
    UsbDev_PlaybackRelease();
    if (n == 0)
        return zeros();
    return n;
}

void UsbFunc_WriteRecord(const int32_t (*src)[2], uint32_t count)
{
    if (!s_A.opened)
        return;
    UsbRingRegions r = {};
    UsbDev_RecordAcquire(&r, count);
    // If the ring offers fewer than count frames, the rest of src is not written.
    if (r.address1)
        ConvertSpans(nullptr, r, s_A.recConvert, true, src);
    UsbDev_RecordRelease();
}

void UsbFunc_SetCounterForTest(uint32_t (*count)(void))
{
    // Null restores the hardware counter.
    s_Count = count ? count : Tim3Count;
}

uint32_t UsbFunc_StreamRestartsForTest(void)
{
    return s_A.streamRestarts;
}
