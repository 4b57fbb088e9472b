// The audio thread's period allocates nothing, takes no lock and makes no
// system call outside the ALSA calls. This program replaces the allocator,
// the mutex and the usual system-call wrappers with counting versions that
// count only on a thread that is armed.
#include "support/fxcore/audio_check.h"
#include "rt_check.h"
#include "support/board_fixture.h"
#include "support/timed_run.h"

#include "fxcore/core/audio/io/alsa.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/thread/ble_fifo.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/core/audio/io/usb_audio_bridge.h"
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "platform/sim/usb_peer/usb_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

TEST(AudioRtCheck, PeriodBodyAllocatesLocksAndCallsNothing)
{
    Engine_Reset();
    FxHostTable_Fill();
    EngineGains_Init();
    *Engine_GetOutputGainPtr(0) = INT32_MAX;
    // Ramps running through the period, as after a parameter change.
    Smooth_Enable();
    Smooth_FloatTime(&g_EngineGains[kGainPatch], 0.5f, 768.0f, 0);
    Smooth_IntTime(Engine_GetOutputGainPtr(1), INT32_MAX, 240, 0);
    for (int n = 0; n < 128; ++n)
        g_AlsaXfer[0][n] = (n * 7919) << 16;
    rt_check::Reset();
    rt_check::SetArmed(true);
    for (int p = 0; p < 200; ++p)
        AudioProcess_RunPeriod();
    rt_check::SetArmed(false);
    Smooth_Disable();
    EXPECT_EQ(rt_check::Allocs(), 0);
    EXPECT_EQ(rt_check::Locks(), 0);
    EXPECT_EQ(rt_check::Calls(), 0);
    // The counters see what they are to see.
    rt_check::SetArmed(true);
    void* volatile p = malloc(16);  // volatile: the pair is not optimised away
    free(p);
    rt_check::SetArmed(false);
    EXPECT_EQ(rt_check::Allocs(), 2);
}

std::atomic<int> s_Periods{0};
std::atomic<bool> s_ArmAudio{false};

// A unit in the chain: arms the audio thread while the test wants it.
void ArmingUnit(FxUnitCtx*, FxHostApi*)
{
    const bool armed = s_ArmAudio.load(std::memory_order_relaxed);
    rt_check::SetArmed(armed);
    if (armed)
        s_Periods.fetch_add(1, std::memory_order_relaxed);
}

// The engine with the arming unit in the chain, ready for the audio thread.
void PrepareArmedEngine()
{
    Engine_Reset();
    FxHostTable_Fill();
    EngineGains_Init();
    Engine_SetUnitProcess(3, ArmingUnit);
    g_AudioRun.store(1);
}

struct ArmedCounts {
    int allocs = 0, locks = 0, periods = 0;
};

// With the audio thread running: armed for 300 ms while the output fades in.
ArmedCounts RunArmed()
{
    rt_check::Reset();
    s_Periods.store(0);
    s_ArmAudio.store(true);
    Output_FadeIn();  // ramps and a hand-off while armed
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s_ArmAudio.store(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return {rt_check::Allocs(), rt_check::Locks(), s_Periods.load()};
}

void StopAudio(pthread_t audio)
{
    AudioProcess_Stop();
    pthread_join(audio, nullptr);
    Engine_SetDirectWrites();
    Smooth_Disable();
}

TEST(AudioRtCheck, RunningLoopAllocatesAndLocksNothing)
{
    // ALSA's own handle lock off: what is counted is the engine's and the card's.
    setenv("LIBASOUND_THREAD_SAFE", "0", 1);
    TestBoard board("--codec-plugin " + std::string(FX_CODEC_PLUGIN));
    setenv("FX_SIM_INPUT", "", 1);
    unsetenv("FX_SIM_OUTPUT");
    ArmedCounts counts;
    // A run in which this computer did not keep the thread in time recovers
    // the streams (the card's own locks): it is made again (timed_run's rule).
    const std::string late = timed_run::KeepTime([&](timed_run::Attempt& a) {
        PrepareArmedEngine();
        testing::internal::CaptureStderr();
        pthread_t audio;
        ASSERT_TRUE(audio_model::StartFifoThread(&audio, AudioProcess_Thread));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Engine_ClearDirectWrites();
        Smooth_Enable();
        counts = RunArmed();
        StopAudio(audio);
        a.Codec(testing::internal::GetCapturedStderr());
    });
    unsetenv("FX_SIM_INPUT");
    FX_SKIP_IF_LATE(late);
    EXPECT_GT(counts.periods, 100);
    EXPECT_EQ(counts.allocs, 0);
    EXPECT_EQ(counts.locks, 0);
}

// Both feeds active: the Bluetooth FIFO holding blocks (then running
// empty), ring A with USB playback (then dry), ring B taking the record
// signal (then full).
TEST(AudioRtCheck, PeriodBodyWithBothFeedsAllocatesLocksAndCallsNothing)
{
    TestBoard board;
    UsbPeer peer;
    ASSERT_EQ(UsbPeer_Map(&peer), 0);
    UsbPeer_Init(&peer);
    UsbPeer_SetFlags(&peer, kUsbAudioFlagRingA | kUsbAudioFlagRingB);
    ASSERT_EQ(UsbAudioBridge_Open(), 0);
    Engine_Reset();
    FxHostTable_Fill();
    EngineGains_Init();
    *Engine_GetOutputGainPtr(0) = INT32_MAX;
    BleFifo_ResetProducer();
    BleFifo_Consume();
    int32_t frames[2 * 512];
    for (int i = 0; i < 2 * 512; ++i)
        frames[i] = (i * 7919) << 16;
    for (int b = 0; b < 100; ++b)
        BleFifo_Push(frames);
    UsbAudioBridge_Read(frames, 0);  // the generation is seen
    ASSERT_EQ(UsbPeer_WritePlay(&peer, frames, 512), 512u);
    rt_check::Reset();
    rt_check::SetArmed(true);
    for (int p = 0; p < 200; ++p)
        AudioProcess_RunPeriod();
    rt_check::SetArmed(false);
    EXPECT_EQ(rt_check::Allocs(), 0);
    EXPECT_EQ(rt_check::Locks(), 0);
    EXPECT_EQ(rt_check::Calls(), 0);
    BleFifoState st;
    BleFifo_GetState(&st);
    EXPECT_EQ(st.write, st.read);  // every block was taken
    EXPECT_EQ(UsbPeer_FillA(&peer), 0u);
    EXPECT_EQ(peer.shm->ringB.write - peer.shm->ringB.read, 512u);
    UsbAudioBridge_Close();
    UsbPeer_Unmap(&peer);
}

TEST(AudioRtCheck, RunningLoopWithBothFeedsAllocatesAndLocksNothing)
{
    setenv("LIBASOUND_THREAD_SAFE", "0", 1);
    TestBoard board("--codec-plugin " + std::string(FX_CODEC_PLUGIN));
    setenv("FX_SIM_INPUT", "", 1);
    unsetenv("FX_SIM_OUTPUT");
    // The phone streams noise; the panel plays into ring A and records ring B.
    std::vector<double> noise = audio_model::Noise(48000, 0.1);
    ASSERT_TRUE(audio_model::WriteWav(board.root() + "/phone.wav", noise, 2, 32));
    setenv("FX_SIM_BT_INPUT", (board.root() + "/phone.wav").c_str(), 1);
    UsbPeer peer;
    ASSERT_EQ(UsbPeer_Map(&peer), 0);
    UsbPeer_Init(&peer);
    UsbPeer_Prefill(&peer);
    UsbPeer_SetFlags(&peer, kUsbAudioFlagRingA | kUsbAudioFlagRingB);
    std::atomic<bool> quit{false};
    std::thread panel([&] {
        int32_t block[2 * kUsbPeerBlock] = {};
        while (!quit.load()) {
            if (UsbPeer_FillA(&peer) < 256)
                UsbPeer_WritePlay(&peer, block, kUsbPeerBlock);
            while (UsbPeer_ReadRec(&peer, block, kUsbPeerBlock) == kUsbPeerBlock) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ArmedCounts counts;
    uint32_t taken = 0, usbRead = 0;
    const std::string late = timed_run::KeepTime([&](timed_run::Attempt& a) {
        PrepareArmedEngine();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        pthread_t audio;
        ASSERT_TRUE(audio_model::StartFifoThread(&audio, AudioProcess_Thread));
        BleTask_StartAudioCapture();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Engine_ClearDirectWrites();
        Smooth_Enable();
        BleFifoState st0, st1;
        BleFifo_GetState(&st0);
        const uint32_t usb0 = UsbAudioShm_Load(&peer.shm->ringA.read);
        counts = RunArmed();
        BleFifo_GetState(&st1);
        taken = st1.read - st0.read;
        usbRead = UsbAudioShm_Load(&peer.shm->ringA.read) - usb0;
        BleFifo_Stop();
        BleTask_JoinAudioCapture();
        StopAudio(audio);
        testing::internal::GetCapturedStdout();
        a.Codec(testing::internal::GetCapturedStderr(), 1);
    });
    quit.store(true);
    panel.join();
    UsbPeer_Unmap(&peer);
    unsetenv("FX_SIM_INPUT");
    unsetenv("FX_SIM_BT_INPUT");
    FX_SKIP_IF_LATE(late);
    EXPECT_GT(counts.periods, 100);
    EXPECT_GT(taken, 100u) << "the Bluetooth feed was not playing";
    EXPECT_GT(usbRead, 100u * 64) << "ring A was not read";
    EXPECT_EQ(counts.allocs, 0);
    EXPECT_EQ(counts.locks, 0);
}

}  // namespace
