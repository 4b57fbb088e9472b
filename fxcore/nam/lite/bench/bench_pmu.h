#pragma once
// The benchmark's event group: one per sample set, opened with one printed
// status line, read around each timed run; and the dependent-add chain that
// serves as the benchmark's clock reference.
#include <cstdint>

namespace nam_lite_fast {

struct BenchPmuGroup
{
    std::int32_t fd[5];
    std::int32_t index[5];
    std::int32_t count;
    std::uint8_t counting; // bit 0: open, enabled and shown to count
};

void bench_pmu_open(BenchPmuGroup* g, const char* section);
bool bench_pmu_read(const BenchPmuGroup& g, std::uint64_t values[5]);
void bench_pmu_close(BenchPmuGroup* g);

// n passes of 256 dependent 64-bit additions.
void bench_add_chain(std::uint64_t n);

} // namespace nam_lite_fast
