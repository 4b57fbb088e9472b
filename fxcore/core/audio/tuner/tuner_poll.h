#pragma once
// The poller of tuner mode: a thread that sends the tuner's reading to the
// panel every 40 ms while it changes.
#include <cstdint>

// The poller's body (started by tuner mode on).
void* TunerPoll_Thread(void* unused);
uint32_t TunerPoll_IsRunning(void);
// Start the thread unless it runs; stop it and join it when it runs.
void TunerPoll_Start(void);
void TunerPoll_Stop(void);
