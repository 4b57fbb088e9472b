// The sequencer's own thread beside the audio thread on the simulated codec:
// a looper script and a second poster at the same time.
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "support/fxcore/audio_check.h"
#include "support/fxcore/audio_model.h"
#include "support/fxcore/audio_start.h"
#include "fxcore/models/looper.h"
#include "fxcore/chain/rhy_lp_setting.h"
#include "fxcore/models/rhy_lp.h"
#include "fxcore/models/rhythm.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <pthread.h>
#include <thread>

using namespace audio_model;

namespace {

// Blocks until the audio process has counted this many frames more than at the call. The unsigned
// subtraction stays right when the counter wraps. After 20 seconds it gives up without a result,
// so a caller that must know whether something happened uses WaitFor.
void WaitFrames(uint32_t frames)
{
    const uint32_t start = AudioProcess_GetFrameCount();
    const auto t0 = std::chrono::steady_clock::now();
    while (AudioProcess_GetFrameCount() - start < frames &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Tests the predicate before the deadline, so a condition that already holds succeeds even with ms
// at 0. The predicate runs on the calling thread, here beside the audio thread and the second
// poster.
template <typename Pred>
bool WaitFor(Pred p, int ms)
{
    const auto t0 = std::chrono::steady_clock::now();
    while (!p()) {
        if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(ms))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(RhyLpThread, ScriptThroughTheCodecWithTwoPosters)
{
    TestBoard board("--voices --codec-plugin " + std::string(FX_CODEC_PLUGIN));
    ASSERT_TRUE(WriteWav(board.root() + "/in.wav", Noise(8 * 48000, 0.1), 2, 32));
    // The simulated codec's paths are set before the audio thread exists and unset only after it
    // has been joined.
    setenv("FX_SIM_INPUT", (board.root() + "/in.wav").c_str(), 1);
    setenv("FX_SIM_OUTPUT", board.root().c_str(), 1);
    EventQueue_Init();
    Global_SetLooperTime(0);
    Global_SetLooperStop(0);
    Global_SetLooperPosition(1);
    Global_SetRhythmPattern(0);
    Global_SetRhythmLevel(50);
    PatchData_SetTempo(120);

    pthread_t audio;
    ASSERT_TRUE(StartAudioThread(&audio));
    ASSERT_TRUE(WaitFor([] { return AudioProcess_GetFrameCount() > 0; }, 120000));
    OpenOutput();

    // Start-up order of the player.
    RhyLp_SeqStart();
    Rhythm_Init();
    Looper_Init();
    const RhythmVoiceSlot* slots = Rhythm_GetSlots();
    EXPECT_STREQ(slots[0].name, "Kik1.raw");  // the board's own voices

    // A second poster: the rhythm, then level and mode notices and queries,
    // while the script runs the looper.
    std::atomic<bool> stop{false};
    // The lambda captures stop by reference, so the thread is joined before the test body ends.
    std::thread other([&] {
        RhyLp_ReqRhythm();
        uint32_t n = 0;
        while (!stop.load()) {
            // The cases use n after its increment: the second round switches on 1 but sets level
            // 40 + 2 = 42, and the third sets 80 + 3 = 83.
            switch (n++ % 4) {
            case 0: RhyLp_NotifyMode(1); break;
            case 1: RhyLpSetting_SetRhythmLevel(40 + n % 20); break;
            case 2: RhyLpSetting_SetLooperLevel(80 + n % 20); break;
            case 3: RhyLp_GetStatus(); Looper_GetProgress(); Looper_IsUndone(); break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
        // The thread that asked for the rhythm also asks for its stop, after its last notice; the
        // final wait for RhyLp_RhythmRuns() == 0 depends on it.
        RhyLp_ReqRhythmStop();
    });
    ASSERT_TRUE(WaitFor([] { return RhyLp_RhythmRuns() != 0; }, 120000));

    RhyLp_ReqRec();
    ASSERT_TRUE(WaitFor([] { return RhyLp_GetStatus() == 257u; }, 120000));
    WaitFrames(48000);
    RhyLp_ReqCloseLoop();
    EXPECT_TRUE(WaitFor([] { return (g_LooperState.load() & kLpLoop) != 0; }, 120000));
    RhyLp_ReqOverdub();
    // Longer than the 48000 frames waited while recording.
    WaitFrames(60000);
    RhyLp_ReqEndOverdub();
    WaitFrames(4000);
    RhyLp_ReqUndo();
    WaitFrames(4000);
    RhyLp_ReqRedo();
    WaitFrames(4000);
    RhyLp_ReqStop();
    EXPECT_TRUE(WaitFor([] { return RhyLp_GetStatus() == 256u || RhyLp_GetStatus() == 257u; }, 120000));
    stop.store(true);
    // Joined before the clear, so no level or mode notice from this thread can arrive while the
    // looper state is expected to reach 0.
    other.join();
    RhyLp_ReqClear();
    EXPECT_TRUE(WaitFor([] { return g_LooperState.load() == 0 && Looper_IsBusy() == 0; }, 120000));
    EXPECT_TRUE(WaitFor([] { return RhyLp_RhythmRuns() == 0; }, 120000));

    // The events reached the queue: status reports among them.
    bool status = false;
    AppEvent e;
    // Polls until the queue gives no more events; one matching event anywhere among them is
    // enough.
    while (EventQueue_Poll(&e) == 0)
        status |= e.source == 1 && e.category == 6 && e.id == kEvLooperStatus;
    EXPECT_TRUE(status);

    RhyLp_SeqStop();
    AudioProcess_Stop();
    pthread_join(audio, nullptr);
    unsetenv("FX_SIM_INPUT");
    unsetenv("FX_SIM_OUTPUT");
    Engine_SetDirectWrites();
    Smooth_Disable();
}
