#pragma once
// The NAM load measurement ("namprof"): not part of this build, so every
// operation does nothing.

// 0 stop, 1 start, 2 start and also count the per-layer events.
void NamProf_Enable(int mode);
void NamProf_ClearTotals(void);
void NamProf_Report(void);
