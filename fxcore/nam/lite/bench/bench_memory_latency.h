#pragma once
// Section B of the benchmark: the latency of a load that depends on the one
// before, over working sets of 8 KB to 2 MB walked in random line order.
#include <cstdint>

namespace nam_lite_fast {

// n passes of 16 dependent loads p = *p; returns the last p.
void* bench_pointer_chase(void* p, std::uint64_t n);

// Shuffles the first `lines` entries of chase_order (the same order for the
// same size in every run) and links those lines of the work area into one
// cycle in that order.
void bench_chase_build(std::uint32_t lines);
// Passes of the lap walked before the timing: lines / 16, at least 1.
std::uint64_t bench_chase_lap_passes(std::uint32_t lines);

// Prints section B; needs g_BenchState.work_area.
void bench_memory_latency();

} // namespace nam_lite_fast
