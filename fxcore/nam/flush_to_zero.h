#pragma once
// Flush-to-zero for the calling thread: subnormal results (and, on x86-64,
// subnormal inputs) become zero. The model engines switch it on in the audio
// thread before running a block; it stays on for that thread.
namespace nam {

void enable_flush_to_zero();

} // namespace nam
