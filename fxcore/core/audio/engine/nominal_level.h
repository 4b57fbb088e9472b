#pragma once
// Nominal level (Inst or Line) of the output, send and return jacks, switched
// with the outputs muted and the analogue rails cycled.

// Output 4 (6.2 V rail switch) on.
void NominalLevel_FetOn(void);
// Each argument 0 for Inst, non-zero for Line. Takes about 1.2 s; callers keep
// two switches from running at once.
void NominalLevel_Set(int out_line, int send_line, int return_line);
// Tests: the wait the switch uses (microseconds); null restores the real one.
void NominalLevel_SetSleepHook(void (*sleep_us)(unsigned us));
