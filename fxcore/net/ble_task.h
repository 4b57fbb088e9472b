#pragma once
// The Bluetooth host's side of the Bluetooth audio feed.
#include <cstdint>

// A2DP streaming started: marks the feed running and creates the Bluetooth
// audio thread (SCHED_FIFO 79) on BleFifo_Thread.
void BleTask_StartAudioCapture(void);
// After BleFifo_Stop: waits for the Bluetooth audio thread to end. Returns at
// once when none was started.
void BleTask_JoinAudioCapture(void);
// Bluetooth off: when the capture runs, BleFifo_Stop and a wait of up to 2 s
// for the thread (a time-out is logged and the caller goes on).
void BleTask_StopAudioCapture(void);
