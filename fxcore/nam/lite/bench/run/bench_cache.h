#pragma once
// Section E of the benchmark: what cold reads and writes of one block cost,
// and what prefetches and DC ZVA win back, in cycles per operation. The run
// bodies are fixed Armv8-A sequences; the measurement around them is
// portable (tests drive it with bodies of their own on a scripted clock).
#include "fxcore/nam/lite/bench/bench_pmu.h"
#include "fxcore/nam/lite/bench/bench_state.h"
#include "fxcore/nam/lite/bench/bench_stats.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace nam_lite_fast {

// One run's intervals in ticks: the main one, the second one, and the whole
// run from its first stamp (before any preparation) to its last.
struct BenchIntervals
{
    std::uint64_t main;
    std::uint64_t second;
    std::uint64_t total;
};

constexpr int kBenchAttempts = 21;
constexpr int kBenchRunsPerAttempt = 32;

extern std::uint32_t g_BenchColdPage; // the last cold page used, 0 to 511

// The page of the next cold run: 167 pages on, lines 0 to 35 cleaned and
// invalidated, the last line read (its translation warm).
unsigned char* bench_prepare_cold_page();

namespace detail {
// 21 attempts' bookkeeping between the bodies: the attempt's runs, its group
// means and the event sums.
struct MeasureState
{
    BenchResult r;
    double addend;
    double means[kBenchAttempts];
    double seconds[kBenchAttempts];
    std::uint64_t sum_l1d, sum_l2;
    int counted;
    std::uint64_t before[5];
    bool before_ok;
};
void measure_begin(MeasureState& m);
void measure_attempt_begin(MeasureState& m);
void measure_attempt_end(MeasureState& m, const BenchIntervals* runs);
BenchResult measure_end(MeasureState& m);
} // namespace detail

// 21 attempts of 32 runs of body (BenchIntervals()): per attempt the runs
// above 1.25 x the 17th smallest total + 0.5 us are left out and the means
// of the rest form one group; median and minimum over the groups.
template <class Body>
BenchResult bench_measure(Body&& body)
{
    detail::MeasureState m;
    detail::measure_begin(m);
    for (int a = 0; a < kBenchAttempts; ++a) {
        BenchIntervals runs[kBenchRunsPerAttempt];
        detail::measure_attempt_begin(m);
        for (auto& run : runs) {
            run = body();
        }
        detail::measure_attempt_end(m, runs);
    }
    return detail::measure_end(m);
}

// Prints the DCZID_EL0 line; true when DC ZVA is usable (DZP 0, 64-byte blocks).
bool bench_print_dczid(std::uint64_t dczid);

// E3's row label for N lines and mode 0 to 3.
void bench_e3_label(char* out, std::size_t size, int n, int mode);

#if defined(__aarch64__)
// The seven tests (modes 0 to 3; E4: cold or not), each bench_measure over
// its run body.
BenchResult bench_e1_read(int mode);
BenchResult bench_e2_write(int mode);
BenchResult bench_e3_prefetch4(int mode);
BenchResult bench_e3_prefetch8(int mode);
BenchResult bench_e3_prefetch16(int mode);
BenchResult bench_e3_prefetch32(int mode);
BenchResult bench_e4_zva(bool cold);
#endif

// Prints section E (aarch64; elsewhere its skip line). Needs the work area.
void bench_cache_tests();

} // namespace nam_lite_fast
