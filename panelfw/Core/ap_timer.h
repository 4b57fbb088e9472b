#pragma once
// The ApTimer service: a 1 ms kernel timer wakes the task "ApTimer"
// (priority 31), which counts down seven slots and runs their callbacks in
// task context, with the slot lock held.
#include <cstdint>

constexpr uint32_t kApTimerSlots = 7;
enum : uint32_t {
    kApTimerLed = 0,
    kApTimerPower = 1,
    kApTimerAutoOff = 3,
    kApTimerUsbSeq = 4,
    kApTimerShutdown = 5,
    kApTimerMidiData = 6,
};

typedef void (*ApTimerCallback)(void);

void ApTimer_Init(void);
void ApTimer_Start(uint32_t slot, ApTimerCallback callback, uint32_t oneShot, uint32_t periodMs);
// Returns after any pass over the slots that is running: a stopped slot's
// callback is not called afterwards.
void ApTimer_Stop(uint32_t slot);
uint32_t ApTimer_IsActive(uint32_t slot);
// Milliseconds counted since an active slot's (re)start; 0 when inactive.
uint32_t ApTimer_Elapsed(uint32_t slot);
