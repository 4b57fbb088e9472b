// Capture mode: the audio thread's period and the playback control.
#include "fxcore/models/capture/capture.h"

#include "fxcore/models/capture/cap_sig.h"
#include "fxcore/models/capture/capture_state.h"
#include "fxcore/models/capture/capture_testing.h"
#include "fxcore/core/audio/engine/audio_hooks.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/feeds/dc_block.h"
#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/core/audio/io/usb_audio_bridge.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unistd.h>

// Runs capture mode's audio period and starts, fades and stops its playback. While the mode is
// active, each period sends the test signal out through a faded gain and turns the return input
// into main output, peak value and, during a take, recorded samples. The control side fills in
// mode, length and positions and stores the state last, which hands them to the audio thread; that
// thread goes idle by itself when a take ends. A stop waits on the period counter, so its caller
// can then change the sample buffers.
CaptureState g_CaptureState;
std::atomic<int16_t*> g_CaptureRecordArea{nullptr};

namespace {

CaptureState& s_Cap = g_CaptureState;
std::atomic<uint32_t> s_Active{0};

alignas(16) float s_Return[kEngineBlock];
alignas(16) float s_Signal[kEngineBlock];
alignas(16) int32_t s_UsbScratch[2 * kEngineBlock];
DcBlockState s_ReturnDc;
std::atomic<CaptureReturnHook> s_ReturnHook{nullptr};

// A direct write of a ramped gain (only while it is not heard): a ramp still
// under way is overridden too.
void SetNow(float* gain, float value)
{
    SharedWord_Store(gain, value);
    Smooth_OverrideFloat(gain, value);
}

}  // namespace

// The period counter keeps running, since waiters only compare differences of it. The send gain is
// a plain float, so Capture_Enter calls this before it activates the mode.
void Capture_ResetState(void)
{
    s_Cap.state.store(kCaptureIdle, std::memory_order_release);
    s_Cap.mode.store(0);
    s_Cap.sendGain = std::bit_cast<float>(0x3E986184u);
    SetNow(&s_Cap.fade, 0.0f);
    s_Cap.playPos.store(0);
    s_Cap.length.store(0);
    SetNow(&s_Cap.levelGain, 1.0f);
    s_Cap.recPos.store(0);
    s_Cap.peak.store(0.0f);
    s_Cap.done.store(0);
    s_ReturnDc = DcBlockState{};
}

// --- audio thread ------------------------------------------------------------------------

uint32_t Capture_IsActive(void)
{
    return s_Active.load(std::memory_order_acquire);
}

void Capture_SetActive(uint32_t on)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    s_Active.store(on != 0, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void Capture_ProcessBlock(void)
{
    // This acquire pairs with the release store in Capture_StartPlay, so the relaxed loads below
    // see the mode, length and positions of that start.
    const uint32_t st = s_Cap.state.load(std::memory_order_acquire);
    uint32_t play = s_Cap.playPos.load(std::memory_order_relaxed);
    const uint32_t length = s_Cap.length.load(std::memory_order_relaxed);
    uint32_t rec = s_Cap.recPos.load(std::memory_order_relaxed);
    const uint32_t mode = s_Cap.mode.load(std::memory_order_relaxed);
    int16_t* area = g_CaptureRecordArea.load(std::memory_order_relaxed);
    const bool recording = st == kCaptureRecording && area;
    const bool looping = st == kCaptureLooping && length != 0;

    Smooth_FloatProcess();
    Smooth_IntProcess();
    AudioProcess_Hook();
    Engine_InputFilter(1);
    Engine_S32ToFloat(g_InPair2[0], s_Return);
    DcBlock(s_Return, &s_ReturnDc);
    if (CaptureReturnHook hook = s_ReturnHook.load(std::memory_order_relaxed))
        hook(s_Return);
    const float* master = Engine_GetMasterGainPtr();

    // A loop can wrap inside a block, so it is filled in pieces: with length 100 and play 64, 36
    // samples come from position 64 and 28 from position 0, and the next block starts at 28.
    if (looping) {
        uint32_t filled = 0, pos = play % length;
        while (filled < kEngineBlock) {
            const uint32_t n = std::min(kEngineBlock - filled, length - pos);
            CapSig_Read(mode, pos, s_Signal + filled, n);
            filled += n;
            pos = pos + n >= length ? 0 : pos + n;
        }
    } else if (st == kCaptureIdle) {
        std::memset(s_Signal, 0, sizeof s_Signal);
    } else {
        CapSig_Read(mode, play, s_Signal, kEngineBlock);
    }

    float blockPeak = 0.0f;
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        Smooth_FloatTick(n);
        // The level gain is applied before the recording and the meter, the master gain after
        // them, so the master volume never changes a take.
        const float x = SharedWord_Load(&s_Cap.levelGain) * s_Return[n];
        blockPeak = std::max(blockPeak, std::fabs(x));
        if (recording && rec + n < kCaptureMaxRecord) {
            const float v = std::nearbyint(x * 32767.0f);
            area[rec + n] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
        }
        const float out = SharedWord_Load(master) * x;
        g_MainBuf[n] = out;
        g_MainBuf[kEngineBlock + n] = out;
        g_Out2Float[n] = (s_Cap.sendGain * SharedWord_Load(&s_Cap.fade)) * s_Signal[n];
    }

    if (looping) {
        s_Cap.playPos.store(static_cast<uint32_t>((static_cast<uint64_t>(play) + kEngineBlock) % length),
                            std::memory_order_relaxed);
    } else if (st == kCaptureLooping || st == kCaptureRecording) {
        play = play + kEngineBlock < length ? play + kEngineBlock : length;
        s_Cap.playPos.store(play, std::memory_order_relaxed);
        uint32_t expected = st;
        if (recording) {
            // The last block of a take is usually partial: with length 1000, the block at 960 ends
            // at 1024, so the position is set to 1000 and the surplus samples are not counted.
            if (rec + kEngineBlock < length && rec + kEngineBlock <= kCaptureMaxRecord - 1) {
                s_Cap.recPos.store(rec + kEngineBlock, std::memory_order_relaxed);
            } else {
                s_Cap.recPos.store(std::min(length, kCaptureMaxRecord), std::memory_order_release);
                // The exchange fails if Capture_StopPlay has already set idle, so a take stopped
                // by then is not reported as done.
                if (s_Cap.state.compare_exchange_strong(expected, kCaptureIdle, std::memory_order_acq_rel))
                    s_Cap.done.store(1, std::memory_order_release);
            }
        } else if (play >= length) {
            s_Cap.state.compare_exchange_strong(expected, kCaptureIdle, std::memory_order_acq_rel);
        }
    }

    float stored = s_Cap.peak.load(std::memory_order_relaxed);
    while (blockPeak > stored && !s_Cap.peak.compare_exchange_weak(stored, blockPeak, std::memory_order_relaxed)) {
    }

    Engine_MainOutput(0);
    Engine_MainOutput(1);
    Engine_Output2Gain();
    UsbAudioBridge_Read(s_UsbScratch, kEngineBlock);
    Engine_InvertOutputs();
    Handoff_Service32();
    Handoff_Service64();
    s_Cap.periods.fetch_add(1, std::memory_order_release);
}

// --- levels and playback ------------------------------------------------------------------

float Capture_GetLevelGain(uint32_t level)
{
    const uint32_t v = std::min(level, 100u);
    // Each step away from 50 is 0.6 dB, and 0.115129255 is ln(10)/20: level 60 gives 6 dB,
    // exp(0.69), a gain of about 2.0, and level 40 gives about 0.5.
    const float d = std::fabs(static_cast<float>(v) - 50.0f) * 0.59999996f * 0.115129255f;
    return std::exp(v >= 50 ? d : -d);
}

void Capture_SetLevel(uint32_t level)
{
    Smooth_FloatTime(&s_Cap.levelGain, Capture_GetLevelGain(level), 768.0f, 0);
}

// Returns after n more finished periods or after about 50 ms, so it does not hang when no capture
// period runs. The unsigned difference stays right when the counter wraps.
void Capture_WaitPeriods(uint32_t n)
{
    if (n == 0)
        return;
    const uint32_t start = s_Cap.periods.load(std::memory_order_acquire);
    for (int i = 0; i < 50; ++i) {
        if (s_Cap.periods.load(std::memory_order_acquire) - start >= n)
            return;
        usleep(1000);
    }
}

void Capture_StartPlay(uint32_t mode, uint32_t record)
{
    if (s_Cap.state.load(std::memory_order_acquire) != kCaptureIdle)
        return;
    CapSig_Prepare(mode);
    s_Cap.mode.store(mode, std::memory_order_relaxed);
    s_Cap.playPos.store(0, std::memory_order_relaxed);
    s_Cap.length.store(CapSig_Length(mode), std::memory_order_relaxed);
    s_Cap.recPos.store(0, std::memory_order_relaxed);
    s_Cap.done.store(0, std::memory_order_relaxed);
    if (!record) {
        SetNow(&s_Cap.fade, 0.0f);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        s_Cap.state.store(kCaptureLooping, std::memory_order_release);
        Smooth_FloatTime(&s_Cap.fade, 1.0f, 240.0f, 0);
    } else {
        // A take starts at full gain, because a fade-in would alter the first recorded samples.
        SetNow(&s_Cap.fade, 1.0f);
        s_Cap.state.store(kCaptureRecording, std::memory_order_release);
    }
}

void Capture_StopPlay(void)
{
    if (s_Cap.state.load(std::memory_order_acquire) != kCaptureIdle) {
        // The fade is requested while the state is still active, because an idle block sends zeros
        // whatever the fade is.
        Smooth_FloatTime(&s_Cap.fade, 0.0f, 432.0f, 1);
        s_Cap.state.store(kCaptureIdle, std::memory_order_release);
    }
    // Two periods are needed: the first may have loaded the old state before the store, the second
    // has seen idle. It also runs when already idle, since a last block may still be finishing.
    Capture_WaitPeriods(2);
    SetNow(&s_Cap.fade, 0.0f);
}


void Capture_SetReturnHook(CaptureReturnHook hook)
{
    s_ReturnHook.store(hook);
}

namespace {
// The audio period runs the capture through its hook.
[[maybe_unused]] const bool s_Hooked = (AudioHooks_SetCapture(Capture_IsActive, Capture_ProcessBlock), true);
}  // namespace
