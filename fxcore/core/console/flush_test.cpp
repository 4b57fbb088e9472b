// Effect-list reload timing.
#include "fxcore/core/console/flush_test.h"

#include "fxcore/chain/registry/efx_list_reload.h"
#include "fxcore/chain/registry/make_effect_list.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <pthread.h>

namespace {

// Times reloads of the effect list, singly or in a loop on a detached thread. The starter claims
// s_Running, sets the count and interval under s_Lock and then creates the thread, which takes one
// run at a time until the count is used up. The clock and the sleep go through two atomic
// pointers, so tests can swap them.
uint64_t RealNowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void RealSleepMs(uint32_t ms)
{
    // 1500 ms becomes 1 s and 500000000 ns. An interrupted nanosleep writes the remaining time
    // back into ts, so the loop sleeps only the rest.
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

std::atomic<uint64_t (*)(void)> s_NowMs{RealNowMs};
std::atomic<void (*)(uint32_t)> s_SleepMs{RealSleepMs};

std::mutex s_Lock;
int s_Remaining = 0;  // runs still to do
int s_IntervalMs = 3000;
std::atomic<int> s_Running{0};

// Takes one run from the count; false when none is left.
bool TakeRun()
{
    std::lock_guard<std::mutex> g(s_Lock);
    if (s_Remaining <= 0)
        return false;
    --s_Remaining;
    return true;
}

// Lets the loop skip the pause after its last run.
bool RunsLeft()
{
    std::lock_guard<std::mutex> g(s_Lock);
    return s_Remaining > 0;
}

}  // namespace

void FlushTest_SetClock(uint64_t (*now_ms)(void), void (*sleep_ms)(uint32_t ms))
{
    s_NowMs.store(now_ms ? now_ms : RealNowMs);
    s_SleepMs.store(sleep_ms ? sleep_ms : RealSleepMs);
}

void FlushTest_Run(int n)
{
    std::printf("\r\n[FlushTest] #%d start installed=%u\r\n", n, MakeEffectList_Count());
    const uint64_t t0 = s_NowMs.load()();
    // A result of 0 counts as a failed reload; the time is printed in either case.
    const uint32_t ok = EfxListReload();
    const uint64_t ms = s_NowMs.load()() - t0;
    std::printf("\r\n[FlushTest] #%d %s %llums installed=%u\r\n", n, ok ? "done" : "FAILED(NACK)",
                static_cast<unsigned long long>(ms), MakeEffectList_Count());
    std::fflush(stdout);
}

void* FlushTest_LoopThread(void*)
{
    s_Running.store(1);
    int interval;
    {
        std::lock_guard<std::mutex> g(s_Lock);
        interval = s_IntervalMs;
    }
    int done = 0;
    while (TakeRun()) {
        FlushTest_Run(++done);
        if (RunsLeft())
            s_SleepMs.load()(static_cast<uint32_t>(interval));
    }
    std::printf("\r\n[FlushTest] loop finished (%d回)\r\n", done);
    std::fflush(stdout);
    s_Running.store(0);
    return nullptr;
}

void FlushTest_StartLoop(int count, int interval_ms)
{
    // Marked running here, before the thread exists, so a second request right
    // after this one is refused too.
    int expected = 0;
    if (!s_Running.compare_exchange_strong(expected, 1)) {
        std::printf("\r\n[FlushTest] 既に実行中。止めるなら efxflush stop\r");
        return;
    }
    // The running flag is already claimed here, so this early exit has to give it back, or no
    // later loop could start.
    if (count < 1) {
        s_Running.store(0);
        std::printf("\r\n[ERROR] Usage: efxflush loop <回数> [間隔ms]\r");
        return;
    }
    const int interval = interval_ms < 1 ? 3000 : interval_ms;
    {
        std::lock_guard<std::mutex> g(s_Lock);
        s_Remaining = count;
        s_IntervalMs = interval;
    }
    std::printf("\r\n[FlushTest] loop start %d回 間隔%dms\r\n", count, interval);
    pthread_t t;
    if (pthread_create(&t, nullptr, FlushTest_LoopThread, nullptr) != 0) {
        std::printf("\r\n[ERROR] スレッド生成に失敗\r");
        std::lock_guard<std::mutex> g(s_Lock);
        s_Remaining = 0;
        s_Running.store(0);
        return;
    }
    pthread_detach(t);
}

// Zeroes the count and does not wait. A pause already begun is slept out before TakeRun fails, and
// until the thread clears s_Running a new loop is refused.
void FlushTest_Stop(void)
{
    {
        std::lock_guard<std::mutex> g(s_Lock);
        s_Remaining = 0;
    }
    std::printf("\r\n[FlushTest] 次の1回で止まります\r");
}

int FlushTest_IsRunning(void)
{
    return s_Running.load();
}
