#pragma once
// The board's timers: the HAL time base (line 115 each ms while started),
// timer 2 as the encoder's quadrature counter and timer 3 counting freely at
// 150 MHz.
#include <cstdint>

constexpr uint32_t kBoardTimeBaseLine = 115;

void BoardTimers_Reset(void);
void BoardTimers_StartTimeBase(void);
// Update flag of the time base: set each ms, taken by its handler.
bool BoardTimers_TakeTimeBaseUpdate(void);
uint32_t BoardTimers_EncoderCount(void);
void BoardTimers_SetEncoderCount(uint32_t count);
// counts raw encoder counts (signed), one every everyMs ms from now.
void BoardTimers_Turn(int counts, uint32_t everyMs);
uint32_t BoardTimers_FreeRunning(void);
