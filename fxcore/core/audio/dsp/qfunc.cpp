// The deferred-call thread.
#include "fxcore/core/audio/dsp/qfunc.h"

#include "common/kos.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/abi/fx_host_api.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "platform/rt/rt_sched.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sched.h>

namespace {

// Calls unit callbacks after a delay. Setting a slot writes its countdown and callback and then
// arms it; a real-time thread wakes every 4 ms, counts the armed slots down under the edit lock
// and calls those that have run out. The armed flag publishes the other two fields, so setting a
// slot takes no lock. QFunc_Init clears the slots before it starts the thread. The run flag keeps
// the thread looping and tells QFunc_Stop whether there is a thread to join.
constexpr uint32_t kUnits = kFxUnitCount;
constexpr int32_t kTickMs = 4;
constexpr long kTickNs = 4000000L;
// Keeps a delay of 0 from firing on the very next tick: it counts 5, 1, -3 and fires on the
// second.
constexpr int32_t kArmExtraMs = 5;

struct Slot {
    std::atomic<uint8_t> armed;
    std::atomic<int32_t> countdown;
    std::atomic<FxCallbackFn> callback;
};

// Replaces a null callback, so a slot set without one still counts down and has something to call.
void Nothing(FxUnitCtx*, FxHostApi*) {}

Slot s_Slot[kUnits][kQFuncSlots];
std::atomic<uint32_t> s_Run{0};
pthread_t s_Thread;

void MonoNow(timespec* out)
{
    clock_gettime(CLOCK_MONOTONIC, out);
}

void MonoSleepUntil(const timespec* deadline)
{
    // The deadline is absolute, so a sleep cut short by a signal resumes with the same deadline
    // and gains no delay.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, deadline, nullptr) == EINTR) {
    }
}

std::atomic<void (*)(timespec*)> s_Now{MonoNow};
std::atomic<void (*)(const timespec*)> s_SleepUntil{MonoSleepUntil};

void Disarm(Slot& s)
{
    s.armed.store(0, std::memory_order_relaxed);
    s.countdown.store(0, std::memory_order_relaxed);
    s.callback.store(Nothing, std::memory_order_relaxed);
}

void* ThreadBody(void*)
{
    timespec deadline;
    s_Now.load()(&deadline);
    if (s_Run.load(std::memory_order_acquire) == 0)
        return nullptr;
    for (;;) {
        // The next deadline is the previous one plus 4 ms, not the current time plus 4 ms, so the
        // duration of a tick does not add up as drift. After a late tick the sleeps return at once
        // until the thread has caught up.
        deadline.tv_nsec += kTickNs;
        while (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_nsec -= 1000000000L;
            ++deadline.tv_sec;
        }
        s_SleepUntil.load()(&deadline);
        // Tested again after the sleep, so a stop requested meanwhile runs no further tick.
        if (s_Run.load(std::memory_order_acquire) == 0)
            break;
        QFunc_Tick();
        if (s_Run.load(std::memory_order_acquire) == 0)
            break;
    }
    return nullptr;
}

template <uint32_t N>
void SetSlotN(FxCallbackFn callback, uint32_t delayMs, uint32_t unit)
{
    QFunc_SetSlot(N, callback, delayMs, unit);
}

template <uint32_t N>
uint32_t IsArmedN(uint32_t unit)
{
    return QFunc_IsArmed(N, unit);
}

}  // namespace

void QFunc_Tick(void)
{
    // Held over the whole pass, callbacks included: callbacks run under the lock, and another
    // thread holding it keeps slots from firing.
    FxEditLock_Lock("QFunc");
    FxHostApi* api = FxHostApi_Get();
    for (uint32_t u = 0; u < kUnits; ++u) {
        for (uint32_t n = 0; n < kQFuncSlots; ++n) {
            Slot& s = s_Slot[u][n];
            if (s.armed.load(std::memory_order_acquire) == 0)
                continue;
            // A delay of 10 ms is stored as 15 and goes 11, 7, 3, -1, so it fires on the fourth
            // tick.
            const int32_t left = s.countdown.load(std::memory_order_relaxed) - kTickMs;
            if (left > 0) {
                s.countdown.store(left, std::memory_order_relaxed);
                continue;
            }
            s.countdown.store(0, std::memory_order_relaxed);
            // Taken before the disarm, so a callback that sets this slot again does not affect the
            // call in progress. Disarming after the call would wipe out that new arming.
            FxCallbackFn fn = s.callback.load(std::memory_order_relaxed);
            s.armed.store(0, std::memory_order_release);
            if (fn)
                fn(FxUnitCtx_Get(u), api);
        }
    }
    FxEditLock_Unlock();
}

int QFunc_Init(void)
{
    for (auto& unit : s_Slot)
        for (auto& s : unit)
            Disarm(s);
    return QFunc_Start();
}

int QFunc_Start(void)
{
    pthread_attr_t attr;
    // The pthread calls return the error number instead of setting errno, so rc goes to strerror
    // and back to the caller. Each exit after this step must destroy the attributes.
    int rc = pthread_attr_init(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "[QFunc] attr_init failed: %s\n", std::strerror(rc));
        return rc;
    }
    rc = pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    if (rc != 0) {
        std::fprintf(stderr, "[QFunc] setschedpolicy failed: %s\n", std::strerror(rc));
        pthread_attr_destroy(&attr);
        return rc;
    }
    sched_param param{};
    param.sched_priority = 50;
    rc = pthread_attr_setschedparam(&attr, &param);
    if (rc != 0) {
        std::fprintf(stderr, "[QFunc] setschedparam failed: %s\n", std::strerror(rc));
        pthread_attr_destroy(&attr);
        return rc;
    }
    // Without this the thread would inherit its creator's scheduling, and the policy and priority
    // set above would be ignored.
    rc = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    if (rc != 0) {
        std::fprintf(stderr, "[QFunc] setinheritsched failed: %s\n", std::strerror(rc));
        pthread_attr_destroy(&attr);
        return rc;
    }
    const std::size_t stack = TaskStackBytes(128 * 1024);
    rc = pthread_attr_setstacksize(&attr, stack);
    if (rc != 0) {
        std::fprintf(stderr, "[QFunc] setstacksize failed: %s (Size: %zu)\n", std::strerror(rc), stack);
        pthread_attr_destroy(&attr);
        return rc;
    }
    // Set before the thread is created, because ThreadBody returns at once when it reads 0.
    s_Run.store(1, std::memory_order_release);
    rc = pthread_create(&s_Thread, &attr, ThreadBody, nullptr);
    // EPERM means that real-time scheduling was denied. RtSched_FifoRefused is given the
    // attributes, and when it returns 0 the creation is tried once more with them.
    if (rc == EPERM && RtSched_FifoRefused(&attr) == 0)
        rc = pthread_create(&s_Thread, &attr, ThreadBody, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "[QFunc] pthread_create failed: %s\n", std::strerror(rc));
        // Taken back so that QFunc_EnsureStarted can try again and QFunc_Stop does not join a
        // thread that was never created.
        s_Run.store(0, std::memory_order_release);
        if (rc == EPERM)
            std::fprintf(stderr, "[QFunc] Tip: Run with 'sudo' or set CAP_SYS_NICE capability.\n");
        return rc;
    }
    return 0;
}

int QFunc_EnsureStarted(void)
{
    const uint32_t run = s_Run.load(std::memory_order_acquire);
    // A run flag already set is returned as 1; otherwise the result is that of QFunc_Start, where
    // 0 is success.
    if (run == 0)
        return QFunc_Start();
    return static_cast<int>(run);
}

void QFunc_Stop(void)
{
    uint32_t expected = 1;
    // The exchange lets one caller turn 1 into 0, so the thread is joined once even when two stops
    // meet; with no thread running nothing happens.
    if (s_Run.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
        pthread_join(s_Thread, nullptr);
}

void QFunc_SetSlot(uint32_t slot, FxCallbackFn callback, uint32_t delayMs, uint32_t unit)
{
    if (slot >= kQFuncSlots || unit >= kUnits)
        return;
    Slot& s = s_Slot[unit][slot];
    s.countdown.store(static_cast<int32_t>(delayMs) + kArmExtraMs, std::memory_order_relaxed);
    s.callback.store(callback ? callback : Nothing, std::memory_order_relaxed);
    // Stored last with release, so a tick that reads the slot as armed also sees its countdown and
    // callback. Setting a slot that is already armed restarts its delay.
    s.armed.store(1, std::memory_order_release);
}

void QFunc_SetSlot0(FxCallbackFn c, uint32_t d, uint32_t u) { SetSlotN<0>(c, d, u); }
void QFunc_SetSlot1(FxCallbackFn c, uint32_t d, uint32_t u) { SetSlotN<1>(c, d, u); }
void QFunc_SetSlot2(FxCallbackFn c, uint32_t d, uint32_t u) { SetSlotN<2>(c, d, u); }
void QFunc_SetSlot3(FxCallbackFn c, uint32_t d, uint32_t u) { SetSlotN<3>(c, d, u); }
void QFunc_SetSlot4(FxCallbackFn c, uint32_t d, uint32_t u) { SetSlotN<4>(c, d, u); }
void QFunc_SetSlot5(FxCallbackFn c, uint32_t d, uint32_t u) { SetSlotN<5>(c, d, u); }
void QFunc_SetSlot6(FxCallbackFn c, uint32_t d, uint32_t u) { SetSlotN<6>(c, d, u); }
void QFunc_SetSlot7(FxCallbackFn c, uint32_t d, uint32_t u) { SetSlotN<7>(c, d, u); }

void QFunc_ClearUnit(FxUnitCtx* ctx, FxHostApi*)
{
    if (!ctx || ctx->unit >= kUnits)
        return;
    for (auto& s : s_Slot[ctx->unit])
        Disarm(s);
}

void QFunc_ClearAll(void)
{
    for (uint32_t u = 0; u < kUnits; ++u)
        QFunc_ClearUnit(FxUnitCtx_Get(u), nullptr);
}

uint32_t QFunc_IsArmed(uint32_t slot, uint32_t unit)
{
    if (slot >= kQFuncSlots || unit >= kUnits)
        return 0;
    return s_Slot[unit][slot].armed.load(std::memory_order_acquire);
}

uint32_t QFunc_IsArmed0(uint32_t u) { return IsArmedN<0>(u); }
uint32_t QFunc_IsArmed1(uint32_t u) { return IsArmedN<1>(u); }
uint32_t QFunc_IsArmed2(uint32_t u) { return IsArmedN<2>(u); }
uint32_t QFunc_IsArmed3(uint32_t u) { return IsArmedN<3>(u); }
uint32_t QFunc_IsArmed4(uint32_t u) { return IsArmedN<4>(u); }
uint32_t QFunc_IsArmed5(uint32_t u) { return IsArmedN<5>(u); }
uint32_t QFunc_IsArmed6(uint32_t u) { return IsArmedN<6>(u); }
uint32_t QFunc_IsArmed7(uint32_t u) { return IsArmedN<7>(u); }

void QFunc_SetClock(const QFuncClock* clock)
{
    // Each function falls back on its own, so a clock with only now keeps the monotonic sleep. The
    // thread reads now once, when it starts, but loads the sleep function for each tick; a new
    // time base must therefore be set before the start.
    s_Now.store(clock && clock->now ? clock->now : MonoNow);
    s_SleepUntil.store(clock && clock->sleepUntil ? clock->sleepUntil : MonoSleepUntil);
}

QFuncClock QFunc_MonotonicClock(void)
{
    return QFuncClock{MonoNow, MonoSleepUntil};
}
