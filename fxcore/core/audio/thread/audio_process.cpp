// The audio thread and its period loop.
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/audio_hooks.h"

#include "fxcore/core/audio/io/alsa.h"
#include "fxcore/core/audio/feeds/bt_feed.h"
#include "fxcore/core/audio/thread/ble_fifo.h"
#include "fxcore/core/audio/io/codec.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/audio/engine/master_eq.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/audio/dsp/pitch_detect.h"
#include "fxcore/core/base/port.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/core/audio/feeds/usb_play.h"
#include "fxcore/core/audio/feeds/usb_rec.h"
#include "fxcore/core/audio/io/usb_audio_bridge.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

// Runs the audio loop: wait for capture 0, read both captures, process one period of 64 frames,
// write both playbacks. AudioProcess_Thread opens and closes the streams and the USB bridge
// itself. Other threads reach it through atomics: g_AudioRun ends the loop and s_Resync turns on
// the backlog trimming. AudioProcess_Stop only signals the end; joining the thread is left to the
// caller.
std::atomic<uint32_t> g_AudioRun{1};

namespace {

// Never cleared once set, so BacklogGuard then runs before every wait.
std::atomic<uint32_t> s_Resync{0};
// Counts completed periods in frames and wraps after 2^32, about 24.9 hours at 48 kHz.
std::atomic<uint32_t> s_FrameCount{0};

void SleepOnePeriod(void)
{
    // 64 frames at 48 kHz last 1,333,333 ns.
    struct timespec ts = {0, 1333333};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

// At most one period of capture backlog survives a stall.
void BacklogGuard(void)
{
    snd_pcm_t* cap0 = g_AlsaStreams[kAlsaCapture0].pcm;
    snd_pcm_t* play0 = g_AlsaStreams[kAlsaPlayback0].pcm;
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(cap0);
    snd_pcm_avail_update(play0);
    // With 200 frames waiting, n = 136 and 64 remain. All four streams move by the same count,
    // which keeps capture and playback at their distance. A negative avail is an error and falls
    // through to the wait in the loop.
    if (avail > 128) {
        const snd_pcm_uframes_t n = static_cast<snd_pcm_uframes_t>(avail - 64);
        snd_pcm_forward(cap0, n);
        snd_pcm_forward(g_AlsaStreams[kAlsaCapture1].pcm, n);
        snd_pcm_forward(play0, n);
        snd_pcm_forward(g_AlsaStreams[kAlsaPlayback1].pcm, n);
        snd_pcm_avail_update(cap0);
        snd_pcm_avail_update(play0);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// A short or failed read turns the whole period into silence, so no partial or stale frames reach
// the stages.
void ReadPair(uint32_t row, int32_t* xfer)
{
    if (snd_pcm_readi(g_AlsaStreams[row].pcm, xfer, 64) != 64)
        std::memset(xfer, 0, sizeof g_AlsaXfer[0]);
}

// Runs the units in the order Routing gives for this period, pointing the host API at each unit's
// own buffer before its call. The process pointer is loaded anew each time, so a replaced one
// takes effect at the next call.
void RunChain(void)
{
    FxHostApi* api = FxHostApi_Get();
    Routing_BeginPeriod();
    for (uint32_t i = 0; i < kFxUnitCount; ++i) {
        const uint32_t u = Routing_PeriodUnit(i);
        FxHostApi_SetBuffer(Routing_UnitBuffer(u));
        g_FxProcess[u].load(std::memory_order_acquire)(FxUnitCtx_Get(u), api);
    }
    // Without this the API would keep pointing at the last unit's buffer.
    FxHostApi_SetBuffer(g_MainBuf);
}

}  // namespace

void AudioProcess_Hook(void) {}

void AudioProcess_RunPeriod(void)
{
    // Frame n sits at 2n (left) and 2n + 1 (right): frame 1 comes from elements 2 and 3.
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        g_IoPair1[0][n] = g_AlsaXfer[0][2 * n];
        g_IoPair1[1][n] = g_AlsaXfer[0][2 * n + 1];
        g_InPair2[0][n] = g_AlsaXfer[1][2 * n];
        g_InPair2[1][n] = g_AlsaXfer[1][2 * n + 1];
    }
    // Placed ahead of the branch so the Bluetooth queue is drained in capture mode too.
    BleFifo_Consume();
    if (AudioHooks_CaptureActive()) {
        AudioHooks_CaptureBlock();
    } else {
        Smooth_FloatProcess();
        Smooth_IntProcess();
        AudioProcess_Hook();
        Engine_InputFilter(0);
        Engine_S32ToFloat(g_IoPair1[0], g_MainBuf);
        Engine_InputDistribute();
        Engine_SecondInput();
        PitchDetect_Process();
        EngineGains_ApplyInputStage();
        AudioHooks_RhyLp(0);
        // Output 2 carries only what a unit writes this period.
        Engine_ClearOutput2();
        RunChain();
        Routing_Merge();
        EngineGains_ApplyOutputMix();
        MasterEq_Process();
        Engine_RemoveHeadroom();
        AudioHooks_RhyLp(1);
        BtFeed_Convert();
        // Runs after the Bluetooth conversion, whose feed it records, and before the master gain,
        // which must not affect the recording.
        UsbRec_Process();
        UsbPlay_Mix();
        BtFeed_Mix();
        Engine_MasterGainStage();
        Engine_MainOutput(0);
        Engine_Output2Gain();
        Engine_InvertOutputs();
        Handoff_Service32();
        Handoff_Service64();
    }
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        g_AlsaXfer[0][2 * n] = g_IoPair1[0][n];
        g_AlsaXfer[0][2 * n + 1] = g_IoPair1[1][n];
        // Output 2 is mono: it goes out on the left channel, with the right one held at zero.
        g_AlsaXfer[1][2 * n] = g_Out2Block[n];
        g_AlsaXfer[1][2 * n + 1] = 0;
    }
}

void* AudioProcess_Thread(void*)
{
    if (Alsa_OpenAll() != 0)
        return nullptr;
    // The result can be ignored, since without a mapped block reads give zeros and writes do
    // nothing.
    UsbAudioBridge_Open();

    bool consuming = false;
    uint32_t recoveries = 0;  // recoveries since the last completed period
    while (g_AudioRun.load(std::memory_order_relaxed)) {
        if (s_Resync.load(std::memory_order_relaxed))
            BacklogGuard();
        snd_pcm_t* cap0 = g_AlsaStreams[kAlsaCapture0].pcm;
        // A time-out returns 0 and is not treated as broken; the blocking read below then does the
        // waiting.
        bool broken = snd_pcm_wait(cap0, 100) < 0;
        if (!broken)
            broken = snd_pcm_avail_update(cap0) < 0;
        if (broken) {
            // Checked again so that a stream failing during shutdown is not restarted.
            if (!g_AudioRun.load(std::memory_order_relaxed))
                break;
            // A stream that stays broken must not keep this thread busy.
            if (Alsa_Recover() != 0 || ++recoveries > 1)
                SleepOnePeriod();
            // The first successful recovery retries at once; a failed one, or a second in a row,
            // has slept one period first.
            continue;
        }
        ReadPair(kAlsaCapture0, g_AlsaXfer[0]);
        ReadPair(kAlsaCapture1, g_AlsaXfer[1]);
        AudioProcess_RunPeriod();
        snd_pcm_writei(g_AlsaStreams[kAlsaPlayback0].pcm, g_AlsaXfer[0], 64);
        snd_pcm_writei(g_AlsaStreams[kAlsaPlayback1].pcm, g_AlsaXfer[1], 64);
        s_FrameCount.fetch_add(64, std::memory_order_relaxed);
        recoveries = 0;
        if (!consuming) {
            // Announced once, after the first period has been written, and withdrawn when the loop
            // ends.
            Handoff_SetConsumer(1);
            consuming = true;
        }
    }
    Handoff_SetConsumer(0);

    std::printf("[AudioProcess] Shutting down audio thread...\n");
    Alsa_CloseAll();
    UsbAudioBridge_Close();
    std::printf("[AudioProcess] Audio thread gracefully exited.\n");
    return nullptr;
}

// The order keeps the loop running through the fade: 13 ms for it, then the mute line, 30 ms more,
// the codecs, and only then the run flags of both audio threads.
void AudioProcess_Stop(void)
{
    Output_FadeOut();
    usleep(13000);
    Port_Set(1, 0);
    usleep(30000);
    Codec_PowerDown();
    g_AudioRun.store(0);
    g_BleFifoRun.store(0);
}

void AudioProcess_RequestResync(void)
{
    s_Resync.store(1);
}

uint32_t AudioProcess_GetFrameCount(void)
{
    return s_FrameCount.load(std::memory_order_relaxed);
}
