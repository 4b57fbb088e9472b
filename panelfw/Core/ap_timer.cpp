/*
 * Runs callbacks after a given number of milliseconds, once or repeatedly. A kernel timer gives a
 * semaphore on each tick; the task then adds one to the count of every active slot and calls back
 * those that are due. Starting, stopping and reading the elapsed time take the same slot lock as
 * the task's pass.
 */
#include "panelfw/Core/ap_timer.h"

#include "panelfw/Core/os.h"

namespace {

struct ApTimerSlot {
    uint8_t active;
    uint8_t oneShot;
    ApTimerCallback callback;
    uint32_t periodMs;
    uint32_t count;
};

ApTimerSlot s_Slots[kApTimerSlots] = {
    {0, 1, nullptr, 0, 0}, {0, 1, nullptr, 0, 0}, {0, 1, nullptr, 0, 0}, {0, 1, nullptr, 0, 0},
    {0, 1, nullptr, 0, 0}, {0, 1, nullptr, 0, 0}, {0, 1, nullptr, 0, 0},
};
SemaphoreHandle_t s_Tick;
SemaphoreHandle_t s_SlotLock;
TimerHandle_t s_Timer;

void OnTick(TimerHandle_t)
{
    OS_SemGive(s_Tick);
}

void ApTimerTask(void*)
{
    OS_TimerStart(s_Timer, 0);
    for (;;) {
        OS_SemTake(s_Tick, kOsWaitForever);
        OS_SemTake(s_SlotLock, kOsWaitForever);
        for (ApTimerSlot& s : s_Slots) {
            if (!s.active)
                continue;
            // A period of 5 is due on the fifth pass after the start; a period of 0 or 1 is due on
            // each pass.
            if (++s.count >= s.periodMs) {
                s.count = 0;
                // The lock is held during the call, so a callback must not call ApTimer_Start,
                // ApTimer_Stop or ApTimer_Elapsed: it would wait for its own task.
                if (s.callback)
                    s.callback();
                if (s.oneShot)
                    s.active = 0;
            }
        }
        OS_SemGive(s_SlotLock);
    }
}

}  // namespace

void ApTimer_Init(void)
{
    OS_SemCreate(&s_Tick, 0);
    OS_SemCreate(&s_SlotLock, 1);
    OS_TimerCreate(OnTick, "ApTimer", 1, nullptr, 1, &s_Timer);
    OS_TaskCreate(ApTimerTask, "ApTimer", 1024, nullptr, 31, nullptr);
}

void ApTimer_Start(uint32_t slot, ApTimerCallback callback, uint32_t oneShot, uint32_t periodMs)
{
    OS_SemTake(s_SlotLock, kOsWaitForever);
    ApTimerSlot& s = s_Slots[slot];
    s.active = 1;
    s.oneShot = oneShot ? 1 : 0;
    s.callback = callback;
    s.periodMs = periodMs;
    s.count = 0;
    OS_SemGive(s_SlotLock);
}

void ApTimer_Stop(uint32_t slot)
{
    OS_SemTake(s_SlotLock, kOsWaitForever);
    ApTimerSlot& s = s_Slots[slot];
    s.active = 0;
    s.oneShot = 1;
    s.callback = nullptr;
    s.periodMs = 0;
    s.count = 0;
    OS_SemGive(s_SlotLock);
}

uint32_t ApTimer_IsActive(uint32_t slot)
{
    return slot < kApTimerSlots && s_Slots[slot].active ? 1 : 0;
}

uint32_t ApTimer_Elapsed(uint32_t slot)
{
    if (slot >= kApTimerSlots)
        return 0;
    OS_SemTake(s_SlotLock, kOsWaitForever);
    // A repeating slot's count returns to 0 at each expiry, so with a period of 100 the result
    // stays below 100.
    const uint32_t n = s_Slots[slot].active ? s_Slots[slot].count : 0;
    OS_SemGive(s_SlotLock);
    return n;
}
