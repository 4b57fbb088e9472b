// The tuner service thread: the units' pitch callbacks, the engine state
// word, the gathering limit and the sleep rule.
#include "fxcore/chain/tuner_service.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/module/unit_walk.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/dsp/pitch_detect.h"
#include "fxcore/models/tuner.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Runs the tuner service either one cycle at a time on the test's thread or as its real thread,
// with pitch callbacks that record or check each call. Units get a package and a process function,
// and a cycle walks them and raises or clears the callback flag. Signal time, the work clock and
// the sleep are replaced, so timing can be worked out exactly. These globals are shared by the
// tests; those touched while the thread runs are atomic or are read only after it has stopped.
std::vector<uint32_t> g_Calls;
std::vector<uint32_t> g_FlagSeen;
std::atomic<bool> g_Alive[kFxUnitCount];
std::atomic<uint32_t> g_DeadCalls{0};
std::atomic<uint32_t> g_ThreadCalls{0};

void RecordPitch(FxUnitCtx* ctx, FxHostApi* api)
{
    ASSERT_EQ(api, FxHostApi_Get());
    g_Calls.push_back(ctx->unit);
    g_FlagSeen.push_back(g_PitchCallbackActive);
}
void WithPitch(FxPackage* p)
{
    p->pitch = RecordPitch;
}
void Playing(FxUnitCtx*, FxHostApi*) {}

// The acquire load pairs with the release stores in the closing test. A call that finds its unit
// marked closed is counted, not asserted, as it runs on the service thread.
void CheckedPitch(FxUnitCtx* ctx, FxHostApi*)
{
    if (!g_Alive[ctx->unit].load(std::memory_order_acquire))
        g_DeadCalls.fetch_add(1);
    g_ThreadCalls.fetch_add(1, std::memory_order_relaxed);
}
void WithCheckedPitch(FxPackage* p)
{
    p->pitch = CheckedPitch;
}

uint64_t g_Samples = 0;
// Time is derived from the samples played, 48 to a millisecond, so it advances only with the
// signal and not with the speed of the machine.
uint64_t SignalMs()
{
    return g_Samples / 48;
}

class TunerServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("", false);
        FxUnitCtx_Init();
        FxHostTable_Fill();
        Engine_ResetProcessTable();
        // Any of these bits makes a cycle skip the pitch callbacks, so one left set would empty
        // the call lists.
        Engine_ClearFlags(kEngineFlagReinitAll | kEngineFlagReinitUnit | kEngineFlagTempo);
        for (uint32_t u = 0; u < kFxUnitCount; ++u) {
            DllSystem_SetUnitGetter(u, nullptr);
            DllSystem_RunUnitGetter(u);
        }
        g_Calls.clear();
        g_FlagSeen.clear();
        Global_SetTunerCalib(440);
        PitchDetect_Init(0);
        Tuner_SetClock(SignalMs);
        Tuner_BuildNoteTable();
        Tuner_ClearHistory();
        Tuner_InitParams();
    }
    void TearDown() override
    {
        // The thread goes first, since it may still be using the clocks, the packages and the
        // board that are taken away below.
        TunerService_Stop();
        TunerService_SetClock(nullptr);
        TunerService_SetSleep(nullptr);
        Tuner_SetClock(nullptr);
        for (uint32_t u = 0; u < kFxUnitCount; ++u) {
            DllSystem_SetUnitGetter(u, nullptr);
            DllSystem_RunUnitGetter(u);
        }
        Engine_ResetProcessTable();
        board_.reset();
    }
    // Setting a process function also brings a parked unit back, so a later Give undoes
    // Engine_ParkUnit.
    static void Give(uint32_t unit, FxPackageGetter g = WithPitch)
    {
        DllSystem_SetUnitGetter(unit, g);
        DllSystem_RunUnitGetter(unit);
        Engine_SetUnitProcess(unit, Playing);
    }
    // ms of a sine at the dry input, one service cycle per 2 ms of signal.
    static void Play(double freq, uint32_t ms)
    {
        // The phase outlives the call, so the sine continues without a jump when a test plays
        // again.
        static double phase = 0.0;
        const uint64_t end = g_Samples + ms * 48ull;
        uint64_t next = g_Samples + 96;
        // Works in whole blocks of 64 and may run slightly over: 30 ms is 1440 samples, which
        // takes 23 blocks or 1472 samples.
        while (g_Samples < end) {
            for (int n = 0; n < 64; ++n) {
                g_DryBuf[n] = static_cast<float>(0.3 * std::sin(phase));
                phase += 2.0 * M_PI * freq / 48000.0;
            }
            phase = std::fmod(phase, 2.0 * M_PI);
            PitchDetect_Process();
            g_Samples += 64;
            // Cycles are due every 96 samples but can only run at a block's end, so from the start
            // they fall at 128, 192, 320 and 384.
            while (g_Samples >= next) {
                TunerService_RunCycle();
                next += 96;
            }
        }
    }
    std::unique_ptr<TestBoard> board_;
};

TEST_F(TunerServiceTest, CallbacksInUnitNumberOrder)
{
    // Installed from the highest to the lowest, so the ascending call list cannot simply reflect
    // the order of installation.
    for (uint32_t u : {13u, 9u, 2u, 0u})
        Give(u);
    TunerService_RunCycle();
    EXPECT_EQ(g_Calls, (std::vector<uint32_t>{0, 2, 9, 13}));
    // The flag is already 1 when the first callback runs, not set only after the walk.
    EXPECT_EQ(g_FlagSeen, (std::vector<uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(g_PitchCallbackActive, 1u);
}

TEST_F(TunerServiceTest, ParkedUnitsAndStateBitsAreSkipped)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> parked;
        uint32_t flags;
        std::vector<uint32_t> calls;
    } cases[] = {
        {"none parked", {}, 0, {3, 5}},
        {"3 parked, 5 still sets the flag", {3}, 0, {5}},
        {"both parked", {3, 5}, 0, {}},
        {"all units re-initialised", {}, kEngineFlagReinitAll, {}},
        {"one unit re-initialised", {}, kEngineFlagReinitUnit, {}},
        {"tempo callbacks", {}, kEngineFlagTempo, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Give(3);
        Give(5);
        Give(7, nullptr);  // playing, no pitch callback
        for (uint32_t u : c.parked)
            Engine_ParkUnit(FxUnitCtx_Get(u));
        Engine_SetFlags(c.flags);
        g_Calls.clear();
        const uint32_t walks = UnitWalk_Count();
        TunerService_RunCycle();
        EXPECT_EQ(g_Calls, c.calls);
        EXPECT_EQ(g_PitchCallbackActive, c.calls.empty() ? 0u : 1u);
        // The count moves by 2 even when state bits suppress the callbacks.
        EXPECT_EQ(UnitWalk_Count(), walks + 2) << "one walk, begun and ended";
        Engine_ClearFlags(c.flags);
    }
}

TEST_F(TunerServiceTest, GatheringLimitFollowsTheCallbackFlag)
{
    // 440 Hz: 109 samples a period. With a callback an average closes after
    // more than 719 samples (under 20 ms); without, after more than 4799.
    struct Case {
        const char* name;
        bool callback;
        uint32_t byMs;
        uint32_t note;
    } cases[] = {
        {"callback, 30 ms", true, 30, 0},
        {"no callback, 60 ms", false, 60, kTunerNoNote},
        {"no callback, 200 ms", false, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Detector, history and parameters start afresh, so a note found in one case cannot
        // satisfy the next.
        PitchDetect_Init(0);
        Tuner_ClearHistory();
        Tuner_InitParams();
        if (c.callback)
            Give(4);
        else
            Engine_ParkUnit(FxUnitCtx_Get(4));
        Play(440.0, c.byMs);
        EXPECT_EQ(Tuner_GetNote(), c.note);
        // The period reaches the units' pitch word even at 60 ms without a callback, when no note
        // exists yet: 2880 samples are too few for the average. Unit 11 reads it although only
        // unit 4 was given a callback.
        EXPECT_NEAR(*FxUnitCtx_Get(11)->pitchWord, 109.0, 1.5);
    }
}

// Clock that makes each cycle's work take g_WorkNs.
int64_t g_WorkNs = 0;
uint64_t g_ClockCalls = 0;
int64_t g_ClockNs = 5'000'000'000;
// Calls come in pairs, the start and end of a cycle. The first moves the clock by 100 ms, which
// must not count as work, and the second by g_WorkNs. Resetting the call count to 0 keeps the
// pairs aligned.
void FakeClock(timespec* ts)
{
    if (g_ClockCalls++ % 2 == 1)
        g_ClockNs += g_WorkNs;
    else
        g_ClockNs += 100'000'000;
    ts->tv_sec = g_ClockNs / 1'000'000'000;
    ts->tv_nsec = g_ClockNs % 1'000'000'000;
}
std::vector<uint32_t> g_Sleeps;
std::atomic<bool> g_SleepsFull{false};
void FakeSleep(uint32_t us)
{
    // Once five values are held the list is no longer touched, and the sixth sleep reports it
    // full.
    if (g_Sleeps.size() < 5)
        g_Sleeps.push_back(us);
    else
        g_SleepsFull.store(true);
    usleep(100);
}

TEST_F(TunerServiceTest, SleepMakesUpForWholeMillisecondsOfWork)
{
    TunerService_SetClock(FakeClock);
    struct Case {
        int64_t workNs;
        uint32_t delay;
    } cases[] = {{0, 2}, {900'000, 2}, {1'000'000, 1}, {1'500'000, 1}, {1'999'999, 1},
                 {2'000'000, 0}, {3'700'000, 0}, {999'999'999 + 1, 0}};
    for (const Case& c : cases) {
        g_WorkNs = c.workNs;
        g_ClockCalls = 0;
        EXPECT_EQ(TunerService_RunCycle(), c.delay) << c.workNs;
    }

    // The thread: 2 ms before the first cycle, then 1 ms after 1.5 ms of work.
    g_WorkNs = 1'500'000;
    g_ClockCalls = 0;
    g_Sleeps.clear();
    g_SleepsFull = false;
    TunerService_SetSleep(FakeSleep);
    Tuner_Start();
    while (!g_SleepsFull.load())
        usleep(200);
    TunerService_Stop();
    EXPECT_EQ(g_Sleeps, (std::vector<uint32_t>{2000, 1000, 1000, 1000, 1000}));
}

TEST_F(TunerServiceTest, ModuleCloseWaitsForTheWalk)
{
    // Park, close (the package goes), reinstall, unpark, while the thread
    // walks the units: no callback may run into a closed package.
    Tuner_SetClock(nullptr);
    for (uint32_t u = 0; u < kFxUnitCount; ++u) {
        g_Alive[u] = true;
        Give(u, WithCheckedPitch);
    }
    g_DeadCalls = 0;
    g_ThreadCalls = 0;
    Tuner_Start();
    for (int round = 0; round < 150; ++round) {
        for (uint32_t u = 0; u < kFxUnitCount; ++u) {
            Engine_ParkUnit(FxUnitCtx_Get(u));
            // The unit must be out of audio processing before its package is unloaded.
            Engine_WaitParked();
            DllSystem_UnloadUnit(u);
            // Marked closed only after the unload has returned. By then the service walk must have
            // left the unit, so any callback that still runs finds false and is counted.
            g_Alive[u].store(false, std::memory_order_release);
            // In every third round, starting with round 2, the unit comes back without a pitch
            // callback, so the walk also meets packages that have none.
            DllSystem_SetUnitGetter(u, round % 3 == 2 ? nullptr : WithCheckedPitch);
            DllSystem_RunUnitGetter(u);
            std::this_thread::yield();
            // Has to come before the unit plays again, because the thread may call the new
            // callback straight away.
            g_Alive[u].store(true, std::memory_order_release);
            Engine_SetUnitProcess(u, Playing);
        }
        usleep(200);
    }
    TunerService_Stop();
    EXPECT_EQ(g_DeadCalls.load(), 0u);
    // Shows that callbacks really ran during the closing; without them zero dead calls would prove
    // nothing.
    EXPECT_GT(g_ThreadCalls.load(), 0u);
}

}  // namespace
