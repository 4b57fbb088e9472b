#pragma once
// Section A of the benchmark: the issue interval or latency of single
// instructions and small groups (first table) and the forwarding latency
// between pairs of vector instructions (second table), from the kernels of
// bench_table.h.
#include "fxcore/nam/lite/bench/bench_table.h"

namespace nam_lite_fast {

// Fills the kernels' operands: every register float 0.001, the 16 weights
// 0.5, every data float 0.001.
void bench_fill_kernel_operands();

// Prints section A (one skip line where the build has no kernels).
void bench_instruction_timing();

namespace testing {
// Replaces the two tables section A runs (57 and 11 rows; null: the real
// ones again).
void script_bench_tables(const InsnBenchRow* insn, const LatencyBenchRow* latency);
} // namespace testing

} // namespace nam_lite_fast
