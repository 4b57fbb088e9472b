#pragma once
// The NAM benchmark ("audio nambench"): not part of this build.

// Prints that the benchmark is disabled in this build.
void NamBench_Run(void);
