#pragma once
// The tuner service thread: every 2 ms it calls the units' pitch callbacks,
// then takes one tuner analysis step.
#include <cstdint>
#include <ctime>

// 1 while a pitch callback was called in the current cycle (this thread only).
extern uint32_t g_PitchCallbackActive;

// Start-up: creates "Task_TunerService" (FIFO 60).
void Tuner_Start(void);
void* TunerService_Thread(void* arg);

// One cycle's work (callbacks, analysis); returns the next sleep in ms.
uint32_t TunerService_RunCycle(void);

// Tests: clock and sleep of the thread (null = the real ones), and a stop
// that ends a thread started by Tuner_Start and joins it.
void TunerService_SetClock(void (*now)(timespec* ts));
void TunerService_SetSleep(void (*sleepUs)(uint32_t us));
void TunerService_Stop(void);
