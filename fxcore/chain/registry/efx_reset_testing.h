#pragma once
// Test seams of the model-data reset.

// The DAZ restore alone; 0 done, -1 stopped (see the log).
int EfxReset_RestoreDaz(void);
// Called at every point where a power loss may cut the restore short (after the
// marker is written, after each file removed, before and after each rename, after
// the marker is removed). Null: none.
void EfxReset_SetStepHook(void (*hook)(void));
