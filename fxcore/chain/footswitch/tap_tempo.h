#pragma once
// Tap tempo: a ring of the last four tap times.
#include <cstdint>

typedef void (*TapTempoCallback)(uint32_t bpm);
typedef uint32_t (*TapTempoClock)(void);  // monotonic milliseconds

// 1 when the tempo changed.
uint32_t TapTempo(void);
void TapTempo_Reset(void);
void TapTempo_Cancel(void);
uint32_t TapTempo_SetTempo(uint32_t bpm);
// Refreshes the units' tempo-dependent values (under the edit lock when lock is set).
void TapTempo_Apply(uint32_t lock);
void TapTempo_SetCallback(TapTempoCallback fn);
// Tests: replaces the clock (null restores the monotonic clock).
void TapTempo_SetClock(TapTempoClock fn);
