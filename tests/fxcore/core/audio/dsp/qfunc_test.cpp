// Deferred calls: tick counting, order, re-arming, clearing, the thread's
// absolute deadlines (injected clock whose sleeps wake late) and its own
// monotonic clock.
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/abi/fx_host_api.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/core/audio/dsp/qfunc.h"
#include "fxcore/chain/module/fx_host_table.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Call {
    uint32_t unit;
    uint32_t tag;
    int tick;
};

std::vector<Call> g_Calls;
int g_Tick = 0;
std::string g_Holder;
FxHostApi* g_Api = nullptr;

template <uint32_t Tag>
void Record(FxUnitCtx* ctx, FxHostApi* api)
{
    g_Calls.push_back({ctx ? ctx->unit : 99u, Tag, g_Tick});
    g_Holder = FxEditLock_GetHolder();
    g_Api = api;
}

// Re-arms its own slot 0 with delay 0.
void Rearm(FxUnitCtx* ctx, FxHostApi* api)
{
    Record<7>(ctx, api);
    api->qfuncSetSlot[0](Rearm, 0, ctx->unit);
}

class QFuncTickTest : public testing::Test {
protected:
    void SetUp() override
    {
        FxEditLock_Init();
        FxUnitCtx_Init();
        FxHostTable_Fill();
        QFunc_ClearAll();
        g_Calls.clear();
        g_Tick = 0;
        g_Holder.clear();
    }
    void TearDown() override { QFunc_ClearAll(); }
    static void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            ++g_Tick;
            QFunc_Tick();
        }
    }
};

TEST_F(QFuncTickTest, FiresOnFirstTickCoveringDelayPlusFive)
{
    const struct {
        uint32_t delay;
        int tick;
    } cases[] = {{0, 2}, {3, 2}, {4, 3}, {7, 3}, {8, 4}, {95, 25}, {100, 27}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        g_Calls.clear();
        g_Tick = 0;
        QFunc_SetSlot(2, Record<1>, c.delay, 5);
        Ticks(c.tick - 1);
        EXPECT_TRUE(g_Calls.empty());
        EXPECT_EQ(QFunc_IsArmed(2, 5), 1u);
        Ticks(1);
        ASSERT_EQ(g_Calls.size(), 1u);
        EXPECT_EQ(g_Calls[0].unit, 5u);
        EXPECT_EQ(QFunc_IsArmed(2, 5), 0u);
        Ticks(30);
        EXPECT_EQ(g_Calls.size(), 1u);
    }
}

TEST_F(QFuncTickTest, HostEntryArmsSlotSevenOfUnitThree)
{
    FxHostApi* api = FxHostApi_Get();
    api->qfuncSetSlot[7](Record<1>, 0, 3);
    EXPECT_EQ(api->qfuncIsArmed[7](3), 1u);
    EXPECT_EQ(api->qfuncIsArmed[6](3), 0u);
    EXPECT_EQ(api->qfuncIsArmed[7](2), 0u);
    Ticks(1);
    EXPECT_TRUE(g_Calls.empty());
    Ticks(1);
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].unit, 3u);
    EXPECT_EQ(g_Calls[0].tick, 2);
    EXPECT_EQ(g_Holder, "QFunc");
    EXPECT_EQ(g_Api, api);
    EXPECT_EQ(api->qfuncIsArmed[7](3), 0u);
    EXPECT_STREQ(FxEditLock_GetHolder(), "none");
}

TEST_F(QFuncTickTest, EveryHostSlotEntryMatchesItsSlot)
{
    FxHostApi* api = FxHostApi_Get();
    for (uint32_t n = 0; n < kQFuncSlots; ++n) {
        api->qfuncSetSlot[n](Record<1>, 0, 4);
        for (uint32_t m = 0; m < kQFuncSlots; ++m)
            EXPECT_EQ(QFunc_IsArmed(m, 4), m <= n ? 1u : 0u) << n << " " << m;
    }
    api->qfuncClearUnit(FxUnitCtx_Get(4), api);
    for (uint32_t m = 0; m < kQFuncSlots; ++m)
        EXPECT_EQ(api->qfuncIsArmed[m](4), 0u);
}

TEST_F(QFuncTickTest, UnitOrderThenSlotOrderWithinATick)
{
    QFunc_SetSlot(5, Record<5>, 0, 13);
    QFunc_SetSlot(1, Record<1>, 0, 13);
    QFunc_SetSlot(3, Record<3>, 0, 0);
    QFunc_SetSlot(0, Record<0>, 0, 0);
    Ticks(2);
    ASSERT_EQ(g_Calls.size(), 4u);
    const uint32_t units[] = {0, 0, 13, 13}, tags[] = {0, 3, 1, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_Calls[i].unit, units[i]);
        EXPECT_EQ(g_Calls[i].tag, tags[i]);
        EXPECT_EQ(g_Calls[i].tick, 2);
    }
}

TEST_F(QFuncTickTest, RearmPostponesClearCancels)
{
    QFunc_SetSlot(0, Record<1>, 20, 2);  // due on tick 7
    Ticks(4);
    QFunc_SetSlot(0, Record<2>, 20, 2);  // again from here: tick 4 + 7
    Ticks(6);
    EXPECT_TRUE(g_Calls.empty());
    Ticks(1);
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].tag, 2u);
    EXPECT_EQ(g_Calls[0].tick, 11);

    g_Calls.clear();
    QFunc_SetSlot(4, Record<1>, 0, 2);
    QFunc_SetSlot(4, Record<1>, 0, 6);
    Ticks(1);
    QFunc_ClearUnit(FxUnitCtx_Get(2), nullptr);
    EXPECT_EQ(QFunc_IsArmed(4, 2), 0u);
    Ticks(5);
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].unit, 6u);
}

TEST_F(QFuncTickTest, SelfRearmRunsEveryOtherTick)
{
    QFunc_SetSlot(0, Rearm, 0, 9);
    Ticks(20);
    ASSERT_EQ(g_Calls.size(), 10u);
    for (size_t i = 0; i < g_Calls.size(); ++i)
        EXPECT_EQ(g_Calls[i].tick, static_cast<int>(2 * (i + 1)));
    EXPECT_EQ(QFunc_IsArmed(0, 9), 1u);
}

TEST_F(QFuncTickTest, OutOfRangeIsIgnored)
{
    QFunc_SetSlot(8, Record<1>, 0, 0);
    QFunc_SetSlot(0, Record<1>, 0, 14);
    EXPECT_EQ(QFunc_IsArmed(8, 0), 0u);
    EXPECT_EQ(QFunc_IsArmed(0, 14), 0u);
    QFunc_ClearUnit(nullptr, nullptr);
    Ticks(4);
    EXPECT_TRUE(g_Calls.empty());
}

// --- the thread on an injected clock -------------------------------------------------

sem_t g_Go, g_Idle;
std::vector<timespec> g_Deadlines;
std::atomic<int> g_Sleeps{0};

long long Ns(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

timespec Spec(long long ns)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    t.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return t;
}

// Virtual monotonic time: it starts just before a second (the deadlines cross
// one at once), and every sleep wakes late by its own amount: 0.1 to 3.7 ms,
// every 50th 9.5 ms (past the next two deadlines). A deadline already passed
// returns at once.
constexpr long long kStartNs = 5998000000LL;
std::atomic<long long> g_NowNs{kStartNs};
// Sleeps that return by themselves; the later ones wait for Advance().
std::size_t g_FreeSleeps = 0;
int g_PassedDeadlines = 0;

long long LateNs(std::size_t sleep)
{
    return sleep % 50 == 0 ? 9500000LL : 100000LL * (1 + static_cast<long long>(sleep * 7919 % 37));
}

void FakeNow(timespec* out)
{
    *out = Spec(g_NowNs.load());
}

void FakeSleepUntil(const timespec* deadline)
{
    g_Deadlines.push_back(*deadline);
    ++g_Sleeps;
    if (g_Deadlines.size() > g_FreeSleeps) {
        sem_post(&g_Idle);
        sem_wait(&g_Go);
    }
    if (Ns(*deadline) > g_NowNs.load())
        g_NowNs.store(Ns(*deadline) + LateNs(g_Deadlines.size()));
    else
        ++g_PassedDeadlines;
    g_Tick = static_cast<int>(g_Deadlines.size());
}

class QFuncClockTest : public QFuncTickTest {
protected:
    void SetUp() override
    {
        QFuncTickTest::SetUp();
        sem_init(&g_Go, 0, 0);
        sem_init(&g_Idle, 0, 0);
        g_Deadlines.clear();
        g_Sleeps = 0;
        g_NowNs = kStartNs;
        g_FreeSleeps = 0;
        g_PassedDeadlines = 0;
        const QFuncClock clock{FakeNow, FakeSleepUntil};
        QFunc_SetClock(&clock);
    }
    void TearDown() override
    {
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            QFunc_Stop();
            stopped = true;
        });
        while (!stopped) {
            sem_post(&g_Go);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stopper.join();
        QFunc_SetClock(nullptr);
        sem_destroy(&g_Go);
        sem_destroy(&g_Idle);
        QFuncTickTest::TearDown();
    }
    static void Advance()
    {
        sem_post(&g_Go);
        sem_wait(&g_Idle);
    }
    // Deadline k (from 1) of the schedule: k ticks after the first reading.
    static long long Scheduled(std::size_t k) { return kStartNs + 4000000LL * static_cast<long long>(k); }
};

TEST_F(QFuncClockTest, DeadlinesAccumulateFromTheFirstReading)
{
    ASSERT_EQ(QFunc_Start(), 0);
    sem_wait(&g_Idle);  // first sleep
    QFunc_SetSlot(7, Record<1>, 0, 3);
    QFunc_SetSlot(0, Rearm, 0, 11);
    for (int i = 0; i < 6; ++i)
        Advance();
    ASSERT_EQ(g_Deadlines.size(), 7u);
    for (size_t k = 0; k < g_Deadlines.size(); ++k) {
        const timespec want = Spec(Scheduled(k + 1));
        EXPECT_EQ(g_Deadlines[k].tv_sec, want.tv_sec) << k;
        EXPECT_EQ(g_Deadlines[k].tv_nsec, want.tv_nsec) << k;
    }
    // Unit 3's call on the second tick, unit 11's re-arming one every second tick.
    std::vector<std::pair<uint32_t, int>> got;
    for (const Call& c : g_Calls)
        got.emplace_back(c.unit, c.tick);
    const std::vector<std::pair<uint32_t, int>> want = {{3, 2}, {11, 2}, {11, 4}, {11, 6}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(g_Holder, "QFunc");
    // Running: a second start is not made.
    EXPECT_EQ(QFunc_EnsureStarted(), 1);
}

// Three seconds of a call that re-arms itself with delay 0 (every second tick)
// on the late-waking clock: the lateness of each wake-up stays its own. A
// sleep relative to the wake-up would add every tick's lateness to the next
// (some 1.5 s by the end); the absolute deadlines stay on the 4 ms schedule
// and catch up after a long lateness with ticks back to back.
struct LateCall {
    long long at;
    int tick;
};
std::vector<LateCall> g_LateCalls;
std::atomic<int> g_Policy{-1};

void LateRearm(FxUnitCtx* ctx, FxHostApi* api)
{
    g_LateCalls.push_back({g_NowNs.load(), g_Tick});
    sched_param p{};
    int policy = -1;
    pthread_getschedparam(pthread_self(), &policy, &p);
    g_Policy = policy;
    if (g_LateCalls.size() < 376)
        api->qfuncSetSlot[0](LateRearm, 0, ctx->unit);
}

TEST_F(QFuncClockTest, LateWakeUpsDoNotDriftTheSchedule)
{
    g_LateCalls.clear();
    g_LateCalls.reserve(400);
    constexpr std::size_t kTicks = 752;  // 376 calls, on ticks 2, 4, ... 752
    g_FreeSleeps = kTicks;
    QFunc_SetSlot(0, LateRearm, 0, 1);
    ASSERT_EQ(QFunc_Start(), 0);
    sem_wait(&g_Idle);  // the sleep after tick 752
    ASSERT_EQ(g_Deadlines.size(), kTicks + 1);
    for (std::size_t k = 0; k < g_Deadlines.size(); ++k)
        ASSERT_EQ(Ns(g_Deadlines[k]), Scheduled(k + 1)) << "deadline " << k + 1;
    EXPECT_GT(g_PassedDeadlines, 0) << "the 9.5 ms late wake-ups are caught up";
    ASSERT_EQ(g_LateCalls.size(), 376u);
    for (std::size_t j = 0; j < g_LateCalls.size(); ++j) {
        const LateCall& c = g_LateCalls[j];
        EXPECT_EQ(c.tick, static_cast<int>(2 * (j + 1))) << "call " << j;
        const long long late = c.at - Scheduled(2 * (j + 1));
        EXPECT_GE(late, 0) << "call " << j;
        EXPECT_LE(late, 9500000LL) << "call " << j << ": the lateness added up";
    }
    if (g_Policy != SCHED_FIFO)
        std::printf("note: the deferred-call thread ran without SCHED_FIFO here\n");
    RecordProperty("fifo", g_Policy == SCHED_FIFO ? 1 : 0);
}

// --- the thread's own clock ------------------------------------------------------------

// Whether fn returned within the limit against a hang (real seconds); a hung
// call is left behind.
bool Returns(void (*fn)(const timespec*), timespec at, int limit_s = 120)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([fn, at, done] {
        fn(&at);
        done->store(true);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    while (!done->load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done->load()) {
        t.join();
        return true;
    }
    t.detach();
    return false;
}

TEST(QFuncMonotonicClock, ReadsTheMonotonicClockAndSleepsToAbsoluteDeadlines)
{
    const QFuncClock mono = QFunc_MonotonicClock();
    timespec before{}, read{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    mono.now(&read);
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_LE(Ns(before), Ns(read));
    EXPECT_LE(Ns(read), Ns(after));
    // A deadline already passed returns at once; read as a length, it would
    // sleep as long as the machine has been up.
    EXPECT_TRUE(Returns(mono.sleepUntil, read)) << "a passed deadline still slept";
    // A later one is not left early.
    const timespec soon = Spec(Ns(after) + 2000000LL);
    ASSERT_TRUE(Returns(mono.sleepUntil, soon));
    timespec woke{};
    clock_gettime(CLOCK_MONOTONIC, &woke);
    EXPECT_GE(Ns(woke), Ns(soon));
}

}  // namespace
