// Tuner service thread.
#include "fxcore/chain/tuner_service.h"

#include "common/kos.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/module/unit_walk.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/models/tuner.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

// Runs a periodic thread that calls the pitch callbacks of the active units and then advances the
// tuner analysis by one step, telling it whether a callback was called. Each cycle measures its
// own duration and shortens the next sleep by it. Tuner_Start and TunerService_Stop share a plain
// started flag without a lock, so they must not run at the same time.
uint32_t g_PitchCallbackActive = 0;

namespace {

constexpr int kTunerPrio = 60;
constexpr std::size_t kTunerStack = 4096;

void (*s_Now)(timespec*) = nullptr;
void (*s_Sleep)(uint32_t) = nullptr;
std::atomic<bool> s_Run{false};
pthread_t s_Thread;
bool s_Started = false;

void Now(timespec* ts)
{
    if (s_Now)
        s_Now(ts);
    else
        clock_gettime(CLOCK_MONOTONIC, ts);
}

void SleepUs(uint32_t us)
{
    if (s_Sleep)
        s_Sleep(us);
    else
        usleep(us);
}

void CallPitchCallbacks()
{
    UnitWalk_Begin();
    if (Engine_GetFlags() == 0) {
        for (uint32_t u = 0; u < kFxUnitCount; ++u) {
            // A unit whose process entry is Engine_Silence gets no pitch callback, even when its
            // package has one.
            if (g_FxProcess[u].load(std::memory_order_acquire) == Engine_Silence)
                continue;
            FxPackage* pkg = DllSystem_GetUnitPackage(u);
            if (!pkg)
                continue;
            // Loaded once into a local, so the null test and the call use the same pointer even if
            // the field changes in between.
            FxCallbackFn cb = std::atomic_ref<FxCallbackFn>(pkg->pitch).load(std::memory_order_relaxed);
            if (!cb)
                continue;
            // Set before the call, so the callback itself already reads 1.
            g_PitchCallbackActive = 1;
            cb(FxUnitCtx_Get(u), FxHostApi_Get());
        }
    }
    UnitWalk_End();
}

}  // namespace

void TunerService_SetClock(void (*now)(timespec* ts))
{
    s_Now = now;
}

void TunerService_SetSleep(void (*sleepUs)(uint32_t us))
{
    s_Sleep = sleepUs;
}

uint32_t TunerService_RunCycle(void)
{
    timespec start, end;
    Now(&start);
    g_PitchCallbackActive = 0;
    CallPitchCallbacks();
    Tuner_Analyze(g_PitchCallbackActive);
    Now(&end);
    // From 1 s 999 ms to 2 s 0 ms this gives 1000 - 999 = 1, so the next sleep is 1 ms; a cycle of
    // 2 ms or more gives 0.
    const int64_t elapsed = (static_cast<int64_t>(end.tv_sec) - start.tv_sec) * 1000 +
                            (static_cast<int64_t>(end.tv_nsec) - start.tv_nsec) / 1000000;
    return elapsed < 2 ? static_cast<uint32_t>(2 - elapsed) : 0;
}

void* TunerService_Thread(void*)
{
    Tuner_ClearHistory();
    Tuner_InitParams();
    uint32_t delay = 2;
    while (s_Run.load(std::memory_order_acquire)) {
        SleepUs(delay * 1000);
        delay = TunerService_RunCycle();
    }
    return nullptr;
}

void Tuner_Start(void)
{
    if (s_Started)
        return;
    // Set before the thread exists, because its loop tests the flag on entry and would end at once
    // on false.
    s_Run.store(true, std::memory_order_release);
    if (TaskCreate(TunerService_Thread, "Task_TunerService", kTunerStack, nullptr, kTunerPrio, &s_Thread) != 0) {
        std::printf("[Tuner] Error: Task_TunerService not started\n");
        s_Run.store(false, std::memory_order_release);
        return;
    }
    s_Started = true;
}

void TunerService_Stop(void)
{
    if (!s_Started)
        return;
    s_Run.store(false, std::memory_order_release);
    pthread_join(s_Thread, nullptr);
    s_Started = false;
}
