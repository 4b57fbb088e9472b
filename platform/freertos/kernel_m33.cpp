// The panel firmware's preemptive kernel on the Cortex-M33: the highest ready
// task runs, equal priorities share the core tick by tick, a woken task of
// higher priority preempts at once (a handler's wake when it asks for the
// switch). Waits end on their event or on the 1 ms SysTick. Before
// vTaskStartScheduler the caller is the task "Test": no task runs, a wait that
// cannot be met at once times out at once and the ticks of a wait or delay
// are counted as passed (the portable test images run that way).
// Every kernel object lives on the heap; lists are scanned (a few dozen tasks).
#include "platform/freertos/cmsis.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/heap.h"
#include "platform/freertos/platform_halt.h"
#include "platform/freertos/port_m33.h"

#include <cstdio>
#include <cstring>

namespace {

// Ready also covers the running task. Blocked ends on an event or a tick, Suspended only on a
// resume call, and a Deleted task stays linked until the idle task unlinks it. Ready is zero, so a
// zeroed control block starts in that state.
enum class St : uint8_t { Ready, Blocked, Suspended, Deleted };
// What a Blocked task waits for. A plain delay is Blocked with None, so no send, give or notify
// matches it and the tick ends it.
enum class Wait : uint8_t { None, Receive, Send, Notify };

constexpr uint32_t kStackFill = 0xA5A5A5A5u;
constexpr uint32_t kGuardWords = 8;  // below the stack limit: must keep the fill
constexpr uint32_t kIdleStackWords = 256;
constexpr uint32_t kTimerStackWords = 1024;

}  // namespace

// One task, linked into s_Tasks by NewTask until Unlink takes it out. The stack is a separate heap
// block, so FreeTask releases two. s_Caller is the exception: static, without a stack and not in
// the list.
struct TaskControl {
    TaskControl* next;  // every task
    uint32_t* top;      // saved stack pointer while not running
    uint32_t* stack;
    uint32_t stackWords;
    char name[24];
    UBaseType_t prio;
    UBaseType_t basePrio;  // without inheritance
    St st;
    Wait wait;
    // False for a portMAX_DELAY wait; wake then means nothing and the tick passes the task over.
    bool timed;
    bool started;
    QueueDefinition* waitQueue;
    TickType_t wake;
    // Stamped from s_Seq on becoming ready, on blocking and on yielding. The smaller stamp is the
    // older and goes first, both for the core and for a queue's wake.
    uint32_t seq;  // order among equal priorities
    uint32_t notify;
    void* tls[configNUM_THREAD_LOCAL_STORAGE_POINTERS];
};

// A ring of items that also serves as semaphore and mutex. With itemSize 0 only count matters: the
// gives available, or for a mutex 1 when free and 0 when held.
struct QueueDefinition {
    uint32_t length;
    uint32_t itemSize;
    uint32_t head;
    uint32_t count;
    bool mutex;
    TaskControl* holder;
    uint8_t* buf;
};

struct TimerControl {
    TimerControl* next;
    char name[24];
    TickType_t period;
    TickType_t expiry;
    bool autoReload;
    bool active;
    void* id;
    TimerCallbackFunction_t callback;
};

namespace {

TaskControl MakeCaller(void)
{
    TaskControl t{};
    std::snprintf(t.name, sizeof t.name, "Test");
    return t;
}

// Not linked into s_Tasks, so Highest cannot choose it; once KernelM33_Start moves s_Current on,
// nothing switches back to it.
TaskControl s_Caller = MakeCaller();  // until the scheduler starts
TaskControl* s_Current = &s_Caller;
TaskControl* s_Tasks = nullptr;
TaskControl* s_Idle = nullptr;
TaskControl* s_TimerTask = nullptr;
TimerControl* s_Timers = nullptr;
volatile TickType_t s_Tick = 0;
uint32_t s_Seq = 0;
uint32_t s_CritNesting = 0;
uint32_t s_SuspendAll = 0;
bool s_Running = false;

// Raises BASEPRI to the kernel's level and returns the old one, so masked sections nest: the inner
// Unmask restores the raised level, not zero. Handlers of more urgent priority than this level are
// not held off and must not call the kernel.
uint32_t Mask(void)
{
    const uint32_t prev = __get_BASEPRI();
    __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
    __DSB();
    __ISB();
    return prev;
}

void Unmask(uint32_t prev)
{
    __set_BASEPRI(prev);
    __ISB();
}

// A wait that may block: a task's, with the scheduler running.
bool MayBlock(void)
{
    // False also in a handler and while the scheduler is suspended: a wait there is tried once and
    // fails instead of blocking.
    return s_Running && !PortM33_InHandler() && s_SuspendAll == 0;
}

void Switch(void)
{
    // Does nothing in a handler, which learns of a higher wake through its woken flag and asks by
    // vPortYieldFromISR; KernelM33_Tick requests its own switch.
    if (s_Running && !PortM33_InHandler())
        PortM33_RequestSwitch();
}

TaskControl* Highest(void)
{
    TaskControl* best = nullptr;
    for (TaskControl* t = s_Tasks; t; t = t->next) {
        if (t->st != St::Ready)
            continue;
        // The signed difference keeps the order right when s_Seq wraps: with best at 2 and t at
        // 0xFFFFFFFE, t - best is -4, so t counts as older and wins.
        if (!best || t->prio > best->prio || (t->prio == best->prio && static_cast<int32_t>(t->seq - best->seq) < 0))
            best = t;
    }
    return best;
}

// Ready again; a wake above the running task switches (tasks; handlers ask).
void MakeReady(TaskControl* t)
{
    t->st = St::Ready;
    t->wait = Wait::None;
    t->waitQueue = nullptr;
    // A fresh stamp puts the task behind peers that were already ready. A preempted task does not
    // come through here, so it keeps its place.
    t->seq = ++s_Seq;
    if (t->prio > s_Current->prio)
        Switch();
}

void Woke(TaskControl* t, BaseType_t* woken)
{
    // Needed beside MakeReady because Switch is silent in a handler. The flag is only ever set,
    // never cleared, so earlier wakes are not lost.
    if (t && woken && t->prio > s_Current->prio)
        *woken = pdTRUE;
}

// The longest-waiting of the highest priority among the tasks waiting so.
TaskControl* WakeOne(QueueDefinition* q, Wait w)
{
    // A wake hands nothing over: the task becomes ready and tries its operation again. Another
    // task may get there first, in which case the woken one blocks anew with a new stamp.
    TaskControl* best = nullptr;
    for (TaskControl* t = s_Tasks; t; t = t->next) {
        if (t->st != St::Blocked || t->wait != w || t->waitQueue != q)
            continue;
        if (!best || t->prio > best->prio || (t->prio == best->prio && static_cast<int32_t>(t->seq - best->seq) < 0))
            best = t;
    }
    if (best)
        MakeReady(best);
    return best;
}

// Call with the mask held, right after finding that the condition is not met; a wake coming
// between the test and the state change would otherwise be missed. The switch is only requested
// here. The caller then drops the mask and, if it waits for an event, tests its condition again
// once it runs.
void Block(QueueDefinition* q, Wait w, TickType_t ticks)
{
    TaskControl* me = s_Current;
    me->st = St::Blocked;
    me->wait = w;
    me->waitQueue = q;
    me->timed = ticks != portMAX_DELAY;
    me->wake = s_Tick + ticks;
    me->seq = ++s_Seq;
    PortM33_RequestSwitch();
}

// Ticks left of a wait begun at start, so that repeated wakes do not lengthen it: start 100, ticks
// 50, now 120 gives 30; from 150 on it gives 0. Unsigned subtraction keeps this right across a
// tick wrap.
TickType_t Remaining(TickType_t start, TickType_t ticks)
{
    if (ticks == portMAX_DELAY)
        return portMAX_DELAY;
    const TickType_t spent = s_Tick - start;
    return spent >= ticks ? 0 : ticks - spent;
}

// A task's priority: its own, raised to the highest waiting for a mutex it holds.
UBaseType_t InheritedPrio(TaskControl* h)
{
    // Computed afresh from the tasks now waiting, so a holder of two mutexes that gives one back
    // keeps the raise owed to the other. With a base of 2 and waiters at 4 and 6 the result is 6;
    // when the 6 stops waiting it is 4.
    UBaseType_t p = h->basePrio;
    for (TaskControl* t = s_Tasks; t; t = t->next) {
        if (t->st == St::Blocked && t->wait == Wait::Receive && t->waitQueue && t->waitQueue->mutex &&
            t->waitQueue->holder == h && t->prio > p)
            p = t->prio;
    }
    return p;
}

// Call with the mask held, as the tick and the wakes walk the same list. A task not in the list is
// left alone.
void Unlink(TaskControl* t)
{
    for (TaskControl** p = &s_Tasks; *p; p = &(*p)->next) {
        if (*p == t) {
            *p = t->next;
            return;
        }
    }
}

void FreeTask(TaskControl* t)
{
    vPortFree(t->stack);
    vPortFree(t);
}

void StackOverflow(TaskControl* t)
{
    char where[64];
    std::snprintf(where, sizeof where, "stack overflow in task %s", t->name);
    Platform_Halt(where);
}

// Passed to PortM33_InitStack as the exit routine of a new task; it deletes the running task and
// so does not return.
void TaskExit(void)
{
    vTaskDelete(nullptr);
}

template <typename T>
T* New(size_t extra = 0)
{
    // Zeroed memory is relied on: fields that NewTask, NewQueue and xTimerCreate leave unset start
    // as zero, null, false, Ready or None.
    void* p = pvPortMalloc(sizeof(T) + extra);
    if (p)
        std::memset(p, 0, sizeof(T) + extra);
    return static_cast<T*>(p);
}

TaskControl* NewTask(TaskFunction_t entry, const char* name, uint32_t stackWords, void* param, UBaseType_t prio)
{
    // The smallest stack is 40 words: 8 of guard and 32 to use.
    if (stackWords < kGuardWords + 32)
        stackWords = kGuardWords + 32;
    uint32_t* stack = static_cast<uint32_t*>(pvPortMalloc(static_cast<size_t>(stackWords) * 4));
    TaskControl* t = stack ? New<TaskControl>() : nullptr;
    if (!t) {
        vPortFree(stack);
        return nullptr;
    }
    // The fill comes before PortM33_InitStack, which would otherwise have its first frame
    // overwritten. KernelM33_Switch later looks for this pattern at the low end.
    for (uint32_t i = 0; i < stackWords; i++)
        stack[i] = kStackFill;
    std::snprintf(t->name, sizeof t->name, "%s", name ? name : "");
    t->stack = stack;
    t->stackWords = stackWords;
    t->prio = t->basePrio = prio < configMAX_PRIORITIES ? prio : configMAX_PRIORITIES - 1;
    t->top = PortM33_InitStack(stack + stackWords, entry, param, TaskExit);
    const uint32_t m = Mask();
    // A task made before the start stays unmarked, and KernelM33_Start then fills in its exception
    // return word.
    t->started = s_Running;
    t->st = St::Ready;
    t->seq = ++s_Seq;
    t->next = s_Tasks;
    // Linked last, with the fields complete, since from here a tick or switch may pick the task.
    s_Tasks = t;
    if (t->prio > s_Current->prio)
        Switch();
    Unmask(m);
    return t;
}

// Frees tasks that deleted themselves, which cannot release the stack they are running on. By the
// time this loop runs, such a task has been switched out. It makes no blocking call, so Highest
// finds a ready task even when the others wait.
void IdleMain(void*)
{
    for (;;) {
        const uint32_t m = Mask();
        TaskControl* gone = nullptr;
        for (TaskControl* t = s_Tasks; t; t = t->next) {
            if (t->st == St::Deleted) {
                gone = t;
                break;
            }
        }
        if (gone)
            Unlink(gone);
        // The block is already out of the list, so freeing can happen with interrupts open.
        Unmask(m);
        if (gone)
            FreeTask(gone);
        else
            PortM33_WaitForInterrupt();
    }
}

// Runs one due timer per pass, the earliest expiry first, and sleeps only when none is due.
// Callbacks run in this task with the mask dropped, so a slow one delays the timers after it.
void TimerMain(void*)
{
    for (;;) {
        uint32_t m = Mask();
        TimerControl* due = nullptr;
        for (TimerControl* t = s_Timers; t; t = t->next) {
            if (t->active && static_cast<int32_t>(s_Tick - t->expiry) >= 0 &&
                (!due || static_cast<int32_t>(t->expiry - due->expiry) < 0))
                due = t;
        }
        TimerCallbackFunction_t cb = nullptr;
        TickType_t wait = portMAX_DELAY;
        if (due) {
            if (due->autoReload)
                due->expiry += due->period;
            else
                due->active = false;
            cb = due->callback;
        } else {
            for (TimerControl* t = s_Timers; t; t = t->next) {
                // No timer is due here, so the differences are positive. With no active timer the
                // wait stays portMAX_DELAY and only a notification from TimerArm ends it.
                if (t->active && t->expiry - s_Tick < wait)
                    wait = t->expiry - s_Tick;
            }
        }
        Unmask(m);
        if (due) {
            if (cb)
                cb(due);
            continue;
        }
        // Clearing the count folds several TimerArm calls into one rescan, which is enough as the
        // whole list is read again.
        ulTaskNotifyTake(pdTRUE, wait);
    }
}

// Also hands back the link that points at the timer, so the caller can unlink it without a second
// walk. The handle is only compared, not read through; call with the mask held.
TimerControl* FindTimer(TimerControl* t, TimerControl*** link)
{
    for (TimerControl** p = &s_Timers; *p; p = &(*p)->next) {
        if (*p == t) {
            *link = p;
            return t;
        }
    }
    return nullptr;
}

BaseType_t TimerArm(TimerControl* t, bool on)
{
    if (!t)
        return pdFAIL;
    const uint32_t m = Mask();
    t->active = on;
    if (on)
        t->expiry = s_Tick + t->period;
    Unmask(m);
    // Wakes the timer task to work out its sleep again: a timer due in 5 ticks could otherwise
    // wait out a sleep of 1000 chosen earlier. Before the start there is no such task, and its
    // first pass reads the list anyway.
    if (s_TimerTask)
        xTaskNotifyGive(s_TimerTask);
    return pdPASS;
}

}  // namespace

// ---- the core layer's calls ----

PortM33_Next KernelM33_Start(uint32_t excReturn)
{
    // Tasks created before the start get the exception return value known only now; it must be in
    // place before their first switch in.
    for (TaskControl* t = s_Tasks; t; t = t->next) {
        if (!t->started) {
            t->top[kPortM33ExcReturnWord] = excReturn;
            t->started = true;
        }
    }
    s_Running = true;
    s_Current = Highest();
    // The limit handed to the core layer lies above the guard words, so the usable stack ends
    // where the guard begins.
    return {s_Current->top, reinterpret_cast<uintptr_t>(s_Current->stack + kGuardWords)};
}

PortM33_Next KernelM33_Switch(uint32_t* savedTop)
{
    TaskControl* cur = s_Current;
    cur->top = savedTop;
    // Two checks: the saved pointer shows an overflow present now, the first and last guard words
    // one that happened since and has unwound again.
    if (savedTop < cur->stack + kGuardWords || cur->stack[0] != kStackFill || cur->stack[kGuardWords - 1] != kStackFill)
        StackOverflow(cur);
    // With the scheduler suspended the current task keeps the core, unless it is no longer ready;
    // then another must run regardless.
    if (s_SuspendAll == 0 || cur->st != St::Ready)
        s_Current = Highest();
    return {s_Current->top, reinterpret_cast<uintptr_t>(s_Current->stack + kGuardWords)};
}

void KernelM33_Tick(void)
{
    const uint32_t m = Mask();
    s_Tick = s_Tick + 1;
    const TickType_t now = s_Tick;
    bool sw = false;
    TaskControl* cur = s_Current;
    for (TaskControl* t = s_Tasks; t; t = t->next) {
        // Signed difference, so a wake time past the wrap is not taken as due: wake 5 with now
        // 0xFFFFFFFE gives -7, still waiting. A timed-out task is simply made ready and finds out
        // for itself that no time is left.
        if (t->st == St::Blocked && t->timed && static_cast<int32_t>(now - t->wake) >= 0) {
            MakeReady(t);
            sw = sw || t->prio > cur->prio;
        }
    }
    // One ready peer is enough to end the slice. A current task that is already blocking is
    // skipped, as restamping it would lose its place among the waiters.
    for (TaskControl* t = s_Tasks; t && cur->st == St::Ready; t = t->next) {
        if (t != cur && t->st == St::Ready && t->prio == cur->prio) {
            cur->seq = ++s_Seq;  // behind its peers: they share the core tick by tick
            sw = true;
            break;
        }
    }
    Unmask(m);
    if (sw && s_Running)
        PortM33_RequestSwitch();
}

const char* KernelM33_RunningName(void)
{
    return s_Current->name;
}

// ---- tasks ----

BaseType_t xTaskCreate(TaskFunction_t entry, const char* name, uint32_t stackWords, void* param, UBaseType_t priority,
                       TaskHandle_t* handle)
{
    TaskControl* t = NewTask(entry, name, stackWords, param, priority);
    if (!t)
        return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    if (handle)
        *handle = t;
    return pdPASS;
}

void vTaskDelete(TaskHandle_t task)
{
    TaskControl* t = task ? task : s_Current;
    // The caller's block is static, not from the heap, and must not reach FreeTask.
    if (t == &s_Caller)
        return;
    uint32_t m = Mask();
    if (t == s_Current && s_Running) {
        // Highest passes over a Deleted task, so once the requested switch is taken this one does
        // not run again; the loop below only holds it until then.
        t->st = St::Deleted;  // the idle task frees it
        PortM33_RequestSwitch();
        Unmask(m);
        for (;;) {
        }
    }
    Unlink(t);
    Unmask(m);
    FreeTask(t);
}

void vTaskSuspend(TaskHandle_t task)
{
    TaskControl* t = task ? task : s_Current;
    const uint32_t m = Mask();
    // Dropping the wait hides the task from WakeOne and from notifications. A call it was blocked
    // in tests its condition again after the resume, against the original deadline.
    t->st = St::Suspended;
    t->wait = Wait::None;
    t->waitQueue = nullptr;
    if (t == s_Current)
        Switch();
    Unmask(m);
}

void vTaskResume(TaskHandle_t task)
{
    if (!task)
        return;
    const uint32_t m = Mask();
    if (task->st == St::Suspended)
        MakeReady(task);
    Unmask(m);
}

BaseType_t xTaskResumeFromISR(TaskHandle_t task)
{
    BaseType_t woken = pdFALSE;
    if (!task)
        return woken;
    const uint32_t m = Mask();
    if (task->st == St::Suspended) {
        MakeReady(task);
        Woke(task, &woken);
    }
    Unmask(m);
    return woken;
}

void vTaskDelay(TickType_t ticks)
{
    // Before the start the delay is counted as passed; in a handler or with the scheduler
    // suspended the call returns at once and no time is added.
    if (!MayBlock()) {
        if (!s_Running)
            s_Tick = s_Tick + ticks;
        return;
    }
    const uint32_t m = Mask();
    if (ticks == 0) {
        s_Current->seq = ++s_Seq;  // a yield: behind the ready peers
        PortM33_RequestSwitch();
    } else {
        Block(nullptr, Wait::None, ticks);
    }
    Unmask(m);
}

void vTaskDelayUntil(TickType_t* previousWake, TickType_t increment)
{
    // Wakes are reckoned from the previous wake, not from now, which keeps a fixed grid: previous
    // 100, increment 10, now 104 delays 6 ticks. At 115 the wake of 110 is past, so there is no
    // delay and the next target is 120.
    const TickType_t wake = *previousWake + increment;
    const TickType_t now = xTaskGetTickCount();
    *previousWake = wake;
    if (static_cast<int32_t>(wake - now) > 0)
        vTaskDelay(wake - now);
}

TickType_t xTaskGetTickCount(void) { return s_Tick; }
TickType_t xTaskGetTickCountFromISR(void) { return s_Tick; }
TaskHandle_t xTaskGetCurrentTaskHandle(void) { return s_Current; }
const char* pcTaskGetName(TaskHandle_t task) { return (task ? task : s_Current)->name; }
UBaseType_t uxTaskPriorityGet(TaskHandle_t task) { return (task ? task : s_Current)->prio; }

void vTaskPrioritySet(TaskHandle_t task, UBaseType_t priority)
{
    TaskControl* t = task ? task : s_Current;
    if (priority >= configMAX_PRIORITIES)
        priority = configMAX_PRIORITIES - 1;
    const uint32_t m = Mask();
    t->basePrio = priority;
    // A raise inherited through a mutex survives: setting 2 while a waiter of 6 is blocked leaves
    // prio at 6, and the new base shows once the mutex is given.
    t->prio = t == &s_Caller ? priority : InheritedPrio(t);
    // Asked for without comparing: lowering the running task or raising another can both change
    // the choice, and Highest settles it.
    Switch();
    Unmask(m);
}

void vTaskStartScheduler(void)
{
    if (s_Running)
        return;
    // Both service tasks must exist before the first switch: the idle task guarantees something to
    // run, the timer task serves s_Timers.
    s_Idle = NewTask(IdleMain, "IDLE", kIdleStackWords, nullptr, tskIDLE_PRIORITY);
    s_TimerTask = NewTask(TimerMain, "Tmr Svc", kTimerStackWords, nullptr, configTIMER_TASK_PRIORITY);
    if (!s_Idle || !s_TimerTask)
        Platform_Halt("kernel start");
    __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
    PortM33_StartFirstTask(configTICK_RATE_HZ);
}

void vTaskSuspendAll(void)
{
    const uint32_t m = Mask();
    // Nests. Ticks go on counting and tasks still become ready meanwhile; they get the core after
    // the last xTaskResumeAll.
    s_SuspendAll++;
    Unmask(m);
}

BaseType_t xTaskResumeAll(void)
{
    const uint32_t m = Mask();
    if (s_SuspendAll > 0 && --s_SuspendAll == 0)
        Switch();
    Unmask(m);
    return pdFALSE;
}

void taskYIELD(void)
{
    vTaskDelay(0);
}

// ---- notifications ----

BaseType_t xTaskNotifyGive(TaskHandle_t task)
{
    if (!task)
        return pdFAIL;
    const uint32_t m = Mask();
    // Counted whether or not the task waits, so a give that comes before the take is not lost.
    task->notify++;
    if (task->st == St::Blocked && task->wait == Wait::Notify)
        MakeReady(task);
    Unmask(m);
    return pdPASS;
}

void vTaskNotifyGiveFromISR(TaskHandle_t task, BaseType_t* woken)
{
    if (!task)
        return;
    const uint32_t m = Mask();
    task->notify++;
    if (task->st == St::Blocked && task->wait == Wait::Notify) {
        MakeReady(task);
        Woke(task, woken);
    }
    Unmask(m);
}

// Returns the count as it was before the take, 0 meaning timed out. With 3 pending, clearOnExit
// leaves 0 and its absence leaves 2; both return 3.
uint32_t ulTaskNotifyTake(BaseType_t clearOnExit, TickType_t ticks)
{
    const TickType_t start = s_Tick;
    for (;;) {
        const uint32_t m = Mask();
        TaskControl* me = s_Current;
        const uint32_t v = me->notify;
        if (v) {
            me->notify = clearOnExit ? 0 : v - 1;
            Unmask(m);
            return v;
        }
        const TickType_t left = Remaining(start, ticks);
        if (!MayBlock() || left == 0) {
            Unmask(m);
            // Time is moved on by hand before the start, as no tick does it; a wait of
            // portMAX_DELAY returns without adding any.
            if (!s_Running && ticks != portMAX_DELAY)
                s_Tick = s_Tick + ticks;
            return 0;
        }
        Block(nullptr, Wait::Notify, left);
        Unmask(m);
    }
}

void vTaskSetThreadLocalStoragePointer(TaskHandle_t task, BaseType_t index, void* value)
{
    if (index >= 0 && index < configNUM_THREAD_LOCAL_STORAGE_POINTERS)
        (task ? task : s_Current)->tls[index] = value;
}

void* pvTaskGetThreadLocalStoragePointer(TaskHandle_t task, BaseType_t index)
{
    if (index >= 0 && index < configNUM_THREAD_LOCAL_STORAGE_POINTERS)
        return (task ? task : s_Current)->tls[index];
    return nullptr;
}

// ---- queues and semaphores ----

namespace {

QueueDefinition* NewQueue(UBaseType_t length, UBaseType_t itemSize)
{
    if (length == 0)
        return nullptr;
    // Header and item storage are one allocation, which is why vQueueDelete needs a single free.
    QueueDefinition* q = New<QueueDefinition>(static_cast<size_t>(length) * itemSize);
    if (!q)
        return nullptr;
    q->length = length;
    q->itemSize = itemSize;
    q->buf = reinterpret_cast<uint8_t*>(q + 1);
    return q;
}

// Needs a free slot, which Send checks under the same mask. With length 4 and head 0, a front
// insert moves head to (0 + 4 - 1) % 4 = 3; with head 3 and count 2, a back insert goes to slot 1.
void CopyIn(QueueDefinition* q, const void* item, bool front)
{
    uint32_t slot;
    if (front) {
        q->head = (q->head + q->length - 1) % q->length;
        slot = q->head;
    } else {
        slot = (q->head + q->count) % q->length;
    }
    if (q->itemSize && item)
        std::memcpy(q->buf + slot * q->itemSize, item, q->itemSize);
    q->count++;
}

// A peek copies the oldest item but leaves head and count, so no slot comes free and Receive wakes
// no sender.
void CopyOut(QueueDefinition* q, void* buffer, bool peek)
{
    if (q->itemSize && buffer)
        std::memcpy(buffer, q->buf + q->head * q->itemSize, q->itemSize);
    if (!peek) {
        q->head = (q->head + 1) % q->length;
        q->count--;
    }
}

// woken: null from a task (a higher wake switches at once), else the
// handler's flag.
BaseType_t Send(QueueDefinition* q, const void* item, TickType_t ticks, bool front, BaseType_t* woken)
{
    if (!q)
        return pdFAIL;
    const TickType_t start = s_Tick;
    for (;;) {
        const uint32_t m = Mask();
        // Tested before the time left, so a slot that came free just as the wait ran out is still
        // used.
        if (q->count < q->length) {
            CopyIn(q, item, front);
            Woke(WakeOne(q, Wait::Receive), woken);
            Unmask(m);
            return pdPASS;
        }
        // A non-null woken marks a handler's call, which is tried once whatever ticks says.
        const TickType_t left = woken ? 0 : Remaining(start, ticks);
        if (!MayBlock() || left == 0) {
            Unmask(m);
            if (!s_Running && ticks != portMAX_DELAY)
                s_Tick = s_Tick + ticks;
            return errQUEUE_FULL;
        }
        Block(q, Wait::Send, left);
        Unmask(m);
    }
}

BaseType_t Receive(QueueDefinition* q, void* buffer, TickType_t ticks, bool peek, BaseType_t* woken)
{
    if (!q)
        return pdFAIL;
    const TickType_t start = s_Tick;
    for (;;) {
        const uint32_t m = Mask();
        TaskControl* me = s_Current;
        if (q->count > 0) {
            CopyOut(q, buffer, peek);
            // The taker records itself as holder; xSemaphoreGive left it null, so the mutex
            // belongs to nobody until the woken waiter gets here.
            if (q->mutex && !peek)
                q->holder = me;
            if (!peek)
                Woke(WakeOne(q, Wait::Send), woken);
            Unmask(m);
            return pdPASS;
        }
        const TickType_t left = woken ? 0 : Remaining(start, ticks);
        if (!MayBlock() || left == 0) {
            // A waiter giving up takes its raise back. It is Ready by now, so InheritedPrio no
            // longer counts it and the holder falls to its base or to what other waiters still
            // justify.
            if (q->mutex && q->holder && q->holder != &s_Caller)
                q->holder->prio = InheritedPrio(q->holder);
            Unmask(m);
            if (!s_Running && ticks != portMAX_DELAY)
                s_Tick = s_Tick + ticks;
            return pdFAIL;
        }
        // Raised before blocking, so the switch that follows can pick the holder ahead of tasks of
        // middle priority: a holder of 2 runs at 6 for a waiter of 6 and is not kept back by a
        // task of 4.
        if (q->mutex && q->holder && q->holder->prio < me->prio)
            q->holder->prio = me->prio;  // inheritance
        Block(q, Wait::Receive, left);
        Unmask(m);
    }
}

}  // namespace

QueueHandle_t xQueueCreate(UBaseType_t length, UBaseType_t itemSize) { return NewQueue(length, itemSize); }
void vQueueDelete(QueueHandle_t queue) { vPortFree(queue); }
BaseType_t xQueueSendToBack(QueueHandle_t q, const void* item, TickType_t t) { return Send(q, item, t, false, nullptr); }
BaseType_t xQueueSendToFront(QueueHandle_t q, const void* item, TickType_t t) { return Send(q, item, t, true, nullptr); }

BaseType_t xQueueSendFromISR(QueueHandle_t q, const void* item, BaseType_t* woken)
{
    // A local flag, so the call counts as a handler's even when woken is null. The caller's flag
    // is only set, so one flag can gather several calls.
    BaseType_t w = pdFALSE;
    const BaseType_t r = Send(q, item, 0, false, &w);
    if (woken && w)
        *woken = pdTRUE;
    return r;
}

BaseType_t xQueueReceive(QueueHandle_t q, void* buffer, TickType_t t) { return Receive(q, buffer, t, false, nullptr); }
BaseType_t xQueuePeek(QueueHandle_t q, void* buffer, TickType_t t) { return Receive(q, buffer, t, true, nullptr); }

BaseType_t xQueueReceiveFromISR(QueueHandle_t q, void* buffer, BaseType_t* woken)
{
    BaseType_t w = pdFALSE;
    const BaseType_t r = Receive(q, buffer, 0, false, &w);
    if (woken && w)
        *woken = pdTRUE;
    return r;
}

UBaseType_t uxQueueMessagesWaiting(QueueHandle_t q) { return q ? q->count : 0; }
UBaseType_t uxQueueMessagesWaitingFromISR(QueueHandle_t q) { return q ? q->count : 0; }
UBaseType_t uxQueueSpacesAvailable(QueueHandle_t q) { return q ? q->length - q->count : 0; }

BaseType_t xQueueReset(QueueHandle_t q)
{
    if (!q)
        return pdFAIL;
    const uint32_t m = Mask();
    q->head = q->count = 0;
    // Every blocked sender is woken, since the whole queue is free. The loop ends because each
    // wake takes one task out of Blocked.
    while (WakeOne(q, Wait::Send)) {
    }
    Unmask(m);
    return pdPASS;
}

SemaphoreHandle_t xSemaphoreCreateBinary(void) { return NewQueue(1, 0); }

SemaphoreHandle_t xSemaphoreCreateCounting(UBaseType_t maxCount, UBaseType_t initialCount)
{
    QueueDefinition* q = NewQueue(maxCount, 0);
    // An initial count above the maximum is cut down to it, keeping count within length: 9 of 5
    // becomes 5.
    if (q)
        q->count = initialCount < maxCount ? initialCount : maxCount;
    return q;
}

SemaphoreHandle_t xSemaphoreCreateMutex(void)
{
    QueueDefinition* q = NewQueue(1, 0);
    if (q) {
        q->mutex = true;
        // Starts free, with no holder.
        q->count = 1;
    }
    return q;
}

BaseType_t xSemaphoreTake(SemaphoreHandle_t s, TickType_t t) { return Receive(s, nullptr, t, false, nullptr); }

BaseType_t xSemaphoreGive(SemaphoreHandle_t s)
{
    if (s && s->mutex) {
        const uint32_t m = Mask();
        TaskControl* me = s_Current;
        // Only the holder may give a mutex, and only while it is taken; other gives are refused
        // without a change.
        if (s->holder != me || s->count != 0) {
            Unmask(m);
            return pdFAIL;
        }
        s->holder = nullptr;
        s->count = 1;
        // Comes after the holder is cleared, so waiters on this mutex no longer count, and before
        // the wake, so MakeReady compares with the lowered priority. A base of 2 raised to 6 is
        // back at 2 when the waiter of 6 becomes ready.
        me->prio = me == &s_Caller ? me->prio : InheritedPrio(me);
        WakeOne(s, Wait::Receive);
        // Still needed without a waiter above: having lost its raise, the giver may now rank below
        // a task that was ready all along.
        Switch();
        Unmask(m);
        return pdPASS;
    }
    return Send(s, nullptr, 0, false, nullptr);  // a give never waits: a full one is refused
}

BaseType_t xSemaphoreTakeFromISR(SemaphoreHandle_t s, BaseType_t* woken) { return xQueueReceiveFromISR(s, nullptr, woken); }
BaseType_t xSemaphoreGiveFromISR(SemaphoreHandle_t s, BaseType_t* woken) { return xQueueSendFromISR(s, nullptr, woken); }
UBaseType_t uxSemaphoreGetCount(SemaphoreHandle_t s) { return s ? s->count : 0; }
TaskHandle_t xSemaphoreGetMutexHolder(SemaphoreHandle_t s) { return s ? s->holder : nullptr; }

// ---- software timers ----

TimerHandle_t xTimerCreate(const char* name, TickType_t period, UBaseType_t autoReload, void* id,
                           TimerCallbackFunction_t callback)
{
    // A period of 0 would leave an auto-reload timer due for ever, since its expiry would not move
    // on.
    if (period == 0)
        return nullptr;
    TimerControl* t = New<TimerControl>();
    if (!t)
        return nullptr;
    std::snprintf(t->name, sizeof t->name, "%s", name ? name : "");
    t->period = period;
    t->autoReload = autoReload != 0;
    t->id = id;
    t->callback = callback;
    const uint32_t m = Mask();
    t->next = s_Timers;
    // Linked but not active: the timer does nothing until started, reset or given a new period.
    s_Timers = t;
    Unmask(m);
    return t;
}

// Start and reset are the same act, counting a full period from now. The wait argument is unused
// because the timer is changed directly under the mask, with no command queue to wait for.
BaseType_t xTimerStart(TimerHandle_t t, TickType_t) { return TimerArm(t, true); }
BaseType_t xTimerReset(TimerHandle_t t, TickType_t) { return TimerArm(t, true); }
BaseType_t xTimerStop(TimerHandle_t t, TickType_t) { return TimerArm(t, false); }

BaseType_t xTimerChangePeriod(TimerHandle_t t, TickType_t period, TickType_t)
{
    if (!t || period == 0)
        return pdFAIL;
    t->period = period;
    // Also starts a timer that was stopped, with the first expiry one new period from now.
    return TimerArm(t, true);
}

BaseType_t xTimerDelete(TimerHandle_t t, TickType_t)
{
    if (!t)
        return pdFAIL;
    const uint32_t m = Mask();
    TimerControl** link = nullptr;
    // Only a timer found in the list is unlinked and freed; an unknown handle gives pdFAIL.
    const bool found = FindTimer(t, &link) != nullptr;
    if (found)
        *link = t->next;
    Unmask(m);
    if (found)
        vPortFree(t);
    return found ? pdPASS : pdFAIL;
}

BaseType_t xTimerIsTimerActive(TimerHandle_t t) { return t && t->active ? pdTRUE : pdFALSE; }
void* pvTimerGetTimerID(TimerHandle_t t) { return t ? t->id : nullptr; }
const char* pcTimerGetName(TimerHandle_t t) { return t ? t->name : ""; }

// ---- critical sections ----

void vPortEnterCritical(void)
{
    __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
    __DSB();
    __ISB();
    // Counted after the mask is up, so no masked handler can come between the two.
    s_CritNesting++;
}

void vPortExitCritical(void)
{
    // Only the outermost exit opens interrupts, and it sets BASEPRI to 0 instead of an earlier
    // level. An exit without an enter changes nothing.
    if (s_CritNesting > 0 && --s_CritNesting == 0)
        __set_BASEPRI(0);
}

uint32_t ulPortSetInterruptMaskFromISR(void) { return Mask(); }
void vPortClearInterruptMaskFromISR(uint32_t mask) { Unmask(mask); }

void vPortYieldFromISR(BaseType_t woken)
{
    // Requests the switch directly, since Switch ignores calls from a handler.
    if (woken && s_Running)
        PortM33_RequestSwitch();
}

void vAssertCalled(const char* file, int line)
{
    char where[160];
    std::snprintf(where, sizeof where, "assert %s:%d", file, line);
    Platform_Halt(where);
}

// Does not return, which its callers rely on: vTaskStartScheduler would otherwise go on without
// its service tasks. The mask comes first, so no tick or task switch interferes with the message,
// and the hook runs only if one is present.
void Platform_Halt(const char* where)
{
    __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
    std::printf("[Halt] %s\n", where);
    if (Platform_OnHalt)
        Platform_OnHalt();
    for (;;) {
    }
}
