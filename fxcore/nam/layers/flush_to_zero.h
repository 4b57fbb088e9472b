#pragma once
// Flush-to-zero for the calling thread: subnormal results (and, on x86-64,
// subnormal inputs) become zero. The model engines switch it on in the audio
// thread before running a block; it stays on for that thread.
#include <cstdint>

namespace nam {

void enable_flush_to_zero();

// The calling thread's floating-point control word (FPCR on aarch64, MXCSR on
// x86-64), so that a caller can switch flush-to-zero on for a while and put
// the word back afterwards.
std::uint64_t save_flush_to_zero();
void restore_flush_to_zero(std::uint64_t saved);

} // namespace nam
