// The preemptive kernel on the M33 (qemu): the tests run in the task "Runner"
// (priority 10) with the scheduler started. Every time is judged in ticks of
// the guest's own SysTick.
#include "platform/freertos/cmsis.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/port_m33.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/m33_qemu/semihost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Exercises the kernel from inside a running task: main creates Runner and starts the scheduler,
// and Runner runs the tests and exits with their result. Helper tasks are created above, at or
// below the runner's priority, so that creation, blocking and interrupts give a predictable order.
// They leave that order as letters in a shared log, or report that they are done through a shared
// counting semaphore. Interrupt cases raise one line by software, and its handler calls whatever
// function the test has installed.
constexpr UBaseType_t kRunnerPrio = 10;
constexpr IRQn_Type kSoftLine = 40;
constexpr TickType_t kLimit = 2000;  // a wait that should end long before

// Holds up to 31 letters and the terminator, so it can be compared as a string at any moment.
char s_Log[32];
int s_LogLen = 0;

// The index, the letter and the terminator change together inside the critical section, because
// tasks of different priorities write here and may preempt one another. Once the log is full,
// further letters are dropped.
void Note(char c)
{
    taskENTER_CRITICAL();
    if (s_LogLen < static_cast<int>(sizeof s_Log) - 1)
        s_Log[s_LogLen++] = c;
    s_Log[s_LogLen] = 0;
    taskEXIT_CRITICAL();
}

// Takes no lock, so call it only while no helper task can still be noting.
void ClearLog(void)
{
    s_LogLen = 0;
    s_Log[0] = 0;
}

// A task that notes its letter once and ends.
void NoteTask(void* p)
{
    Note(static_cast<char>(reinterpret_cast<uintptr_t>(p)));
}

// Packs the letter into the task parameter itself, so nothing has to stay alive until the task
// reads it. NoteTask unpacks it.
void* Letter(char c)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(c));
}

// Made by the first SetUp and kept for all later tests. Its count is not reset, so a test must
// take exactly as many gives as its helpers make.
SemaphoreHandle_t s_Done;

void WaitDone(int n)
{
    for (int i = 0; i < n; i++)
        ASSERT_EQ(xSemaphoreTake(s_Done, kLimit), pdPASS);
}

// The soft interrupt line's work, set by each test.
void (*s_IrqWork)(BaseType_t* woken) = nullptr;

// The flag must start as pdFALSE, since the kernel's FromISR calls only ever raise it. The yield
// comes last, so a woken higher task runs as soon as the handler exits.
void SoftIrq(void)
{
    BaseType_t woken = pdFALSE;
    if (s_IrqWork)
        s_IrqWork(&woken);
    portYIELD_FROM_ISR(woken);
}

// The barriers make the pended interrupt take effect before the next instruction. With the line
// enabled and unmasked, the handler has therefore run by the time this returns.
void RaiseSoftIrq(void)
{
    NVIC_SetPendingIRQ(kSoftLine);
    __DSB();
    __ISB();
}

class Kernel : public testing::Test {
protected:
    void SetUp() override
    {
        ClearLog();
        if (!s_Done)
            s_Done = xSemaphoreCreateCounting(16, 0);
    }
};

}  // namespace

// A const at namespace scope is local to its file in C++. The extern gives both table symbols
// external linkage, so that other files can link to them.
extern const IrqTableEntry g_IrqTable[] = {{static_cast<uint16_t>(kSoftLine), SoftIrq}};
extern const uint32_t g_IrqTableSize = 1;

// Mask 0x41 joins bits 6 and 0 of the exception return value, and 0x0C joins bits 3 and 2.
TEST_F(Kernel, TasksRunInTheNonSecureStateOnTheProcessStack)
{
    const uint32_t r = PortM33_ExcReturn();
    EXPECT_EQ(r & 0x41u, 0u);  // S and ES clear: a non-secure exception returning to non-secure code
    EXPECT_EQ(r & 0x0Cu, 0x0Cu);  // thread mode on the process stack
    uint32_t control;
    __asm volatile("mrs %0, control" : "=r"(control));
    EXPECT_EQ(control & 2u, 2u);  // SPSEL: this task runs on its own stack
}

// Low (5) is ready after its creation but cannot run while the runner (10) is busy. High (12)
// preempts inside xTaskCreate, so H lands before b. The one-tick delay then lets Low note its L
// before c.
TEST_F(Kernel, AHigherTaskRunsAtOnceALowerOneOnlyWhenTheRunnerWaits)
{
    ASSERT_EQ(xTaskCreate(NoteTask, "Low", 256, Letter('L'), kRunnerPrio - 5, nullptr), pdPASS);
    Note('a');
    ASSERT_EQ(xTaskCreate(NoteTask, "High", 256, Letter('H'), kRunnerPrio + 2, nullptr), pdPASS);
    Note('b');
    vTaskDelay(1);
    Note('c');
    EXPECT_STREQ(s_Log, "aHbLc");
}

// Neither spinner ever blocks or yields before its time is up, so both counters can only move if
// the tick itself switches between tasks of equal priority.
TEST_F(Kernel, EqualPrioritiesShareTheCoreTickByTick)
{
    static volatile uint32_t counts[2];
    static TickType_t until;
    counts[0] = 0;
    counts[1] = 0;
    until = xTaskGetTickCount() + 20;
    auto spin = [](void* p) {
        volatile uint32_t* c = static_cast<volatile uint32_t*>(p);
        // The signed difference stays right when the tick counter wraps: with until at 5 and the
        // count at 0xFFFFFFFE the result is -7, still before the end.
        while (static_cast<int32_t>(xTaskGetTickCount() - until) < 0)
            *c = *c + 1;
        xSemaphoreGive(s_Done);
    };
    vTaskPrioritySet(nullptr, kRunnerPrio + 2);  // both ready before either runs
    ASSERT_EQ(xTaskCreate(spin, "SpinA", 256, const_cast<uint32_t*>(&counts[0]), kRunnerPrio + 1, nullptr), pdPASS);
    ASSERT_EQ(xTaskCreate(spin, "SpinB", 256, const_cast<uint32_t*>(&counts[1]), kRunnerPrio + 1, nullptr), pdPASS);
    // Back at 10 the runner is below both spinners at 11, so they start here and it goes on only
    // when they leave the core.
    vTaskPrioritySet(nullptr, kRunnerPrio);
    WaitDone(2);
    EXPECT_GT(counts[0], 0u);
    EXPECT_GT(counts[1], 0u);
}

// Each row blocks on something that never happens. The time spent may exceed the limit by one
// tick, because a tick can pass between the two clock readings and the wait.
TEST_F(Kernel, WaitsTimeOutOnTheTick)
{
    QueueHandle_t q = xQueueCreate(1, sizeof(uint32_t));
    SemaphoreHandle_t s = xSemaphoreCreateCounting(1, 0);
    uint32_t v = 0;
    const struct {
        const char* what;
        TickType_t ticks;
    } cases[] = {{"receive", 50}, {"take", 7}, {"notify", 13}, {"send", 21}, {"delay", 30}};
    for (const auto& c : cases) {
        const TickType_t t0 = xTaskGetTickCount();
        BaseType_t r = pdFAIL;
        if (!std::strcmp(c.what, "receive"))
            r = xQueueReceive(q, &v, c.ticks);
        else if (!std::strcmp(c.what, "take"))
            r = xSemaphoreTake(s, c.ticks);
        else if (!std::strcmp(c.what, "notify"))
            r = ulTaskNotifyTake(pdTRUE, c.ticks) ? pdPASS : pdFAIL;
        else if (!std::strcmp(c.what, "send")) {
            // The first send fills the only slot, so the second one has to wait. The reset then
            // leaves the queue empty again.
            ASSERT_EQ(xQueueSend(q, &v, 0), pdPASS);
            r = xQueueSend(q, &v, c.ticks);
            xQueueReset(q);
        } else {
            // A delay has no result, so r keeps its pdFAIL and passes the shared check below.
            vTaskDelay(c.ticks);
        }
        const TickType_t spent = xTaskGetTickCount() - t0;
        EXPECT_EQ(r, pdFAIL) << c.what;
        EXPECT_GE(spent, c.ticks) << c.what;
        EXPECT_LE(spent, c.ticks + 1) << c.what;
    }
    vQueueDelete(q);
    vSemaphoreDelete(s);
}

namespace {

SemaphoreHandle_t s_Sem;
QueueHandle_t s_Queue;

// Runs below the runner, so its 20 ticks begin only once the runner blocks on the semaphore.
void GiveAfter20(void*)
{
    vTaskDelay(20);
    xSemaphoreGive(s_Sem);
}

void ReceiveAfter10(void*)
{
    vTaskDelay(10);
    uint32_t v;
    // Needs no wait, because the test has put an item in the queue before this task is created.
    xQueueReceive(s_Queue, &v, 0);
    Note(static_cast<char>('0' + v));
}

}  // namespace

// Both limits lie far beyond the event, so a wait of 20 or 10 ticks shows that the event ended it.
// The taker (11) outranks the runner, so it has noted its 1 before the blocked send returns.
TEST_F(Kernel, AWaitEndsOnItsEventBeforeItsTimeOut)
{
    s_Sem = xSemaphoreCreateCounting(1, 0);
    ASSERT_EQ(xTaskCreate(GiveAfter20, "Giver", 256, nullptr, kRunnerPrio - 1, nullptr), pdPASS);
    TickType_t t0 = xTaskGetTickCount();
    EXPECT_EQ(xSemaphoreTake(s_Sem, 100), pdPASS);
    TickType_t spent = xTaskGetTickCount() - t0;
    EXPECT_GE(spent, 20u);
    EXPECT_LE(spent, 21u);

    s_Queue = xQueueCreate(1, sizeof(uint32_t));
    uint32_t one = 1, two = 2;
    ASSERT_EQ(xQueueSend(s_Queue, &one, 0), pdPASS);
    ASSERT_EQ(xTaskCreate(ReceiveAfter10, "Taker", 256, nullptr, kRunnerPrio + 1, nullptr), pdPASS);
    t0 = xTaskGetTickCount();
    EXPECT_EQ(xQueueSend(s_Queue, &two, portMAX_DELAY), pdPASS);  // room once the taker took one
    spent = xTaskGetTickCount() - t0;
    EXPECT_GE(spent, 10u);
    EXPECT_LE(spent, 11u);
    EXPECT_STREQ(s_Log, "1");
    uint32_t got = 0;
    EXPECT_EQ(xQueueReceive(s_Queue, &got, 0), pdPASS);
    EXPECT_EQ(got, 2u);
    vQueueDelete(s_Queue);
    vSemaphoreDelete(s_Sem);
}

TEST_F(Kernel, DelayUntilKeepsAFixedPeriod)
{
    TickType_t wake = xTaskGetTickCount();
    const TickType_t t0 = wake;
    for (int i = 1; i <= 5; i++) {
        // The call itself moves wake on by 10, so time spent between calls does not add up: the
        // five wakes come exactly 10, 20, 30, 40 and 50 ticks after the start.
        vTaskDelayUntil(&wake, 10);
        EXPECT_EQ(xTaskGetTickCount() - t0, static_cast<TickType_t>(10 * i));
    }
}

namespace {

TickType_t s_FiredAt[8];
int s_Fired = 0;
const char* s_FiredIn = nullptr;

// Stores at most eight times but gives s_Done on every firing. The name of the current task shows
// which task runs the callback.
void OnTimer(TimerHandle_t t)
{
    if (s_Fired < 8)
        s_FiredAt[s_Fired++] = xTaskGetTickCount();
    s_FiredIn = pcTaskGetName(nullptr);
    xSemaphoreGive(s_Done);
}

}  // namespace

TEST_F(Kernel, TimersFireFromTheTimerTaskOnTime)
{
    s_Fired = 0;
    TimerHandle_t once = xTimerCreate("Once", 30, pdFALSE, nullptr, OnTimer);
    ASSERT_NE(once, nullptr);
    const TickType_t t0 = xTaskGetTickCount();
    ASSERT_EQ(xTimerStart(once, 0), pdPASS);
    EXPECT_EQ(xTimerIsTimerActive(once), pdTRUE);
    WaitDone(1);
    EXPECT_EQ(s_FiredAt[0] - t0, 30u);
    EXPECT_STREQ(s_FiredIn, "Tmr Svc");
    EXPECT_EQ(xTimerIsTimerActive(once), pdFALSE);
    // Longer than the 30-tick period, so a wrongly repeated firing would show up in the count.
    vTaskDelay(50);
    EXPECT_EQ(s_Fired, 1);  // a one-shot fires once
    EXPECT_EQ(xTimerDelete(once, 0), pdPASS);

    s_Fired = 0;
    TimerHandle_t every = xTimerCreate("Every", 10, pdTRUE, nullptr, OnTimer);
    const TickType_t t1 = xTaskGetTickCount();
    ASSERT_EQ(xTimerStart(every, 0), pdPASS);
    // Four gives mean firings at 10, 20, 30 and 40 ticks after the start. The stop comes before
    // the fifth, and the 30-tick wait afterwards would reveal any that still came.
    WaitDone(4);
    EXPECT_EQ(xTimerStop(every, 0), pdPASS);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(s_FiredAt[i] - t1, static_cast<TickType_t>(10 * (i + 1)));
    vTaskDelay(30);
    EXPECT_EQ(s_Fired, 4);
    xTimerDelete(every, 0);
}

// Three gives make a count of 3. A take with pdFALSE returns 3 and leaves 2, the next with pdTRUE
// returns 2 and clears it, and the last finds 0.
TEST_F(Kernel, NotificationsCountAndClear)
{
    TaskHandle_t me = xTaskGetCurrentTaskHandle();
    xTaskNotifyGive(me);
    xTaskNotifyGive(me);
    xTaskNotifyGive(me);
    EXPECT_EQ(ulTaskNotifyTake(pdFALSE, 0), 3u);
    EXPECT_EQ(ulTaskNotifyTake(pdTRUE, 0), 2u);
    EXPECT_EQ(ulTaskNotifyTake(pdTRUE, 0), 0u);
}

namespace {

// The handler leaves its results here for the test, which reads them after the line has been
// raised.
QueueHandle_t s_IsrQueue;
BaseType_t s_IsrResult;
BaseType_t s_IsrWoken;
TaskHandle_t s_Waiter;

void SendFromIsr(BaseType_t* woken)
{
    uint32_t v = 5;
    s_IsrResult = xQueueSendFromISR(s_IsrQueue, &v, woken);
    s_IsrWoken = *woken;
}

void NotifyFromIsr(BaseType_t* woken)
{
    vTaskNotifyGiveFromISR(s_Waiter, woken);
    s_IsrWoken = *woken;
}

void QueueWaiter(void*)
{
    uint32_t v = 0;
    if (xQueueReceive(s_IsrQueue, &v, kLimit) == pdPASS)
        Note(static_cast<char>('0' + v));
}

void NotifyWaiter(void*)
{
    if (ulTaskNotifyTake(pdTRUE, kLimit))
        Note('N');
}

}  // namespace

// The waiter (15) runs on creation and blocks on the empty queue before the line is raised. The
// send wakes it, so it notes 5 at the handler's exit, ahead of the runner's r.
TEST_F(Kernel, AnInterruptsSendWakesAHigherTaskBeforeTheInterruptedOneGoesOn)
{
    s_IsrQueue = xQueueCreate(1, sizeof(uint32_t));
    // A handler that calls FromISR functions must not be more urgent than the kernel's limit for
    // such calls; a larger number is less urgent.
    NVIC_SetPriority(kSoftLine, 6);
    NVIC_EnableIRQ(kSoftLine);
    ASSERT_EQ(xTaskCreate(QueueWaiter, "QWait", 256, nullptr, kRunnerPrio + 5, nullptr), pdPASS);
    s_IrqWork = SendFromIsr;
    RaiseSoftIrq();
    Note('r');
    EXPECT_EQ(s_IsrResult, pdPASS);
    EXPECT_EQ(s_IsrWoken, pdTRUE);
    EXPECT_STREQ(s_Log, "5r");

    // Nobody waits and the queue fills: the second send is refused, never waits.
    RaiseSoftIrq();
    EXPECT_EQ(s_IsrResult, pdPASS);
    EXPECT_EQ(s_IsrWoken, pdFALSE);
    RaiseSoftIrq();
    EXPECT_EQ(s_IsrResult, errQUEUE_FULL);

    ClearLog();
    ASSERT_EQ(xTaskCreate(NotifyWaiter, "NWait", 256, nullptr, kRunnerPrio + 5, &s_Waiter), pdPASS);
    s_IrqWork = NotifyFromIsr;
    RaiseSoftIrq();
    Note('r');
    EXPECT_EQ(s_IsrWoken, pdTRUE);
    EXPECT_STREQ(s_Log, "Nr");
    // The line is disabled before the work pointer is cleared and the queue deleted, so no handler
    // can reach a deleted queue.
    NVIC_DisableIRQ(kSoftLine);
    s_IrqWork = nullptr;
    vQueueDelete(s_IsrQueue);
}

namespace {

SemaphoreHandle_t s_Mutex;
TaskHandle_t s_Holder;

// Keeps the mutex while it waits for a notification, so the test decides when it is released. The
// letters on either side of the give show where the inherited priority ends.
void HoldMutex(void*)
{
    xSemaphoreTake(s_Mutex, portMAX_DELAY);
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
    Note('g');
    xSemaphoreGive(s_Mutex);
    Note('G');
}

void WantMutex(void*)
{
    if (xSemaphoreTake(s_Mutex, portMAX_DELAY) == pdPASS) {
        Note('T');
        xSemaphoreGive(s_Mutex);
    }
}

}  // namespace

// The holder starts at 5 and is lifted to 12 when the wanter blocks. Once notified it notes g and
// gives, the wanter notes T, and the holder falls back to 5. Its G appears only when the runner
// delays.
TEST_F(Kernel, AMutexHolderInheritsTheWaitersPriority)
{
    s_Mutex = xSemaphoreCreateMutex();
    ASSERT_EQ(xTaskCreate(HoldMutex, "Holder", 256, nullptr, kRunnerPrio - 5, &s_Holder), pdPASS);
    // Lets the lower holder run and take the mutex before the wanter asks for it.
    vTaskDelay(1);
    EXPECT_EQ(xSemaphoreGetMutexHolder(s_Mutex), s_Holder);
    ASSERT_EQ(xTaskCreate(WantMutex, "Wanter", 256, nullptr, kRunnerPrio + 2, nullptr), pdPASS);
    EXPECT_EQ(uxTaskPriorityGet(s_Holder), kRunnerPrio + 2);
    xTaskNotifyGive(s_Holder);  // the holder now runs above the runner
    EXPECT_STREQ(s_Log, "gT");  // its give let the waiter in and dropped it back below the runner
    EXPECT_EQ(uxTaskPriorityGet(s_Holder), kRunnerPrio - 5);
    vTaskDelay(1);
    EXPECT_STREQ(s_Log, "gTG");
    vSemaphoreDelete(s_Mutex);
}

namespace {

volatile float s_FpuResult[2];

// Floating-point work kept in registers across switches (yields and ticks).
void FpuWork(void* p)
{
    const int which = static_cast<int>(reinterpret_cast<uintptr_t>(p));
    float acc = which ? 1.5f : -2.25f;
    const float k = which ? 0.75f : 1.125f;
    for (int i = 0; i < 4000; i++) {
        acc = acc * 0.999f + k;
        if (i % 500 == 0)
            taskYIELD();
    }
    s_FpuResult[which] = acc;
    xSemaphoreGive(s_Done);
}

// Repeats the arithmetic of FpuWork without the yields. The results are compared for exact
// equality, so constants, step order and loop count must stay the same in both.
float FpuExpected(int which)
{
    float acc = which ? 1.5f : -2.25f;
    const float k = which ? 0.75f : 1.125f;
    for (int i = 0; i < 4000; i++)
        acc = acc * 0.999f + k;
    return acc;
}

}  // namespace

TEST_F(Kernel, EachTaskKeepsItsFloatingPointRegisters)
{
    ASSERT_EQ(xTaskCreate(FpuWork, "Fpu0", 512, reinterpret_cast<void*>(0), kRunnerPrio + 1, nullptr), pdPASS);
    ASSERT_EQ(xTaskCreate(FpuWork, "Fpu1", 512, reinterpret_cast<void*>(1), kRunnerPrio + 1, nullptr), pdPASS);
    WaitDone(2);
    EXPECT_EQ(s_FpuResult[0], FpuExpected(0));
    EXPECT_EQ(s_FpuResult[1], FpuExpected(1));
}

// A task that ends gives its memory back only when the idle task runs, so the runner must delay
// before each reading of the free heap size.
TEST_F(Kernel, SuspendedTasksWaitForResumeAndDeletedOnesGiveBackTheirMemory)
{
    vTaskDelay(2);  // the idle task frees what the earlier tests left
    const size_t before = xPortGetFreeHeapSize();
    TaskHandle_t t = nullptr;
    // Above the runner, so it runs and suspends itself before xTaskCreate returns. The resume
    // later runs it to its end at once.
    ASSERT_EQ(xTaskCreate([](void*) {
                  vTaskSuspend(nullptr);
                  Note('R');
              },
                          "Sleeper", 256, nullptr, kRunnerPrio + 1, &t),
              pdPASS);
    EXPECT_STREQ(s_Log, "");
    vTaskDelay(5);
    EXPECT_STREQ(s_Log, "");
    vTaskResume(t);
    EXPECT_STREQ(s_Log, "R");
    vTaskDelay(2);
    EXPECT_EQ(xPortGetFreeHeapSize(), before);
}

namespace {

void Runner(void*)
{
    Semihost_Exit(fxtest::RunAll());
}

}  // namespace

// Control comes back from the scheduler only if it could not start, hence the failure code. The
// runner's stack is the largest because every test body runs on it.
int main(void)
{
    xTaskCreate(Runner, "Runner", 4096, nullptr, kRunnerPrio, nullptr);
    vTaskStartScheduler();
    return 1;
}
