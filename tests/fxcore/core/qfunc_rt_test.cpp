// The deferred-call thread on the real monotonic clock: its absolute
// deadlines keep the tick free of drift over a few seconds.
#include "fxcore/chain/fx_edit_lock.h"
#include "fxcore/chain/fx_host_api.h"
#include "fxcore/chain/fx_unit_ctx.h"
#include "fxcore/core/qfunc.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

std::vector<std::chrono::steady_clock::time_point> g_Times;
std::atomic<int> g_Policy{-1};

void RealRearm(FxUnitCtx* ctx, FxHostApi* api)
{
    g_Times.push_back(std::chrono::steady_clock::now());
    sched_param p;
    int policy = -1;
    pthread_getschedparam(pthread_self(), &policy, &p);
    g_Policy = policy;
    if (g_Times.size() < 376)
        api->qfuncSetSlot[0](RealRearm, 0, ctx->unit);
}

TEST(QFuncRealTime, NoDriftOverThreeSeconds)
{
    FxEditLock_Init();
    FxUnitCtx_Init();
    FxHostApi_Init();
    QFunc_SetClock(nullptr);
    g_Times.clear();
    g_Times.reserve(400);
    ASSERT_EQ(QFunc_Init(), 0);
    QFunc_SetSlot(0, RealRearm, 0, 1);
    for (int i = 0; i < 400 && QFunc_IsArmed(0, 1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QFunc_Stop();
    ASSERT_EQ(g_Times.size(), 376u);
    if (g_Policy != SCHED_FIFO)
        std::printf("note: the deferred-call thread ran without SCHED_FIFO here\n");
    RecordProperty("fifo", g_Policy == SCHED_FIFO ? 1 : 0);
    // 375 intervals of two ticks: 3.000 s on the absolute schedule. A relative
    // sleep would lose the wake-up latency of every tick.
    const double span = std::chrono::duration<double, std::milli>(g_Times.back() - g_Times.front()).count();
    EXPECT_NEAR(span, 3000.0, 6.0);
    // The second half keeps the rate of the first.
    const double half = std::chrono::duration<double, std::milli>(g_Times[188] - g_Times.front()).count();
    EXPECT_NEAR(half, 1504.0, 6.0);
}

}  // namespace
