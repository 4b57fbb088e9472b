#pragma once
// Effect-list reload timing (debug console): single runs and a loop thread.
#include <cstdint>

// Reloads the effect list once as run n and prints how long it took.
void FlushTest_Run(int n);
// Starts a loop of count runs, interval ms apart (3000 when below 1), unless
// one runs already; prints what it does.
void FlushTest_StartLoop(int count, int interval_ms);
// The loop ends after the run in progress.
void FlushTest_Stop(void);
// 1 while a loop runs.
int FlushTest_IsRunning(void);
// The loop thread's body (detached; started by FlushTest_StartLoop).
void* FlushTest_LoopThread(void* arg);

// Tests: the monotonic clock in ms and the sleep the loop uses; null restores the real ones.
void FlushTest_SetClock(uint64_t (*now_ms)(void), void (*sleep_ms)(uint32_t ms));
