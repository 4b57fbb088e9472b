// The ApTimer service and the USB timed sequence in virtual time.
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/usb_seq.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/panel_sim.h"
#include "support/panel_sim_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<TickType_t> g_Calls;

void Record(void)
{
    g_Calls.push_back(xTaskGetTickCountFromISR());
}

class ApTimerTest : public PanelSimTest {
protected:
    void SetUp() override
    {
        PanelSimTest::SetUp();
        if (HasFatalFailure())
            return;
        g_Calls.clear();
        ApTimer_Init();
        Event_Init();
        UsbSeq_InitLock();
    }

    // Events {1, 1, id} waiting in the queue (the queue keeps its order).
    static int Queued(uint32_t id)
    {
        int n = 0;
        std::vector<AppEvent> all;
        while (Event_Count() > 0) {
            AppEvent e;
            Event_Receive(&e);
            all.push_back(e);
            n += e.source == 1 && e.category == 1 && e.id == id;
        }
        for (const AppEvent& e : all)
            Event_Enqueue(&e);
        return n;
    }

};

// Runs fn at tick `at` in a task of priority 31 that is woken before the
// ApTimer pass of that tick.
struct AtTick {
    TickType_t at;
    void (*fn)(void);
};
AtTick g_At;
int g_AtDone;

void AtTickTask(void*)
{
    vTaskDelay(g_At.at - xTaskGetTickCount());
    g_At.fn();
    g_AtDone = 1;
    vTaskSuspend(nullptr);
}

void RunAt(TickType_t at, void (*fn)(void))
{
    g_At = {at, fn};
    g_AtDone = 0;
    xTaskCreate(AtTickTask, "At", 512, nullptr, 31, nullptr);
}

// The sequence's operations, run while slot 4 expires.
struct SeqOp {
    const char* what;
    void (*fn)(void);
};
const SeqOp kSeqOps[] = {
    {"cancel", [] { UsbSeq_Cancel(0); }},
    {"latch", [] { UsbSeq_Latch(); }},
    {"re-arm", [] { UsbSeq_Arm(); }},
};

// Slot 0 counts the passes: it stops if the service hangs.
uint32_t passes;
void CountPasses(void)
{
    passes = 0;
    ApTimer_Start(kApTimerLed, [] { passes++; }, 0, 1);
}

// Nothing armed or latched, the queue empty.
void RestartSequence(void)
{
    UsbSeq_Cancel(0);
    while (Event_Count() > 0) {
        AppEvent e;
        Event_Receive(&e);
    }
}

}  // namespace

TEST_F(ApTimerTest, OneShotFiresOnceAndNotBefore)
{
    const TickType_t t0 = xTaskGetTickCount();
    ApTimer_Start(kApTimerAutoOff, Record, 1, 4000);
    ASSERT_EQ(SimKernel_Advance(3999), 0);
    EXPECT_TRUE(g_Calls.empty());
    ASSERT_EQ(SimKernel_Advance(1), 0);
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0], t0 + 4000);
    ASSERT_EQ(SimKernel_Advance(5000), 0);
    EXPECT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(ApTimer_IsActive(kApTimerAutoOff), 0u);
}

TEST_F(ApTimerTest, StopInTheDueTickPreventsTheCall)
{
    const TickType_t t0 = xTaskGetTickCount();
    ApTimer_Start(kApTimerShutdown, Record, 1, 50);
    RunAt(t0 + 50, [] { ApTimer_Stop(kApTimerShutdown); });
    ASSERT_EQ(SimKernel_Advance(200), 0);
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(ApTimerTest, TicksWhileACallbackRunsAreMerged)
{
    static int calls;
    calls = 0;
    ApTimer_Start(kApTimerPower, [] {
        Record();
        if (++calls == 1)
            PanelSim_Busy(5);  // a slow callback
    }, 0, 1);
    ASSERT_EQ(SimKernel_Advance(20), 0);
    ASSERT_GE(g_Calls.size(), 3u);
    EXPECT_EQ(g_Calls[1] - g_Calls[0], 5u);  // the ticks of the busy pass became one
    EXPECT_EQ(g_Calls[2] - g_Calls[1], 1u);
    EXPECT_LT(g_Calls.size(), 20u);
}

TEST_F(ApTimerTest, UsbSequence)
{
    // Power on and off within 4 s: no event 9.
    UsbSeq_Arm();
    ASSERT_EQ(SimKernel_Advance(2000), 0);
    UsbSeq_Cancel(0);
    ASSERT_EQ(SimKernel_Advance(3000), 0);
    EXPECT_EQ(Queued(9), 0);
    // Power without data: exactly one event 9, at 4000 ms.
    UsbSeq_Arm();
    ASSERT_EQ(SimKernel_Advance(3999), 0);
    EXPECT_EQ(Queued(9), 0);
    ASSERT_EQ(SimKernel_Advance(1), 0);
    EXPECT_EQ(Queued(9), 1);
    ASSERT_EQ(SimKernel_Advance(5000), 0);
    EXPECT_EQ(Queued(9), 1);
    // Power goes: the queued event 9 is withdrawn.
    UsbSeq_Cancel(0);
    EXPECT_EQ(Queued(9), 0);
    // Data reported twice: one event 10.
    UsbSeq_Arm();
    UsbSeq_Latch();
    UsbSeq_Latch();
    EXPECT_EQ(Queued(10), 1);
    EXPECT_EQ(UsbSeq_IsArmed(), 0u);
    ASSERT_EQ(SimKernel_Advance(5000), 0);
    EXPECT_EQ(Queued(9), 0);
}

TEST_F(ApTimerTest, SequenceOperationsWhileSlotFourExpires)
{
    CountPasses();
    for (const SeqOp& op : kSeqOps) {
        for (int offset = -1; offset <= 1; offset++) {
            RestartSequence();
            const TickType_t t0 = xTaskGetTickCount();
            UsbSeq_Arm();
            RunAt(t0 + 4000 + offset, op.fn);
            const uint32_t before = passes;
            ASSERT_EQ(SimKernel_Advance(4100), 0) << op.what << " " << offset;
            // No deadlock: the operation returned and the service goes on.
            ASSERT_EQ(g_AtDone, 1) << op.what << " " << offset;
            ASSERT_GE(passes - before, 4000u) << op.what << " " << offset;
            EXPECT_EQ(Queued(9), 0) << op.what << " " << offset;
        }
    }
}

namespace {

// The operation under test runs in a task at Main's priority; the point hook
// lets slot 4's due tick pass at its n-th switch point.
struct InsideOp {
    void (*fn)(void);
    int stopAt;  // 0: count the points only
    int points;
    int inside;
    int done;
};
InsideOp g_Inside;

void InsideHook(void*)
{
    if (!g_Inside.inside || pcTaskGetName(nullptr) != std::string("Op"))
        return;
    if (++g_Inside.points == g_Inside.stopAt)
        SimKernel_Busy(3);  // ticks 4000..4002 pass here; ApTimer preempts
}

void InsideTask(void*)
{
    vTaskDelay(3999);
    g_Inside.inside = 1;
    g_Inside.fn();
    g_Inside.inside = 0;
    g_Inside.done = 1;
    vTaskSuspend(nullptr);
}

}  // namespace

// Slot 4 expires at every switch point inside Cancel, Arm and Latch (between
// the sequence lock's take and slot 4's stop among them): no deadlock, the
// service goes on and no event 9 is left.
TEST_F(ApTimerTest, SlotFourExpiresInsideEachSequenceOperation)
{
    CountPasses();
    SimKernel_SetPointHook(InsideHook, nullptr);
    for (const SeqOp& op : kSeqOps) {
        int total = -1;
        for (int stopAt = 0; total < 0 || stopAt <= total; stopAt++) {
            RestartSequence();
            g_Inside = {op.fn, stopAt, 0, 0, 0};
            UsbSeq_Arm();
            xTaskCreate(InsideTask, "Op", 512, nullptr, 13, nullptr);
            const uint32_t before = passes;
            ASSERT_EQ(SimKernel_Advance(4010), 0) << op.what << " " << stopAt;
            ASSERT_EQ(g_Inside.done, 1) << op.what << " hangs at point " << stopAt;
            ASSERT_GE(passes - before, 4000u) << op.what << " " << stopAt;
            EXPECT_EQ(Queued(9), 0) << op.what << " " << stopAt;
            if (stopAt == 0) {
                total = g_Inside.points;
                ASSERT_GE(total, 2) << op.what;
            }
        }
    }
    SimKernel_SetPointHook(nullptr, nullptr);
}

namespace {

std::atomic<uint32_t> g_Posted;

void Poster(void* p)
{
    const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    for (uint32_t i = 0; i < 5000; i++) {
        Event_Post(kEvTypeSystem, 3, 17, base, i);  // system events with distinct words: never compacted away
        if (i % 64 == 0)
            vTaskDelay(1);
    }
    g_Posted += 5000;
    vTaskSuspend(nullptr);
}

void IsrPoster(void)
{
    Event_PostFromISR(kEvTypeButton, kEvBtnOn, 2, 0, 0);
}

}  // namespace

TEST_F(ApTimerTest, FourTasksAndAnInterruptLoseNoSystemEvent)
{
    g_Posted = 0;
    SimKernel_SetIrqHandler(60, IsrPoster);
    NVIC_SetPriority(60, 5);
    NVIC_EnableIRQ(60);
    for (uintptr_t t = 0; t < 4; t++)
        xTaskCreate(Poster, "Poster", 512, reinterpret_cast<void*>(t), 11 + t % 2, nullptr);
    std::vector<uint32_t> seen(4, 0);
    uint32_t buttons = 0, received = 0;
    for (int turn = 0; turn < 200000 && (g_Posted < 20000 || Event_Count() > 0); turn++) {
        if (turn % 50 == 0)
            SimKernel_RaiseIrq(60);
        if (Event_Count() == 0) {
            SimKernel_Advance(1);
            continue;
        }
        AppEvent e;
        Event_Receive(&e);
        if (e.source == kEvTypeSystem) {
            ASSERT_LT(e.flag, 4u);
            EXPECT_EQ(e.value, seen[e.flag]);  // each poster's events in order, none lost
            seen[e.flag]++;
            received++;
        } else {
            buttons++;
        }
    }
    EXPECT_EQ(received, 20000u);
    EXPECT_GT(buttons, 0u);
}
