// The kernel on this computer: every task is a thread, and a run token lets
// exactly one of them run at a time. The token goes to the highest-priority
// ready task (equal ones in the order they became ready) at kernel calls, HAL
// calls and handler exits; interrupts raised by models and host threads are
// taken there, by priority and nested, when enabled and not masked.
// Time is the wall clock, or virtual time that moves only by
// SimKernel_Advance (through each due tick and model event, the tasks settled
// between them) and SimKernel_Busy.
#include "platform/freertos/cmsis.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/heap.h"
#include "platform/freertos/platform_halt.h"
#include "platform/freertos/sim_kernel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Carries out the firmware's kernel calls, with the scheduler's state in K under the mutex K->m. A
// call that may switch goes through Point, which takes interrupts, serves host calls, handles due
// time on the wall clock and then passes the token on. Block parks the caller, MakeReady makes a
// task eligible again, and SwitchTo changes K->cur and waits for its return. When no other task is
// ready, IdleLoop moves virtual time or tests a settle condition. SimKernel_Start comes first;
// SimKernel_Shutdown ends the threads and clears K for another start.
enum class St { Ready, Blocked, Suspended, Deleted, Halted };

// Thrown inside a task's thread to unwind it from whatever wait it is in. TaskMain catches it, so
// firmware code in between must let it pass.
struct TaskKill {};

// Only against a task that never blocks: an advance through many GUI frames
// on a busy machine takes seconds.
constexpr auto kAdvanceHangLimit = std::chrono::seconds(120);

}  // namespace

struct TaskControl {
    char name[24] = {};
    UBaseType_t prio = 0;
    // The priority asked for; prio is the one in force, which a waiter on a held mutex can raise
    // above this.
    UBaseType_t basePrio = 0;
    uint32_t stackWords = 0;
    TaskFunction_t entry = nullptr;
    void* param = nullptr;
    void* stackMem = nullptr;
    St st = St::Ready;
    // Place among ready tasks of equal priority: the smaller number runs first, and MakeReady
    // gives out a new, larger one.
    uint64_t seq = 0;
    std::condition_variable cv;
    // The queue's wait list this task stands in, or null. Whoever ends the wait early must take
    // the task off it, or the list would keep naming a task that no longer waits.
    std::vector<TaskControl*>* waitList = nullptr;
    bool timed = false;
    TickType_t wakeTick = 0;
    // Tells Block why it woke: true for an event, false for a time-out. The waker sets it before
    // MakeReady.
    bool byEvent = false;
    bool waitNotify = false;
    uint32_t notify = 0;
    void* tls[configNUM_THREAD_LOCAL_STORAGE_POINTERS] = {};
    uint32_t critNesting = 0;
    bool killed = false;
    bool hostCaller = false;
    // Mutexes taken and not yet given back; InheritedPrio looks through their waiters.
    std::vector<QueueDefinition*> held;
};

// One ring buffer serves queues, semaphores and mutexes. Semaphores have itemSize 0, so only count
// matters; a mutex is free at count 1 and taken at count 0.
struct QueueDefinition {
    uint32_t length = 0;
    uint32_t itemSize = 0;
    std::vector<uint8_t> buf;
    uint32_t head = 0;
    uint32_t count = 0;
    std::vector<TaskControl*> sendWait;
    std::vector<TaskControl*> recvWait;
    bool mutex = false;
    TaskControl* holder = nullptr;
};

struct TimerControl {
    char name[24] = {};
    TickType_t period = 1;
    bool autoReload = false;
    void* id = nullptr;
    TimerCallbackFunction_t callback = nullptr;
    bool active = false;
    TickType_t expiry = 0;
    // Creation number, which decides between timers that expire on the same tick.
    uint64_t order = 0;
};

namespace {

// A request from a host thread. It lives on that thread's stack, so the caller must stay in
// SimKernel_Call until done is set.
struct HostCall {
    void (*fn)(void*);
    void* ctx;
    bool done = false;
};

struct ModelEvent {
    void (*fn)(void*);
    void* ctx;
};

struct Kernel {
    std::mutex m;
    std::condition_variable idleCv;
    std::condition_variable callCv;
    std::condition_variable exitCv;
    bool started = false;
    bool schedulerRunning = false;
    bool virt = false;
    TaskControl* cur = nullptr;
    TaskControl* idle = nullptr;
    TaskControl* timerTask = nullptr;
    std::vector<TaskControl*> tasks;
    // Deleted tasks. Their threads may still be unwinding and handles to them may still be read,
    // so the memory is kept until SimKernel_Shutdown.
    std::vector<TaskControl*> graveyard;
    std::vector<QueueDefinition*> queues;
    std::vector<TimerControl*> timers;
    uint64_t seq = 0;
    uint64_t nowUs = 0;
    TickType_t tick = 0;
    std::chrono::steady_clock::time_point wallStart;
    // Keyed by due time and then by id, so events due at the same microsecond run in the order
    // they were added.
    std::map<std::pair<uint64_t, uint64_t>, ModelEvent> events;
    uint64_t eventSeq = 1;
    // NVIC and core masks.
    bool enabled[kNvicLineCount] = {};
    bool pending[kNvicLineCount] = {};
    static_assert(kNvicLineCount % 8 == 0, "pending lines are scanned eight at a time");
    bool active[kNvicLineCount] = {};
    // Held as plain 0 to 15, while basepri keeps the register form with the priority in the top
    // four bits.
    uint8_t prio[kNvicLineCount] = {};
    IrqHandler handlers[kNvicLineCount] = {};
    uint32_t basepri = 0;
    uint32_t primask = 0;
    std::vector<uint32_t> handlerStack;  // lines of the running handlers, innermost last
    bool pendSv = false;
    int schedSuspended = 0;
    std::deque<HostCall*> calls;
    // Virtual-time advance in progress.
    bool advActive = false;
    uint64_t advTarget = 0;
    // A settle-until wait in progress (time stands still).
    bool condActive = false;
    int condRc = 0;
    bool (*condFn)(void*) = nullptr;
    void* condCtx = nullptr;
    // Who waits for the advance or the settle to end.
    TaskControl* waiter = nullptr;
    bool waitDone = false;
    uint64_t wakes = 0;  // SimKernel_Wake calls
    std::chrono::steady_clock::time_point condUntil;
    int liveThreads = 0;
    bool halted = false;
    uint64_t timerOrder = 0;
    void (*pointHook)(void*) = nullptr;
    void* pointHookCtx = nullptr;
};

Kernel* K = new Kernel;  // never destroyed: task threads may outlive main
// Lets a switch point skip the scan of all lines when nothing is pending. It may be true with no
// line pending, and the next scan then clears it, but whoever sets a pending line must also set
// it.
std::atomic<bool> s_AnyPending{false};
std::atomic<bool> s_Halted{false};
// The task this thread runs, null on a plain host thread. A handler runs on the thread of the task
// it interrupts, so there it names the interrupted task.
thread_local TaskControl* t_Self = nullptr;
thread_local bool t_InPointHook = false;

using Lock = std::unique_lock<std::mutex>;

uint64_t WallUs(void)
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - K->wallStart)
                                     .count());
}

bool InIsr(void)
{
    return !K->handlerStack.empty();
}

// The running task is itself Ready, so the answer may be the caller. The idle task, at priority 0,
// is the usual answer when everything else waits.
TaskControl* Highest(void)
{
    TaskControl* best = nullptr;
    for (TaskControl* t : K->tasks) {
        if (t->st != St::Ready)
            continue;
        if (!best || t->prio > best->prio || (t->prio == best->prio && t->seq < best->seq))
            best = t;
    }
    return best;
}

// Sleeps until the token comes to me, releasing the kernel lock meanwhile. A killed task leaves by
// the exception instead and never runs on.
void WaitToken(Lock& lk, TaskControl* me)
{
    while (K->cur != me && !me->killed)
        me->cv.wait(lk);
    if (me->killed)
        throw TaskKill{};
}

// Hands the token to next and waits until it comes back to the caller.
void SwitchTo(Lock& lk, TaskControl* next)
{
    TaskControl* me = t_Self;
    if (!next || next == K->cur)
        return;
    K->cur = next;
    next->cv.notify_one();
    if (next == K->idle)
        K->idleCv.notify_all();
    if (me)
        WaitToken(lk, me);
}

// Ends any kind of wait or suspension. The new seq puts the task behind those of its priority that
// are already ready. It leaves byEvent alone and switches nothing, so callers set the reason first
// and offer a switch afterwards.
void MakeReady(TaskControl* t)
{
    if (t->waitList) {
        auto& wl = *t->waitList;
        wl.erase(std::remove(wl.begin(), wl.end(), t), wl.end());
        t->waitList = nullptr;
    }
    t->waitNotify = false;
    t->st = St::Ready;
    t->seq = ++K->seq;
}

// Picks the highest priority; the strict comparison leaves equal ones in the order they began to
// wait. The woken task gets no item here and must test the queue again when it runs. Null when
// nobody waits.
TaskControl* WakeFrom(std::vector<TaskControl*>& wl)
{
    TaskControl* best = nullptr;
    for (TaskControl* t : wl) {
        if (!best || t->prio > best->prio)
            best = t;
    }
    if (best) {
        best->byEvent = true;
        MakeReady(best);
    }
    return best;
}

bool Masked(uint32_t line)
{
    if (K->primask)
        return true;
    const uint32_t p = K->prio[line];
    // With basepri 0x50 a line of priority 5 (5 << 4 = 0x50) is masked and one of priority 4
    // (0x40) still gets through. A basepri of 0 masks nothing.
    return K->basepri != 0 && (p << (8 - kNvicPrioBits)) >= K->basepri;
}

// Outside handlers the value 0x100 is above any 8-bit priority, so every line counts as more
// urgent than task code.
uint32_t RunningPrio(void)
{
    return InIsr() ? K->prio[K->handlerStack.back()] : 0x100;
}

// Runs pending handlers on the calling thread, the most urgent first. The lock is released around
// each handler, which may therefore call the kernel; a switch point reached in there comes back
// here and nests only lines more urgent than the running one.
void TakeInterrupts(Lock& lk)
{
    while (s_AnyPending.load(std::memory_order_acquire)) {
        int best = -1;
        bool any = false;
        for (uint32_t l = 0; l < kNvicLineCount; l++) {
            if (l % 8 == 0) {
                // Eight lines at a time past those with nothing pending.
                uint64_t word;
                std::memcpy(&word, &K->pending[l], sizeof word);
                if (word == 0) {
                    // Together with the loop's own l++ this steps to the next group of eight.
                    l += 7;
                    continue;
                }
            }
            if (!K->pending[l])
                continue;
            any = true;
            if (!K->enabled[l] || Masked(l) || K->prio[l] >= RunningPrio())
                continue;
            // On equal priority the lower line number stays chosen, since the scan runs upwards.
            if (best < 0 || K->prio[l] < K->prio[best])
                best = static_cast<int>(l);
        }
        // Cleared only when no line at all is pending. A masked or disabled line keeps the flag
        // set, so a later switch point finds it once it may run.
        if (!any)
            s_AnyPending.store(false, std::memory_order_release);
        if (best < 0)
            return;
        // Cleared before the handler runs, so that a new raise during the handler is kept and
        // taken afterwards.
        K->pending[best] = false;
        K->active[best] = true;
        K->handlerStack.push_back(static_cast<uint32_t>(best));
        IrqHandler h = K->handlers[best];
        lk.unlock();
        if (h)
            h();
        lk.lock();
        K->handlerStack.pop_back();
        K->active[best] = false;
    }
}

void RunHostCalls(Lock& lk)
{
    while (!K->calls.empty()) {
        HostCall* c = K->calls.front();
        K->calls.pop_front();
        lk.unlock();
        c->fn(c->ctx);
        lk.lock();
        // Set under the lock and after the last use of the call's function: once the host thread
        // sees it, the HostCall is gone.
        c->done = true;
        K->callCv.notify_all();
    }
}

// Wakes the timer service when a timer is due.
void CheckTimers(void)
{
    if (!K->timerTask || K->timerTask->st != St::Blocked)
        return;
    for (TimerControl* t : K->timers) {
        // The signed difference stays right when the tick count wraps: at tick 2 an expiry of
        // 0xFFFFFFFE gives 4, so the timer is due.
        if (t->active && static_cast<int32_t>(K->tick - t->expiry) >= 0) {
            K->timerTask->byEvent = true;
            MakeReady(K->timerTask);
            return;
        }
    }
}

// Processes the next due tick or model event at or before upto. False when
// there is none.
bool ProcessOne(Lock& lk, uint64_t upto)
{
    // Ticks fall on whole milliseconds: after tick 2 the next is due at 3000 microseconds.
    const uint64_t nextTick = (static_cast<uint64_t>(K->tick) + 1) * 1000;
    auto ev = K->events.begin();
    const bool haveEv = ev != K->events.end() && ev->first.first <= upto;
    // A tick goes before an event due at the same microsecond.
    if (nextTick <= upto && (!haveEv || nextTick <= ev->first.first)) {
        K->nowUs = std::max(K->nowUs, nextTick);
        K->tick++;
        for (TaskControl* t : K->tasks) {
            if (t->st == St::Blocked && t->timed && static_cast<int32_t>(K->tick - t->wakeTick) >= 0) {
                t->byEvent = false;
                MakeReady(t);
            }
        }
        CheckTimers();
        return true;
    }
    if (!haveEv)
        return false;
    K->nowUs = std::max(K->nowUs, ev->first.first);
    // Copied and erased before the call, because the function runs without the lock and may add or
    // cancel events itself.
    ModelEvent e = ev->second;
    K->events.erase(ev);
    lk.unlock();
    e.fn(e.ctx);
    lk.lock();
    return true;
}

// The token may move only from the task that holds it, outside handlers, with the scheduler not
// suspended and no critical section open. A switch refused here is offered again at a later switch
// point.
bool CanSwitch(void)
{
    TaskControl* me = t_Self;
    return K->schedulerRunning && me && K->cur == me && !InIsr() && K->schedSuspended == 0 &&
           me->critNesting == 0;
}

void Preempt(Lock& lk)
{
    if (!CanSwitch())
        return;
    K->pendSv = false;
    TaskControl* next = Highest();
    // A ready caller gives way only to a strictly higher priority, so equal tasks do not interrupt
    // each other. A caller that is no longer ready gives way to whichever task is next.
    if (next && next != t_Self && (t_Self->st != St::Ready || next->prio > t_Self->prio))
        SwitchTo(lk, next);
}

// A switch point: interrupts and host calls are taken, due time processed
// (wall clock), then a higher-priority ready task gets the token.
void Point(Lock& lk)
{
    TaskControl* me = t_Self;
    if (!K->schedulerRunning || !me || K->cur != me)
        return;
    TakeInterrupts(lk);
    // Inside a handler only more urgent interrupts are taken; host calls, time and task switches
    // wait until the outermost handler has returned.
    if (InIsr())
        return;
    RunHostCalls(lk);
    if (!K->virt) {
        // The clock is read once, so the catch-up has a fixed end even if handling the ticks takes
        // long.
        const uint64_t wall = WallUs();
        while (ProcessOne(lk, wall)) {
            TakeInterrupts(lk);
        }
    }
    Preempt(lk);
    // The hook runs without the lock and may call the kernel; the flag keeps those calls from
    // starting the hook again.
    if (K->pointHook && !t_InPointHook && CanSwitch()) {
        void (*hook)(void*) = K->pointHook;
        void* ctx = K->pointHookCtx;
        t_InPointHook = true;
        lk.unlock();
        hook(ctx);
        lk.lock();
        t_InPointHook = false;
    }
}

// Blocks the caller on wl (may be null) for ticks. True when woken by the
// event, false on time-out.
bool Block(Lock& lk, std::vector<TaskControl*>* wl, TickType_t ticks)
{
    TaskControl* me = t_Self;
    // With no wait allowed or possible (zero ticks, a host thread, a handler, no running
    // scheduler) the answer is an immediate time-out.
    if (ticks == 0 || !me || InIsr() || !K->schedulerRunning)
        return false;
    configASSERT(K->cur == me);
    me->st = St::Blocked;
    me->waitList = wl;
    if (wl)
        wl->push_back(me);
    me->timed = ticks != portMAX_DELAY;
    me->wakeTick = K->tick + ticks;
    me->byEvent = false;
    // The caller is Blocked by now, so the token goes to another task, and SwitchTo returns only
    // when this one has been made ready and chosen again.
    SwitchTo(lk, Highest());
    return me->byEvent;
}

// Remaining ticks of a wait that began at start for ticks.
TickType_t Remaining(TickType_t start, TickType_t ticks)
{
    if (ticks == portMAX_DELAY)
        return portMAX_DELAY;
    // For a wait of 50 ticks begun at tick 100, tick 130 leaves 20 and tick 150 or later leaves 0.
    // The unsigned difference also holds across a wrap of the tick count.
    const TickType_t spent = K->tick - start;
    return spent >= ticks ? 0 : ticks - spent;
}

// Works the priority out afresh from the base and the waiters on each held mutex, so that giving
// back one mutex does not lose a boost that another still calls for.
UBaseType_t InheritedPrio(TaskControl* t)
{
    UBaseType_t p = t->basePrio;
    for (QueueDefinition* q : t->held) {
        for (TaskControl* w : q->recvWait)
            p = std::max(p, w->prio);
    }
    return p;
}

void TaskMain(TaskControl* t)
{
    t_Self = t;
    try {
        {
            Lock lk(K->m);
            WaitToken(lk, t);
        }
        t->entry(t->param);
        // An entry function that returns counts as a task deleting itself; the call throws
        // TaskKill, which is caught just below.
        vTaskDelete(nullptr);
    } catch (const TaskKill&) {
    }
    Lock lk(K->m);
    // The thread's last use of shared state. SimKernel_Shutdown waits for this count to reach zero
    // before it deletes the task controls.
    K->liveThreads--;
    K->exitCv.notify_all();
}

// Call with K->m held. A priority above 31 becomes 31, and a name is cut to 23 characters. The
// task is Ready from here on, so it can be chosen before its thread has begun to wait.
TaskControl* NewTask(const char* name, UBaseType_t prio, uint32_t stackWords)
{
    TaskControl* t = new TaskControl;
    std::snprintf(t->name, sizeof t->name, "%s", name ? name : "");
    t->prio = t->basePrio = std::min<UBaseType_t>(prio, configMAX_PRIORITIES - 1);
    t->stackWords = stackWords;
    t->seq = ++K->seq;
    K->tasks.push_back(t);
    return t;
}

void StartThread(TaskControl* t)
{
    // Counted by the creator, not by the new thread, so that a shutdown cannot miss a thread that
    // has yet to start.
    K->liveThreads++;
    std::thread(TaskMain, t).detach();
}

// The caller waits while the idle task carries out an advance or a settle:
// a task blocks until EndWait, a host thread waits up to until (false then).
bool AwaitIdle(Lock& lk, std::chrono::steady_clock::time_point until)
{
    K->waitDone = false;
    if (t_Self && !InIsr()) {
        K->waiter = t_Self;
        t_Self->st = St::Blocked;
        // No time-out: ticks passing during the advance must not wake the waiter before EndWait
        // does.
        t_Self->timed = false;
        SwitchTo(lk, Highest());
        return true;
    }
    K->idleCv.notify_all();
    while (!K->waitDone) {
        // A host thread has no token to give up, so it sleeps on callCv. If EndWait came just as
        // the time ran out, waitDone still makes this a success.
        if (K->callCv.wait_until(lk, until) == std::cv_status::timeout && !K->waitDone)
            return false;
    }
    return true;
}

void EndWait(void)
{
    K->waitDone = true;
    if (K->waiter) {
        MakeReady(K->waiter);
        K->waiter = nullptr;
    }
    K->callCv.notify_all();
}

void IdleLoop(TaskControl* me)
{
    Lock lk(K->m);
    WaitToken(lk, me);
    for (;;) {
        TakeInterrupts(lk);
        RunHostCalls(lk);
        TaskControl* next = Highest();
        // Every other ready task goes first; time below moves only when the idle task is the best
        // choice left.
        if (next != me) {
            SwitchTo(lk, next);
            continue;
        }
        if (K->virt) {
            if (K->advActive) {
                // One tick or event at a time. The loop then starts over, so tasks woken by that
                // step run until they wait again before time moves on.
                if (ProcessOne(lk, K->advTarget))
                    continue;
                // The target may lie between two ticks, where no step would bring the clock.
                K->nowUs = K->advTarget;
                K->advActive = false;
                EndWait();
                continue;
            }
            if (K->condActive) {
                // Settled: the waiter's condition decides, with nothing
                // pending that would unsettle the tasks again.
                const uint64_t wakes = K->wakes;
                // The condition is foreign code that may call the kernel, so it runs without the
                // lock; what changed meanwhile is checked afterwards.
                lk.unlock();
                const bool ok = K->condFn(K->condCtx);
                lk.lock();
                // An answer counts only if nothing arrived while the condition ran: no interrupt,
                // host call, ready task or SimKernel_Wake. Otherwise the tasks settle again and
                // the condition is asked once more.
                const bool quiet =
                    !s_AnyPending.load() && K->calls.empty() && Highest() == me && K->wakes == wakes;
                const bool late = std::chrono::steady_clock::now() >= K->condUntil;
                if ((ok && quiet) || late) {
                    K->condActive = false;
                    K->condRc = ok ? 0 : -1;
                    EndWait();
                    continue;
                }
                // Nothing can change until something signals idleCv, so sleep until then or the
                // deadline. When not quiet there is work to do at once.
                if (quiet)
                    K->idleCv.wait_until(lk, K->condUntil);
                if (me->killed)
                    throw TaskKill{};
                continue;
            }
            if (!s_AnyPending.load() && K->calls.empty())
                K->idleCv.wait(lk);
        } else {
            if (ProcessOne(lk, WallUs()))
                continue;
            if (s_AnyPending.load() || !K->calls.empty())
                continue;
            // Sleeps until the next tick or an earlier model event; a raised line or host call
            // signals idleCv and ends the sleep sooner.
            uint64_t next_us = (static_cast<uint64_t>(K->tick) + 1) * 1000;
            if (!K->events.empty())
                next_us = std::min(next_us, K->events.begin()->first.first);
            K->idleCv.wait_until(lk, K->wallStart + std::chrono::microseconds(next_us));
        }
        if (me->killed)
            throw TaskKill{};
    }
}

void IdleMain(void*)
{
    IdleLoop(t_Self);
}

// Runs due callbacks in order of expiry, then of creation, one per pass. The list is scanned anew
// after each callback, as the lock was free and timers may have changed.
void TimerMain(void*)
{
    Lock lk(K->m);
    for (;;) {
        TimerControl* due = nullptr;
        for (TimerControl* t : K->timers) {
            if (!t->active || static_cast<int32_t>(K->tick - t->expiry) < 0)
                continue;
            if (!due || static_cast<int32_t>(t->expiry - due->expiry) < 0 ||
                (t->expiry == due->expiry && t->order < due->order))
                due = t;
        }
        if (due) {
            if (due->autoReload)
                due->expiry += due->period;
            else
                due->active = false;
            TimerCallbackFunction_t cb = due->callback;
            lk.unlock();
            if (cb)
                cb(due);
            lk.lock();
            continue;
        }
        // Without an active timer the service sleeps without limit; TimerArm wakes it to work out
        // a new wait.
        TickType_t wait = portMAX_DELAY;
        for (TimerControl* t : K->timers) {
            if (t->active)
                wait = std::min<TickType_t>(wait, t->expiry - K->tick);
        }
        Block(lk, nullptr, wait);
    }
}

void Trace(const char* fmt, const char* a)
{
    std::printf(fmt, a);
    std::fflush(stdout);
}

// Builds register words from the kernel's arrays. Set and clear registers of a pair read the same
// state.
uint32_t NvicRead(void*, uintptr_t off)
{
    Lock lk(K->m);
    const uintptr_t a = 0xE000E000 + off;
    auto bits = [&](const bool* v, uintptr_t base) {
        const uint32_t bank = static_cast<uint32_t>((a - base) / 4);
        uint32_t w = 0;
        for (uint32_t i = 0; i < 32 && bank * 32 + i < kNvicLineCount; i++)
            w |= v[bank * 32 + i] ? 1u << i : 0;
        return w;
    };
    if (a >= kNvicIser && a < kNvicIser + 0x40)
        return bits(K->enabled, kNvicIser);
    if (a >= kNvicIcer && a < kNvicIcer + 0x40)
        return bits(K->enabled, kNvicIcer);
    if (a >= kNvicIspr && a < kNvicIspr + 0x40)
        return bits(K->pending, kNvicIspr);
    if (a >= kNvicIcpr && a < kNvicIcpr + 0x40)
        return bits(K->pending, kNvicIcpr);
    if (a >= kNvicIabr && a < kNvicIabr + 0x40)
        return bits(K->active, kNvicIabr);
    if (a >= kNvicIpr && a < kNvicIpr + kNvicLineCount) {
        uint32_t w = 0;
        for (uint32_t i = 0; i < 4; i++)
            w |= static_cast<uint32_t>(K->prio[a - kNvicIpr + i] << (8 - kNvicPrioBits)) << (8 * i);
        return w;
    }
    if (a == kScbIcsr)
        return (K->pendSv ? kScbIcsrPendSvSet : 0) | (InIsr() ? K->handlerStack.back() + 16 : 0);
    return 0;
}

// Only one bits act in the set and clear registers; zero bits leave their lines as they were. A
// write to an address not listed here does nothing and is no switch point.
void NvicWrite(void*, uintptr_t off, uint32_t v)
{
    Lock lk(K->m);
    const uintptr_t a = 0xE000E000 + off;
    auto set = [&](bool* arr, uintptr_t base, bool value) {
        const uint32_t bank = static_cast<uint32_t>((a - base) / 4);
        for (uint32_t i = 0; i < 32 && bank * 32 + i < kNvicLineCount; i++) {
            if (v & (1u << i))
                arr[bank * 32 + i] = value;
        }
    };
    if (a >= kNvicIser && a < kNvicIser + 0x40)
        set(K->enabled, kNvicIser, true);
    else if (a >= kNvicIcer && a < kNvicIcer + 0x40)
        set(K->enabled, kNvicIcer, false);
    else if (a >= kNvicIspr && a < kNvicIspr + 0x40) {
        set(K->pending, kNvicIspr, true);
        s_AnyPending.store(true);
    } else if (a >= kNvicIcpr && a < kNvicIcpr + 0x40)
        set(K->pending, kNvicIcpr, false);
    else if (a >= kNvicIpr && a < kNvicIpr + kNvicLineCount) {
        for (uint32_t i = 0; i < 4 && a - kNvicIpr + i < kNvicLineCount; i++)
            K->prio[a - kNvicIpr + i] = static_cast<uint8_t>(((v >> (8 * i)) & 0xFF) >> (8 - kNvicPrioBits));
    } else if (a == kScbIcsr && (v & kScbIcsrPendSvSet))
        K->pendSv = true;
    else
        return;
    // Enabling or pending a line (or a requested switch) takes effect at once.
    Point(lk);
}

struct RegModel {
    uintptr_t base;
    uint32_t size;
    RegReadFn read;
    RegWriteFn write;
    void* ctx;
};
constexpr int kMaxModels = 64;
RegModel s_Models[kMaxModels];
// Raised only after the entry is filled in, so FindModel can search the table without the kernel
// lock.
std::atomic<int> s_ModelCount{0};

const RegModel* FindModel(uintptr_t a)
{
    const int n = s_ModelCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; i++) {
        // The base is tested first so that the unsigned difference cannot wrap. Where ranges
        // overlap, the model added first answers.
        if (a >= s_Models[i].base && a - s_Models[i].base < s_Models[i].size)
            return &s_Models[i];
    }
    return nullptr;
}

// Needs K->m held and no task thread left. The task controls themselves are deleted by the caller
// beforehand; queues and timers are deleted here. Event ids keep counting, so an old id cannot
// cancel an event of the next run.
void ResetState(void)
{
    Kernel* k = K;
    k->tasks.clear();
    k->cur = k->idle = k->timerTask = nullptr;
    k->events.clear();
    std::memset(k->enabled, 0, sizeof k->enabled);
    std::memset(k->pending, 0, sizeof k->pending);
    std::memset(k->active, 0, sizeof k->active);
    std::memset(k->prio, 0, sizeof k->prio);
    std::memset(k->handlers, 0, sizeof k->handlers);
    k->basepri = k->primask = 0;
    k->handlerStack.clear();
    k->pendSv = false;
    k->schedSuspended = 0;
    k->calls.clear();
    k->advActive = k->condActive = false;
    k->waiter = nullptr;
    k->waitDone = false;
    k->halted = false;
    k->pointHook = nullptr;
    k->pointHookCtx = nullptr;
    k->nowUs = 0;
    k->tick = 0;
    k->seq = 0;
    k->started = k->schedulerRunning = false;
    for (QueueDefinition* q : k->queues)
        delete q;
    k->queues.clear();
    for (TimerControl* t : k->timers)
        delete t;
    k->timers.clear();
    s_AnyPending.store(false);
    s_Halted.store(false);
    s_ModelCount.store(0);
}

}  // namespace

// ---- simulation side ----

int SimKernel_Start(const SimKernelConfig* cfg)
{
    Lock lk(K->m);
    if (K->started)
        return -1;
    K->started = true;
    K->virt = cfg && cfg->virtualTime;
    K->wallStart = std::chrono::steady_clock::now();
    s_Models[0] = RegModel{0xE000E000, 0x1000, NvicRead, NvicWrite, nullptr};
    // Drops models added earlier, so call Reg_AddModel after the start. Slot 0 is the core's own
    // register block.
    s_ModelCount.store(1);
    if (&g_IrqTable && &g_IrqTableSize) {
        for (uint32_t i = 0; i < g_IrqTableSize; i++) {
            if (g_IrqTable[i].line < kNvicLineCount)
                K->handlers[g_IrqTable[i].line] = g_IrqTable[i].handler;
        }
    }
    K->timerTask = NewTask("Tmr Svc", configTIMER_TASK_PRIORITY, 1024);
    K->timerTask->entry = TimerMain;
    StartThread(K->timerTask);
    // With a priority of 0 or more the calling thread becomes the task "Test" and the scheduler
    // runs at once. Otherwise tasks wait until a thread calls vTaskStartScheduler and becomes the
    // idle task.
    if (cfg && cfg->callerPriority >= 0) {
        K->idle = NewTask("IDLE", 0, configMINIMAL_STACK_SIZE);
        K->idle->entry = IdleMain;
        StartThread(K->idle);
        TaskControl* me = NewTask("Test", static_cast<UBaseType_t>(cfg->callerPriority), 0);
        me->hostCaller = true;
        t_Self = me;
        K->schedulerRunning = true;
        K->cur = me;
        // Lets the timer service run to its first wait when the caller's priority is below 31.
        Preempt(lk);
    }
    return 0;
}

// Call it from the thread that became "Test" or from a host thread. A task with a thread of its
// own would wait for itself here, because that thread is counted in liveThreads.
void SimKernel_Shutdown(void)
{
    Lock lk(K->m);
    if (!K->started)
        return;
    for (TaskControl* t : K->tasks) {
        if (t != t_Self) {
            t->killed = true;
            t->cv.notify_all();
        }
    }
    // Threads of deleted tasks may still be on their way out and are waited for as well.
    for (TaskControl* t : K->graveyard) {
        t->killed = true;
        t->cv.notify_all();
    }
    K->cur = nullptr;
    K->idleCv.notify_all();
    K->callCv.notify_all();
    K->exitCv.wait(lk, [] { return K->liveThreads == 0; });
    for (TaskControl* t : K->tasks)
        delete t;
    for (TaskControl* t : K->graveyard)
        delete t;
    K->graveyard.clear();
    ResetState();
    t_Self = nullptr;
    Heap_Reset();
}

bool SimKernel_IsVirtual(void)
{
    return K->virt;
}

uint64_t SimKernel_NowUs(void)
{
    Lock lk(K->m);
    return K->virt ? K->nowUs : std::max(K->nowUs, WallUs());
}

uint64_t SimKernel_At(uint64_t us, void (*fn)(void*), void* ctx)
{
    Lock lk(K->m);
    const uint64_t id = K->eventSeq++;
    // A time already past becomes now, so the event runs at the next step and cannot turn the
    // clock back.
    K->events.emplace(std::make_pair(std::max(us, K->nowUs), id), ModelEvent{fn, ctx});
    K->idleCv.notify_all();
    return id;
}

void SimKernel_Cancel(uint64_t id)
{
    Lock lk(K->m);
    // The map is ordered by time, so an id has to be searched for. An id that has already run or
    // is unknown changes nothing.
    for (auto it = K->events.begin(); it != K->events.end(); ++it) {
        if (it->first.second == id) {
            K->events.erase(it);
            return;
        }
    }
}

// Only marks the line, from any thread. The handler runs later, when a task or the idle loop
// reaches a point that takes interrupts.
void SimKernel_RaiseIrq(uint32_t line)
{
    if (line >= kNvicLineCount)
        return;
    Lock lk(K->m);
    K->pending[line] = true;
    s_AnyPending.store(true, std::memory_order_release);
    K->idleCv.notify_all();
}

void SimKernel_SetIrqHandler(uint32_t line, IrqHandler handler)
{
    if (line >= kNvicLineCount)
        return;
    Lock lk(K->m);
    K->handlers[line] = handler;
}

bool SimKernel_InTask(void)
{
    return t_Self != nullptr;
}

// Runs fn under the run token and returns after it has finished. A task already has the token and
// calls it directly; a host thread queues it and waits. Returns -1 when the scheduler is not
// running or the system has halted.
int SimKernel_Call(void (*fn)(void*), void* ctx)
{
    if (t_Self) {
        fn(ctx);
        return 0;
    }
    Lock lk(K->m);
    if (!K->schedulerRunning || K->halted)
        return -1;
    HostCall c{fn, ctx};
    K->calls.push_back(&c);
    K->idleCv.notify_all();
    while (!c.done) {
        if (K->halted || !K->started) {
            K->calls.erase(std::remove(K->calls.begin(), K->calls.end(), &c), K->calls.end());
            return c.done ? 0 : -1;
        }
        K->callCv.wait_for(lk, std::chrono::milliseconds(100));
    }
    return 0;
}

int SimKernel_Advance(uint32_t ms)
{
    if (!K->virt) {
        if (t_Self)
            vTaskDelay(ms);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return 0;
    }
    Lock lk(K->m);
    if (!K->schedulerRunning || K->advActive || K->condActive)
        return -1;
    // From 2500 microseconds an advance of 3 ms ends at 5500 and passes the ticks at 3000, 4000
    // and 5000. Only one advance or settle can be under way, so a second request gets -1.
    K->advTarget = K->nowUs + static_cast<uint64_t>(ms) * 1000;
    K->advActive = true;
    return AwaitIdle(lk, std::chrono::steady_clock::now() + kAdvanceHangLimit) ? 0 : -1;
}

namespace {

bool Always(void*)
{
    return true;
}

}  // namespace

// Returns 0 once done answers true, -1 after wallMs of real time. Without a condition it waits
// just for the tasks to settle. In virtual time the idle task calls done, otherwise the caller
// does.
int SimKernel_SettleUntil(bool (*done)(void*), void* ctx, uint32_t wallMs)
{
    if (!done)
        done = Always;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wallMs);
    if (!K->virt) {
        while (!done(ctx)) {
            if (std::chrono::steady_clock::now() >= until)
                return -1;
            if (t_Self)
                vTaskDelay(1);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
    Lock lk(K->m);
    if (!K->schedulerRunning || K->advActive || K->condActive || InIsr())
        return -1;
    K->condFn = done;
    K->condCtx = ctx;
    K->condUntil = until;
    K->condActive = true;
    K->condRc = -1;
    // The extra ten seconds let the idle task notice the deadline first and give the result; they
    // only matter if a task never lets it run.
    return AwaitIdle(lk, until + std::chrono::seconds(10)) ? K->condRc : -1;
}

void SimKernel_Wake(void)
{
    Lock lk(K->m);
    // The count lets the idle loop notice a wake that comes while it is running the condition,
    // when nobody is sleeping on idleCv.
    K->wakes++;
    K->idleCv.notify_all();
}

void SimKernel_Busy(uint32_t ms)
{
    SimKernel_BusyUs(static_cast<uint64_t>(ms) * 1000);
}

// Spends time as the caller's own work: ticks, events and interrupts go on, and tasks of higher
// priority may cut in.
void SimKernel_BusyUs(uint64_t us)
{
    Lock lk(K->m);
    // Fixed at the start, so time spent by tasks that cut in counts towards the same stretch.
    const uint64_t target = K->nowUs + us;
    if (!K->virt) {
        const uint64_t wallTarget = WallUs() + us;
        while (WallUs() < wallTarget) {
            Point(lk);
            lk.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            lk.lock();
        }
        return;
    }
    for (;;) {
        TakeInterrupts(lk);
        if (!ProcessOne(lk, target)) {
            // Another task may have moved the clock past the target already, and it must not go
            // back.
            K->nowUs = std::max(K->nowUs, target);
            break;
        }
        TakeInterrupts(lk);
        Preempt(lk);
    }
    Point(lk);
}

std::string SimKernel_Tasks(void)
{
    Lock lk(K->m);
    std::string out;
    for (TaskControl* t : K->tasks) {
        if (t->st == St::Deleted)
            continue;
        char line[80];
        // One line per task with the priority in force, such as "Tmr Svc 31 1024".
        std::snprintf(line, sizeof line, "%s %u %u\n", t->name, static_cast<unsigned>(t->prio),
                      static_cast<unsigned>(t->stackWords));
        out += line;
    }
    return out;
}

bool SimKernel_Halted(void)
{
    return s_Halted.load();
}

void SimKernel_SetHalted(void)
{
    s_Halted.store(true);
}

void SimKernel_SetPointHook(void (*fn)(void*), void* ctx)
{
    Lock lk(K->m);
    K->pointHook = fn;
    K->pointHookCtx = ctx;
}

void SimKernel_Point(void)
{
    if (!t_Self)
        return;
    Lock lk(K->m);
    Point(lk);
}

// ---- kernel API ----

BaseType_t xTaskCreate(TaskFunction_t entry, const char* name, uint32_t stackWords, void* param,
                       UBaseType_t priority, TaskHandle_t* handle)
{
    // Taken from the fixed heap so that it fills up as on the board; the thread runs on a stack of
    // its own. 128 words ask for 128 * 4 + 96 = 608 bytes. This comes before the lock, because the
    // allocator takes K->m itself.
    void* stack = pvPortMalloc(static_cast<size_t>(stackWords) * 4 + 96);
    if (!stack)
        return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    Lock lk(K->m);
    TaskControl* t = NewTask(name, priority, stackWords);
    t->entry = entry;
    t->param = param;
    t->stackMem = stack;
    StartThread(t);
    // Stored before the switch point, since a new task of higher priority may run at once and use
    // the handle.
    if (handle)
        *handle = t;
    Point(lk);
    return pdPASS;
}

void vTaskDelete(TaskHandle_t task)
{
    Lock lk(K->m);
    TaskControl* t = task ? task : t_Self;
    if (!t || t->st == St::Deleted)
        return;
    if (t->waitList) {
        auto& wl = *t->waitList;
        wl.erase(std::remove(wl.begin(), wl.end(), t), wl.end());
        t->waitList = nullptr;
    }
    t->st = St::Deleted;
    K->tasks.erase(std::remove(K->tasks.begin(), K->tasks.end(), t), K->tasks.end());
    K->graveyard.push_back(t);
    void* stack = t->stackMem;
    t->stackMem = nullptr;
    // The token is passed on by hand, as SwitchTo would wait for it to come back to a task that is
    // gone.
    if (t == t_Self) {
        if (K->schedulerRunning && K->cur == t) {
            TaskControl* next = Highest();
            K->cur = next;
            if (next) {
                next->cv.notify_one();
                if (next == K->idle)
                    K->idleCv.notify_all();
            }
        }
        // vPortFree takes the kernel lock itself, so it must be released first.
        lk.unlock();
        vPortFree(stack);
        throw TaskKill{};
    }
    // The other task's thread sees this where it waits for the token, and unwinds from there.
    t->killed = true;
    t->cv.notify_all();
    lk.unlock();
    vPortFree(stack);
}

void vTaskSuspend(TaskHandle_t task)
{
    Lock lk(K->m);
    TaskControl* t = task ? task : t_Self;
    if (!t || t->st == St::Deleted)
        return;
    // Suspending cuts a wait short: the task leaves the queue's list and a later event there goes
    // to someone else.
    if (t->waitList) {
        auto& wl = *t->waitList;
        wl.erase(std::remove(wl.begin(), wl.end(), t), wl.end());
        t->waitList = nullptr;
    }
    t->st = St::Suspended;
    if (t == t_Self && K->schedulerRunning)
        SwitchTo(lk, Highest());
}

void vTaskResume(TaskHandle_t task)
{
    Lock lk(K->m);
    if (!task || task->st != St::Suspended)
        return;
    // A wait that the suspension cut off then ends as a time-out.
    task->byEvent = false;
    MakeReady(task);
    Point(lk);
}

BaseType_t xTaskResumeFromISR(TaskHandle_t task)
{
    Lock lk(K->m);
    if (!task || task->st != St::Suspended)
        return pdFALSE;
    MakeReady(task);
    // Only reports that the resumed task should run before the interrupted one; the switch waits
    // until the handler has returned.
    return t_Self && task->prio > t_Self->prio ? pdTRUE : pdFALSE;
}

void vTaskDelay(TickType_t ticks)
{
    Lock lk(K->m);
    Point(lk);
    if (ticks == 0) {
        // A yield: behind the other ready tasks of the same priority.
        if (CanSwitch()) {
            // The new number moves the caller behind its equals. Preempt serves only higher
            // priorities, so the hand-over to an equal task follows separately.
            t_Self->seq = ++K->seq;
            Preempt(lk);
            TaskControl* next = Highest();
            if (next != t_Self)
                SwitchTo(lk, next);
        }
        return;
    }
    Block(lk, nullptr, ticks);
}

// Counts from the last planned wake, so the task's own run time does not add up. With a previous
// wake of 100, an increment of 10 and the tick at 115 it returns at once and stores 110; the next
// call waits until 120.
void vTaskDelayUntil(TickType_t* previousWake, TickType_t increment)
{
    TickType_t wake = *previousWake + increment;
    TickType_t now = xTaskGetTickCount();
    *previousWake = wake;
    if (static_cast<int32_t>(wake - now) > 0)
        vTaskDelay(wake - now);
}

TickType_t xTaskGetTickCount(void)
{
    Lock lk(K->m);
    // A task that polls the tick count thus still lets interrupts and more urgent tasks in.
    Point(lk);
    return K->tick;
}

TickType_t xTaskGetTickCountFromISR(void)
{
    Lock lk(K->m);
    return K->tick;
}

TaskHandle_t xTaskGetCurrentTaskHandle(void)
{
    return t_Self;
}

const char* pcTaskGetName(TaskHandle_t task)
{
    TaskControl* t = task ? task : t_Self;
    return t ? t->name : "";
}

UBaseType_t uxTaskPriorityGet(TaskHandle_t task)
{
    Lock lk(K->m);
    TaskControl* t = task ? task : t_Self;
    return t ? t->prio : 0;
}

void vTaskPrioritySet(TaskHandle_t task, UBaseType_t priority)
{
    Lock lk(K->m);
    TaskControl* t = task ? task : t_Self;
    if (!t)
        return;
    t->basePrio = std::min<UBaseType_t>(priority, configMAX_PRIORITIES - 1);
    // Waiters on a held mutex keep the task raised even when the new base is lower.
    t->prio = InheritedPrio(t);
    Preempt(lk);
}

// Does not return once it has taken over the thread. It returns at once if SimKernel_Start has not
// run or a scheduler is already running.
void vTaskStartScheduler(void)
{
    Lock lk(K->m);
    if (!K->started || K->schedulerRunning)
        return;
    // The calling thread becomes the idle task.
    TaskControl* me = NewTask("IDLE", 0, configMINIMAL_STACK_SIZE);
    K->idle = me;
    t_Self = me;
    K->schedulerRunning = true;
    K->cur = me;
    lk.unlock();
    try {
        IdleLoop(me);
    } catch (const TaskKill&) {
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

void vTaskSuspendAll(void)
{
    if (!t_Self)
        return;
    Lock lk(K->m);
    // Nests by counting. Interrupts are still taken; only the hand-over to another task stops,
    // until xTaskResumeAll brings the count to zero and offers the switch.
    K->schedSuspended++;
}

BaseType_t xTaskResumeAll(void)
{
    if (!t_Self)
        return pdFALSE;
    Lock lk(K->m);
    if (K->schedSuspended > 0)
        K->schedSuspended--;
    Point(lk);
    return pdFALSE;
}

void taskYIELD(void)
{
    vTaskDelay(0);
}

BaseType_t xTaskNotifyGive(TaskHandle_t task)
{
    Lock lk(K->m);
    if (!task)
        return pdFAIL;
    task->notify++;
    // The count above is kept for a task that is busy or waits for something else; only one
    // waiting in ulTaskNotifyTake is woken.
    if (task->st == St::Blocked && task->waitNotify) {
        task->byEvent = true;
        MakeReady(task);
    }
    Point(lk);
    return pdPASS;
}

void vTaskNotifyGiveFromISR(TaskHandle_t task, BaseType_t* woken)
{
    Lock lk(K->m);
    if (!task)
        return;
    task->notify++;
    if (task->st == St::Blocked && task->waitNotify) {
        task->byEvent = true;
        MakeReady(task);
        if (woken && t_Self && task->prio > t_Self->prio)
            *woken = pdTRUE;
    }
}

uint32_t ulTaskNotifyTake(BaseType_t clearOnExit, TickType_t ticks)
{
    Lock lk(K->m);
    Point(lk);
    TaskControl* me = t_Self;
    if (!me)
        return 0;
    if (me->notify == 0) {
        me->waitNotify = true;
        Block(lk, nullptr, ticks);
        me->waitNotify = false;
    }
    const uint32_t v = me->notify;
    // The caller gets the count from before this change: with 3 given, it returns 3 and leaves 0,
    // or 2 without clearOnExit. A time-out returns 0.
    if (v)
        me->notify = clearOnExit ? 0 : v - 1;
    return v;
}

void vTaskSetThreadLocalStoragePointer(TaskHandle_t task, BaseType_t index, void* value)
{
    TaskControl* t = task ? task : t_Self;
    if (t && index >= 0 && index < configNUM_THREAD_LOCAL_STORAGE_POINTERS)
        t->tls[index] = value;
}

void* pvTaskGetThreadLocalStoragePointer(TaskHandle_t task, BaseType_t index)
{
    TaskControl* t = task ? task : t_Self;
    if (t && index >= 0 && index < configNUM_THREAD_LOCAL_STORAGE_POINTERS)
        return t->tls[index];
    return nullptr;
}

// ---- queues and semaphores ----

namespace {

QueueDefinition* NewQueue(UBaseType_t length, UBaseType_t itemSize)
{
    if (length == 0)
        return nullptr;
    // Taken and given back at once, so creation fails when the heap could not hold the queue. Ten
    // items of 16 bytes ask for 240 bytes.
    void* mem = pvPortMalloc(static_cast<size_t>(length) * itemSize + 80);
    if (!mem)
        return nullptr;
    vPortFree(mem);  // the accounting only: the storage is the vector
    QueueDefinition* q = new QueueDefinition;
    q->length = length;
    q->itemSize = itemSize;
    q->buf.resize(static_cast<size_t>(length) * itemSize);
    Lock lk(K->m);
    K->queues.push_back(q);
    return q;
}

// The caller has checked that there is room. In a ring of 4, a front item with head 0 goes to slot
// 3, and a back item with head 3 and two items goes to slot 1. Without item data only the count
// moves, so item may be null.
void CopyIn(QueueDefinition* q, const void* item, bool front)
{
    if (q->itemSize) {
        uint32_t slot;
        if (front) {
            q->head = (q->head + q->length - 1) % q->length;
            slot = q->head;
        } else {
            slot = (q->head + q->count) % q->length;
        }
        std::memcpy(&q->buf[static_cast<size_t>(slot) * q->itemSize], item, q->itemSize);
    }
    q->count++;
}

void CopyOut(QueueDefinition* q, void* buffer, bool peek)
{
    if (q->itemSize && buffer)
        std::memcpy(buffer, &q->buf[static_cast<size_t>(q->head) * q->itemSize], q->itemSize);
    if (!peek) {
        q->head = (q->head + 1) % q->length;
        q->count--;
    }
}

// Sets the flag but never clears it, so a handler can pass one flag through several calls and must
// start it at pdFALSE.
void Woke(TaskControl* w, BaseType_t* woken)
{
    if (w && woken && t_Self && w->prio > t_Self->prio)
        *woken = pdTRUE;
}

BaseType_t Send(QueueDefinition* q, const void* item, TickType_t ticks, bool front)
{
    if (!q)
        return pdFAIL;
    Lock lk(K->m);
    Point(lk);
    const TickType_t start = K->tick;
    // Being woken is no promise of a slot: a more urgent sender may have filled it first, so the
    // room is tested again, with the wait still measured from the first start.
    for (;;) {
        if (q->count < q->length) {
            CopyIn(q, item, front);
            WakeFrom(q->recvWait);
            Preempt(lk);
            return pdPASS;
        }
        const TickType_t left = Remaining(start, ticks);
        if (left == 0 || !Block(lk, &q->sendWait, left)) {
            // A slot that came free by the time of the time-out is still used.
            if (q->count < q->length)
                continue;
            return errQUEUE_FULL;
        }
    }
}

BaseType_t Receive(QueueDefinition* q, void* buffer, TickType_t ticks, bool peek)
{
    if (!q)
        return pdFAIL;
    Lock lk(K->m);
    Point(lk);
    const TickType_t start = K->tick;
    TaskControl* me = t_Self;
    for (;;) {
        if (q->count > 0) {
            CopyOut(q, buffer, peek);
            if (q->mutex && me) {
                q->holder = me;
                // Recorded so that later waiters on this mutex count in the holder's priority.
                me->held.push_back(q);
            }
            if (!peek)
                WakeFrom(q->sendWait);
            Preempt(lk);
            return pdPASS;
        }
        // A holder of priority 3 runs at 10 while a task of priority 10 waits, so tasks in between
        // cannot keep it from giving the mutex back.
        if (q->mutex && q->holder && me && q->holder->prio < me->prio)
            q->holder->prio = me->prio;  // inheritance
        const TickType_t left = Remaining(start, ticks);
        const bool woke = left != 0 && Block(lk, &q->recvWait, left);
        if (!woke && q->count == 0) {
            // The caller is off the wait list by now, so the holder falls back to what the
            // remaining waiters call for.
            if (q->mutex && q->holder)
                q->holder->prio = InheritedPrio(q->holder);
            return pdFAIL;
        }
    }
}

}  // namespace

QueueHandle_t xQueueCreate(UBaseType_t length, UBaseType_t itemSize)
{
    return NewQueue(length, itemSize);
}

void vQueueDelete(QueueHandle_t queue)
{
    (void)queue;  // kept until the simulation ends: a handle may still be read
}

BaseType_t xQueueSendToBack(QueueHandle_t queue, const void* item, TickType_t ticks)
{
    return Send(queue, item, ticks, false);
}

BaseType_t xQueueSendToFront(QueueHandle_t queue, const void* item, TickType_t ticks)
{
    return Send(queue, item, ticks, true);
}

BaseType_t xQueueSendFromISR(QueueHandle_t queue, const void* item, BaseType_t* woken)
{
    if (!queue)
        return pdFAIL;
    Lock lk(K->m);
    if (queue->count >= queue->length)
        return errQUEUE_FULL;
    CopyIn(queue, item, false);
    Woke(WakeFrom(queue->recvWait), woken);
    return pdPASS;
}

BaseType_t xQueueReceive(QueueHandle_t queue, void* buffer, TickType_t ticks)
{
    return Receive(queue, buffer, ticks, false);
}

BaseType_t xQueuePeek(QueueHandle_t queue, void* buffer, TickType_t ticks)
{
    return Receive(queue, buffer, ticks, true);
}

BaseType_t xQueueReceiveFromISR(QueueHandle_t queue, void* buffer, BaseType_t* woken)
{
    if (!queue)
        return pdFAIL;
    Lock lk(K->m);
    if (queue->count == 0)
        return pdFAIL;
    CopyOut(queue, buffer, false);
    Woke(WakeFrom(queue->sendWait), woken);
    return pdPASS;
}

UBaseType_t uxQueueMessagesWaiting(QueueHandle_t queue)
{
    if (!queue)
        return 0;
    Lock lk(K->m);
    Point(lk);
    return queue->count;
}

UBaseType_t uxQueueMessagesWaitingFromISR(QueueHandle_t queue)
{
    if (!queue)
        return 0;
    Lock lk(K->m);
    return queue->count;
}

UBaseType_t uxQueueSpacesAvailable(QueueHandle_t queue)
{
    if (!queue)
        return 0;
    Lock lk(K->m);
    return queue->length - queue->count;
}

BaseType_t xQueueReset(QueueHandle_t queue)
{
    if (!queue)
        return pdFAIL;
    Lock lk(K->m);
    queue->count = 0;
    queue->head = 0;
    // Each blocked sender is woken and tries again for itself; those that find the queue full once
    // more go on waiting.
    while (WakeFrom(queue->sendWait)) {
    }
    Preempt(lk);
    return pdPASS;
}

SemaphoreHandle_t xSemaphoreCreateBinary(void)
{
    // Starts empty: the first take waits until someone gives.
    return NewQueue(1, 0);
}

SemaphoreHandle_t xSemaphoreCreateCounting(UBaseType_t maxCount, UBaseType_t initialCount)
{
    QueueDefinition* q = NewQueue(maxCount, 0);
    if (q)
        q->count = std::min(initialCount, maxCount);
    return q;
}

SemaphoreHandle_t xSemaphoreCreateMutex(void)
{
    QueueDefinition* q = NewQueue(1, 0);
    if (q) {
        q->mutex = true;
        // Starts free, unlike a binary semaphore.
        q->count = 1;
    }
    return q;
}

BaseType_t xSemaphoreTake(SemaphoreHandle_t sem, TickType_t ticks)
{
    return Receive(sem, nullptr, ticks, false);
}

BaseType_t xSemaphoreGive(SemaphoreHandle_t sem)
{
    if (!sem)
        return pdFAIL;
    if (sem->mutex) {
        Lock lk(K->m);
        TaskControl* me = t_Self;
        // Only the task that took the mutex can give it, and only while it is taken.
        if (sem->holder != me || sem->count != 0)
            return pdFAIL;
        sem->holder = nullptr;
        if (me) {
            // Off the list before the priority is worked out, or the waiters on this mutex would
            // go on raising the caller.
            me->held.erase(std::remove(me->held.begin(), me->held.end(), sem), me->held.end());
            me->prio = InheritedPrio(me);
        }
        sem->count = 1;
        WakeFrom(sem->recvWait);
        Point(lk);
        Preempt(lk);
        return pdPASS;
    }
    // A give never waits: a full semaphore refuses it.
    return Send(sem, nullptr, 0, false);
}

BaseType_t xSemaphoreTakeFromISR(SemaphoreHandle_t sem, BaseType_t* woken)
{
    return xQueueReceiveFromISR(sem, nullptr, woken);
}

BaseType_t xSemaphoreGiveFromISR(SemaphoreHandle_t sem, BaseType_t* woken)
{
    return xQueueSendFromISR(sem, nullptr, woken);
}

UBaseType_t uxSemaphoreGetCount(SemaphoreHandle_t sem)
{
    return uxQueueMessagesWaitingFromISR(sem);
}

TaskHandle_t xSemaphoreGetMutexHolder(SemaphoreHandle_t sem)
{
    if (!sem)
        return nullptr;
    Lock lk(K->m);
    return sem->holder;
}

// ---- software timers ----

TimerHandle_t xTimerCreate(const char* name, TickType_t period, UBaseType_t autoReload, void* id,
                           TimerCallbackFunction_t callback)
{
    if (period == 0)
        return nullptr;
    void* mem = pvPortMalloc(64);
    if (!mem)
        return nullptr;
    vPortFree(mem);
    TimerControl* t = new TimerControl;
    std::snprintf(t->name, sizeof t->name, "%s", name ? name : "");
    t->period = period;
    t->autoReload = autoReload != 0;
    t->id = id;
    t->callback = callback;
    Lock lk(K->m);
    t->order = ++K->timerOrder;
    K->timers.push_back(t);
    return t;
}

namespace {

// Start, reset and stop all come here and act at once, so the callers' block times have no use.
// Arming a running timer moves its expiry to a full period from now.
BaseType_t TimerArm(TimerControl* t, bool on)
{
    if (!t)
        return pdFAIL;
    Lock lk(K->m);
    t->active = on;
    if (on)
        t->expiry = K->tick + t->period;
    // The service sleeps for a wait worked out from the old timers, so it is woken to work it out
    // again.
    if (K->timerTask && K->timerTask->st == St::Blocked) {
        K->timerTask->byEvent = true;
        MakeReady(K->timerTask);
    }
    Point(lk);
    return pdPASS;
}

}  // namespace

BaseType_t xTimerStart(TimerHandle_t timer, TickType_t)
{
    return TimerArm(timer, true);
}

BaseType_t xTimerReset(TimerHandle_t timer, TickType_t)
{
    return TimerArm(timer, true);
}

BaseType_t xTimerStop(TimerHandle_t timer, TickType_t)
{
    return TimerArm(timer, false);
}

BaseType_t xTimerChangePeriod(TimerHandle_t timer, TickType_t period, TickType_t)
{
    if (!timer || period == 0)
        return pdFAIL;
    {
        // The inner block releases the lock before TimerArm takes it again. A stopped timer is
        // started by a change of period.
        Lock lk(K->m);
        timer->period = period;
    }
    return TimerArm(timer, true);
}

BaseType_t xTimerDelete(TimerHandle_t timer, TickType_t ticks)
{
    // Only stops the timer. Its memory stays until the simulation ends, so an old handle can still
    // be read.
    return xTimerStop(timer, ticks);
}

BaseType_t xTimerIsTimerActive(TimerHandle_t timer)
{
    if (!timer)
        return pdFALSE;
    Lock lk(K->m);
    return timer->active ? pdTRUE : pdFALSE;
}

void* pvTimerGetTimerID(TimerHandle_t timer)
{
    return timer ? timer->id : nullptr;
}

const char* pcTimerGetName(TimerHandle_t timer)
{
    return timer ? timer->name : "";
}

// ---- critical sections, core registers ----

void vPortEnterCritical(void)
{
    Lock lk(K->m);
    K->basepri = configMAX_SYSCALL_INTERRUPT_PRIORITY;
    if (t_Self)
        t_Self->critNesting++;
}

void vPortExitCritical(void)
{
    Lock lk(K->m);
    // Only the outermost exit lifts the mask: after two enters, the first exit leaves interrupts
    // masked. Lines held back meanwhile are taken at the switch point that follows.
    if (t_Self && t_Self->critNesting > 0 && --t_Self->critNesting == 0) {
        K->basepri = 0;
        Point(lk);
    }
}

uint32_t ulPortSetInterruptMaskFromISR(void)
{
    Lock lk(K->m);
    // The caller must hand this value back to vPortClearInterruptMaskFromISR; restoring it rather
    // than 0 is what lets such sections nest.
    const uint32_t prev = K->basepri;
    K->basepri = configMAX_SYSCALL_INTERRUPT_PRIORITY;
    return prev;
}

void vPortClearInterruptMaskFromISR(uint32_t mask)
{
    Lock lk(K->m);
    K->basepri = mask;
    Point(lk);
}

void vPortYieldFromISR(BaseType_t woken)
{
    if (!woken)
        return;
    Lock lk(K->m);
    // Only notes the request, which shows in ICSR. The switch itself comes at a switch point after
    // the handler has returned.
    K->pendSv = true;
}

void vAssertCalled(const char* file, int line)
{
    char where[200];
    std::snprintf(where, sizeof where, "assert %s:%d", file, line);
    Platform_Halt(where);
}

void Platform_Halt(const char* where)
{
    Trace("[Halt] %s\n", where);
    s_Halted.store(true);
    TaskControl* me = t_Self;
    Lock lk(K->m);
    K->halted = true;
    K->callCv.notify_all();
    if (!me)
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    if (!InIsr() && K->cur == me && K->schedulerRunning) {
        // A task's endless loop: the others go on.
        me->st = St::Halted;
        SwitchTo(lk, Highest());
    }
    // In a handler: the core stops here.
    while (!me->killed)
        me->cv.wait(lk);
    throw TaskKill{};
}

// Nothing to do here: the token passes from thread to thread under K->m, which already orders
// their memory accesses.
void __DSB(void) {}
void __ISB(void) {}
void __DMB(void) {}
void __NOP(void) {}

uint32_t __get_IPSR(void)
{
    Lock lk(K->m);
    return InIsr() ? K->handlerStack.back() + 16 : 0;
}

uint32_t __get_BASEPRI(void)
{
    Lock lk(K->m);
    return K->basepri;
}

void __set_BASEPRI(uint32_t value)
{
    Lock lk(K->m);
    K->basepri = value & 0xFF;
    Point(lk);
}

uint32_t __get_PRIMASK(void)
{
    Lock lk(K->m);
    return K->primask;
}

void __set_PRIMASK(uint32_t value)
{
    Lock lk(K->m);
    K->primask = value & 1;
    Point(lk);
}

void __disable_irq(void)
{
    __set_PRIMASK(1);
}

void __enable_irq(void)
{
    __set_PRIMASK(0);
}

// An address without a model reads as 0. No kernel lock is held during the model's function, which
// may take it itself as the interrupt controller's does.
uint32_t Reg_Read32(uintptr_t address)
{
    const RegModel* m = FindModel(address);
    return m && m->read ? m->read(m->ctx, address - m->base) : 0;
}

std::atomic<RegTapFn> s_WriteTap{nullptr};

void Reg_SetWriteTap(RegTapFn tap)
{
    s_WriteTap.store(tap);
}

// The tap also sees writes to addresses without a model; those writes have no further effect.
void Reg_Write32(uintptr_t address, uint32_t value)
{
    if (RegTapFn tap = s_WriteTap.load())
        tap(address, value);
    const RegModel* m = FindModel(address);
    if (m && m->write)
        m->write(m->ctx, address - m->base, value);
}

int Reg_AddModel(uintptr_t base, uint32_t size, RegReadFn read, RegWriteFn write, void* ctx)
{
    Lock lk(K->m);
    const int n = s_ModelCount.load();
    // The core's own block takes one of the 64 slots. When none is left the model is refused with
    // -1.
    if (n >= kMaxModels)
        return -1;
    s_Models[n] = RegModel{base, size, read, write, ctx};
    s_ModelCount.store(n + 1, std::memory_order_release);
    return 0;
}
