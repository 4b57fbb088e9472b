// The deferred-call thread on the real monotonic clock: its absolute
// deadlines keep the tick free of drift over a few seconds.
#include "fxcore/chain/fx_edit_lock.h"
#include "fxcore/chain/fx_host_api.h"
#include "fxcore/chain/fx_unit_ctx.h"
#include "fxcore/core/qfunc.h"
#include "support/timed_run.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

std::vector<std::chrono::steady_clock::time_point> g_Times;
std::atomic<std::size_t> g_Count{0};
std::atomic<int> g_Policy{-1};

void RealRearm(FxUnitCtx* ctx, FxHostApi* api)
{
    g_Times.push_back(std::chrono::steady_clock::now());
    sched_param p;
    int policy = -1;
    pthread_getschedparam(pthread_self(), &policy, &p);
    g_Policy = policy;
    g_Count = g_Times.size();
    if (g_Times.size() < 376)
        api->qfuncSetSlot[0](RealRearm, 0, ctx->unit);
}

TEST(QFuncRealTime, NoDriftOverThreeSeconds)
{
    FxEditLock_Init();
    FxUnitCtx_Init();
    FxHostApi_Init();
    QFunc_SetClock(nullptr);
    // Twenty-five calls 3 ms late move a median of fifty by the tolerance: a
    // run in which the process waited 50 ms for a processor is made again.
    const std::string missed = timed_run::KeepTime([&](timed_run::Attempt& a) {
        g_Times.clear();
        g_Times.reserve(400);
        g_Count = 0;
        const timed_run::Stretch stretch;
        ASSERT_EQ(QFunc_Init(), 0);
        QFunc_SetSlot(0, RealRearm, 0, 1);
        // The slot is briefly unarmed while its callback runs: count the calls.
        for (int i = 0; i < 600 && g_Count.load() < 376; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QFunc_Stop();
        a.Kept(stretch, 50.0);
        EXPECT_EQ(g_Times.size(), 376u);
    });
    FX_SKIP_IF_LATE(missed);
    ASSERT_EQ(g_Times.size(), 376u);
    if (g_Policy != SCHED_FIFO)
        std::printf("note: the deferred-call thread ran without SCHED_FIFO here\n");
    RecordProperty("fifo", g_Policy == SCHED_FIFO ? 1 : 0);
    // 375 intervals of two ticks on the absolute schedule. Each call is late
    // by its own wake-up latency, which does not add up: the latency of the
    // last fifty calls is that of the first fifty. A relative sleep would add
    // every tick's latency to the next (tens of milliseconds by the end).
    std::vector<double> late(g_Times.size());
    for (std::size_t i = 0; i < g_Times.size(); ++i)
        late[i] = std::chrono::duration<double, std::milli>(g_Times[i] - g_Times.front()).count() - 8.0 * i;
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double first = median({late.begin(), late.begin() + 50});
    const double last = median({late.end() - 50, late.end()});
    const double mid = median({late.begin() + 163, late.begin() + 213});
    EXPECT_NEAR(last, first, 3.0);
    EXPECT_NEAR(mid, first, 3.0);
}

}  // namespace
