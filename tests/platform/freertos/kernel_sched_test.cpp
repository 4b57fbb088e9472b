// The run token in virtual time: who runs when, what a handler's give does,
// time-outs at their tick, priority inheritance, interrupt masking and
// pending lines. Each scenario runs twice and must give the same trace.
#include "platform/freertos/cmsis.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/sim_kernel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks scheduling order on the simulated kernel, with the test itself as its lowest
// helper-facing task at priority 1. A test starts tasks or sets handlers, then moves virtual time
// with SimKernel_Advance or SimKernel_Busy, or lets pending lines in with SimKernel_Point. Tasks
// and handlers append name@tick to one shared trace, which is compared with the exact expected
// order. The fixture boots a new kernel for each test, and Twice boots another between its two
// runs.
std::vector<std::string> g_Trace;

// Reads the tick through the FromISR call because handlers use this function as well as tasks.
void Note(const std::string& s)
{
    g_Trace.push_back(s + "@" + std::to_string(xTaskGetTickCountFromISR()));
}

struct Spawn {
    std::function<void()> body;
};
std::vector<std::unique_ptr<Spawn>> g_Bodies;  // as long as the kernel runs

// Suspends itself after the body instead of returning, so the task stays in place until the kernel
// is shut down.
void SpawnMain(void* p)
{
    static_cast<Spawn*>(p)->body();
    vTaskSuspend(nullptr);
}

TaskHandle_t Start(const char* name, UBaseType_t prio, std::function<void()> body)
{
    TaskHandle_t h = nullptr;
    // Each body has its own heap object, so the pointer handed to the task stays valid when the
    // vector grows.
    g_Bodies.push_back(std::make_unique<Spawn>(Spawn{std::move(body)}));
    EXPECT_EQ(xTaskCreate(SpawnMain, name, 256, g_Bodies.back().get(), prio, &h), pdPASS);
    return h;
}

class KernelSched : public ::testing::Test {
protected:
    // The test is the task "Test" at priority 1: the others run whenever it waits.
    void Boot()
    {
        g_Trace.clear();
        SimKernelConfig cfg;
        cfg.virtualTime = true;
        cfg.callerPriority = 1;
        ASSERT_EQ(SimKernel_Start(&cfg), 0);
    }
    void SetUp() override { Boot(); }
    // The kernel goes down first, since its tasks may still be inside a body that g_Bodies owns.
    void TearDown() override
    {
        SimKernel_Shutdown();
        g_Bodies.clear();
    }

    // Runs scenario on a fresh kernel twice; both traces must match.
    std::vector<std::string> Twice(const std::function<void()>& scenario)
    {
        // The scenario must create every object it uses, because the second run starts on a new
        // kernel.
        scenario();
        // A copy is needed, as Boot clears g_Trace before the second run.
        const std::vector<std::string> first = g_Trace;
        SimKernel_Shutdown();
        g_Bodies.clear();
        Boot();
        scenario();
        EXPECT_EQ(first, g_Trace);
        return g_Trace;
    }
};

// Handlers take no arguments, so the objects they work on are passed through these globals.
SemaphoreHandle_t g_Sem;
QueueHandle_t g_Queue;
int g_QueueRefused;

// The notes before and after the give show that waking a task does not switch to it until the
// handler has finished.
void GiveIsr(void)
{
    Note("isr");
    BaseType_t woken = pdFALSE;
    xSemaphoreGiveFromISR(g_Sem, &woken);
    Note(woken ? "isr woke" : "isr no wake");
    portYIELD_FROM_ISR(woken);
}

void SendIsr(void)
{
    for (uint32_t i = 0; i < 3; i++) {
        if (xQueueSendFromISR(g_Queue, &i, nullptr) != pdPASS)
            g_QueueRefused++;
    }
}

void Line4Isr(void) { Note("line41"); }
void Line5Isr(void) { Note("line40"); }
void PendingIsr(void) { Note("line42"); }

}  // namespace

// At tick 5 three tasks wake together: C20 goes first by priority, then A10 before B10, in the
// order they began to wait. The test resumes only when its ten ticks are over.
TEST_F(KernelSched, WakeOrderIsByPriorityThenReadiness)
{
    const auto trace = Twice([] {
        Start("A10", 10, [] { vTaskDelay(5); Note("A10"); });
        Start("B10", 10, [] { vTaskDelay(5); Note("B10"); });
        Start("C20", 20, [] { vTaskDelay(5); Note("C20"); });
        Start("D5", 5, [] { vTaskDelay(3); Note("D5"); });
        Start("E20", 20, [] { vTaskDelay(7); Note("E20"); });
        ASSERT_EQ(SimKernel_Advance(10), 0);
        Note("test");
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"D5@3", "C20@5", "A10@5", "B10@5", "E20@7", "test@10"}));
}

TEST_F(KernelSched, HandlerGiveSwitchesAtItsExit)
{
    const auto trace = Twice([] {
        g_Sem = xSemaphoreCreateBinary();
        Start("Waiter", 10, [] {
            xSemaphoreTake(g_Sem, portMAX_DELAY);
            Note("waiter");
        });
        SimKernel_SetIrqHandler(40, GiveIsr);
        NVIC_SetPriority(40, 5);
        NVIC_EnableIRQ(40);
        ASSERT_EQ(SimKernel_Advance(1), 0);  // the waiter blocks
        // Raising only marks the line as pending, so "before" still comes ahead of the handler's
        // first note.
        SimKernel_RaiseIrq(40);
        Note("before");
        SimKernel_Point();  // the line is taken here; the waiter runs at the handler's exit
        Note("after");
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"before@1", "isr@1", "isr woke@1", "waiter@1", "after@1"}));
}

TEST_F(KernelSched, TakeTimesOutAtItsTick)
{
    static BaseType_t result;
    static TickType_t at;
    // 99 is neither pdTRUE nor pdFALSE, so it proves that the take has not returned yet.
    result = 99;
    g_Sem = xSemaphoreCreateBinary();
    Start("Taker", 10, [] {
        vTaskDelay(2);
        // Called at tick 2 with a limit of 5, so it must give up at tick 7: not within the first
        // six ticks, but on the one after.
        result = xSemaphoreTake(g_Sem, 5);
        at = xTaskGetTickCount();
    });
    ASSERT_EQ(SimKernel_Advance(6), 0);
    EXPECT_EQ(result, 99);  // still waiting at tick 6
    ASSERT_EQ(SimKernel_Advance(1), 0);
    EXPECT_EQ(result, pdFALSE);
    EXPECT_EQ(at, 7u);
}

// Low holds the mutex when High blocks on it at tick 2, so Low rises from 2 to 10 and runs ahead
// of Mid (5). Its give lets High in and drops it back to 2, which is why "mid" comes before "low
// gave".
TEST_F(KernelSched, InheritanceLiftsTheHolderAboveAMiddleTask)
{
    static SemaphoreHandle_t mutex, goLow, goMid;
    static TaskHandle_t low;
    static UBaseType_t lifted;
    const auto trace = Twice([] {
        mutex = xSemaphoreCreateMutex();
        goLow = xSemaphoreCreateBinary();
        goMid = xSemaphoreCreateBinary();
        low = Start("Low", 2, [] {
            xSemaphoreTake(mutex, portMAX_DELAY);
            xSemaphoreTake(goLow, portMAX_DELAY);
            Note("low works");
            xSemaphoreGive(mutex);
            Note("low gave");
        });
        Start("Mid", 5, [] {
            xSemaphoreTake(goMid, portMAX_DELAY);
            Note("mid");
        });
        Start("High", 10, [] {
            vTaskDelay(2);
            xSemaphoreTake(mutex, portMAX_DELAY);
            Note("high got");
            xSemaphoreGive(mutex);
        });
        ASSERT_EQ(SimKernel_Advance(3), 0);
        lifted = uxTaskPriorityGet(low);
        // Low and Mid become ready together.
        vTaskSuspendAll();
        // With the scheduler suspended, neither give can switch tasks. Mid is even given first, so
        // only the inherited priority can put Low ahead.
        xSemaphoreGive(goMid);
        xSemaphoreGive(goLow);
        xTaskResumeAll();
        Note("test");
    });
    EXPECT_EQ(lifted, 10u);
    EXPECT_EQ(trace, (std::vector<std::string>{"low works@3", "high got@3", "mid@3", "low gave@3", "test@3"}));
    EXPECT_EQ(uxTaskPriorityGet(low), 2u);
}

// The handler sends three items to a queue of two, so exactly one is refused and two remain.
TEST_F(KernelSched, FullQueueRefusesAHandlersSend)
{
    g_Queue = xQueueCreate(2, sizeof(uint32_t));
    g_QueueRefused = 0;
    SimKernel_SetIrqHandler(50, SendIsr);
    NVIC_SetPriority(50, 5);
    NVIC_EnableIRQ(50);
    SimKernel_RaiseIrq(50);
    SimKernel_Point();
    EXPECT_EQ(g_QueueRefused, 1);
    EXPECT_EQ(uxQueueMessagesWaiting(g_Queue), 2u);
}

TEST_F(KernelSched, NotificationsCountGives)
{
    static uint32_t got[4];
    static TaskHandle_t taker;
    taker = Start("Taker", 10, [] {
        got[0] = ulTaskNotifyTake(pdFALSE, portMAX_DELAY);
        got[1] = ulTaskNotifyTake(pdFALSE, 0);
        got[2] = ulTaskNotifyTake(pdTRUE, 0);
        // Nothing gives any more, so this waits its three ticks and returns 0, within the five
        // ticks the test advances.
        got[3] = ulTaskNotifyTake(pdFALSE, 3);
    });
    // The three gives add up before the taker can run, so its first take sees all of them at once.
    vTaskSuspendAll();
    xTaskNotifyGive(taker);
    xTaskNotifyGive(taker);
    xTaskNotifyGive(taker);
    xTaskResumeAll();
    ASSERT_EQ(SimKernel_Advance(5), 0);
    // Three gives: taken one at a time (3, then 2), then cleared (1), then none.
    EXPECT_EQ(got[0], 3u);
    EXPECT_EQ(got[1], 2u);
    EXPECT_EQ(got[2], 1u);
    EXPECT_EQ(got[3], 0u);
}

TEST_F(KernelSched, BasepriHoldsPriorityFiveNotFour)
{
    const auto trace = Twice([] {
        SimKernel_SetIrqHandler(40, Line5Isr);
        SimKernel_SetIrqHandler(41, Line4Isr);
        NVIC_SetPriority(40, 5);
        NVIC_SetPriority(41, 4);
        NVIC_EnableIRQ(40);
        NVIC_EnableIRQ(41);
        __set_BASEPRI(0x50);
        SimKernel_RaiseIrq(40);
        SimKernel_RaiseIrq(41);
        SimKernel_Point();
        Note("masked");
        EXPECT_EQ(NVIC_GetPendingIRQ(40), 1u);
        __set_BASEPRI(0);
        Note("unmasked");
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"line41@0", "masked@0", "line40@0", "unmasked@0"}));
}

// A line raised while disabled stays pending through the switch point, and its handler runs inside
// the enabling call.
TEST_F(KernelSched, PendingLineRunsOnEnable)
{
    SimKernel_SetIrqHandler(42, PendingIsr);
    NVIC_SetPriority(42, 5);
    SimKernel_RaiseIrq(42);
    SimKernel_Point();
    Note("disabled");
    NVIC_EnableIRQ(42);
    Note("enabled");
    EXPECT_EQ(g_Trace, (std::vector<std::string>{"disabled@0", "line42@0", "enabled@0"}));
}

TEST_F(KernelSched, TimersFireInTheServiceTask)
{
    static int fired;
    fired = 0;
    TimerHandle_t t = xTimerCreate("Tick", 10, pdTRUE, nullptr, [](TimerHandle_t) { fired++; });
    ASSERT_EQ(xTimerStart(t, 0), pdPASS);
    // Firings fall at ticks 10, 20 and 30. With the later 20 ticks the clock reaches 55 ticks, or
    // 55000 microseconds at 1000 per tick.
    ASSERT_EQ(SimKernel_Advance(35), 0);
    EXPECT_EQ(fired, 3);
    xTimerStop(t, 0);
    ASSERT_EQ(SimKernel_Advance(20), 0);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(SimKernel_NowUs(), 55000u);
}

// The task wakes at 2 and 4, in the middle of the busy stretch. Its third wake would be at 6,
// after the test has ended at 5, so only two ticks are in the trace.
TEST_F(KernelSched, BusyCallerIsPreemptedByTicks)
{
    const auto trace = Twice([] {
        Start("Tick", 10, [] {
            for (int i = 0; i < 3; i++) {
                vTaskDelay(2);
                Note("tick");
            }
        });
        Note("busy");
        SimKernel_Busy(5);
        Note("done");
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"busy@0", "tick@2", "tick@4", "done@5"}));
}
