#pragma once
// What the benchmark's sections share: the sample set of a timed series and
// the rule by which a run enters it, the walk that pushes the work area out
// of the caches, the median rule and the table rows of sections C, E and G.
#include "fxcore/nam/lite/bench/bench_pmu.h"
#include "fxcore/nam/lite/lite_arch.h"

#include <cstdint>

namespace nam_lite_fast {

struct BenchSampleSet
{
    std::uint64_t ticks[200];
    std::int32_t count;
    std::int32_t excluded;
    std::uint64_t pmu_sum[5]; // cycles, instructions, L1D, L2D, L1I refills
    std::int32_t pmu_runs;
    std::uint64_t pmu_ticks;
    BenchPmuGroup pmu; // outlives the clearing before each series
};

struct BenchResult
{
    double median = 0.0;
    double min = 0.0;
    double issue = 0.0;
    std::int32_t count = 0;
    std::int32_t excluded = 0;
    std::int32_t attempts = 0;
    double pmu_l1d = -1.0;
    double pmu_l2 = -1.0;
};

extern BenchSampleSet g_BenchSamplesC;
extern BenchSampleSet g_BenchSamplesG;
extern BenchPmuGroup g_BenchCachePmu;

// Clears every field of a set before its event group.
void bench_clear_samples(BenchSampleSet* set);

// The calling thread's context switches so far (voluntary + involuntary), or
// -1 when they cannot be read.
std::int64_t bench_context_switches();

namespace detail {
// The part of recording around the timed call: before/after counts and the
// decision whether the run enters the set.
struct RunBracket
{
    std::int64_t switches;
    std::uint64_t before[5];
    bool counts;
};
void bench_run_begin(const BenchSampleSet& set, RunBracket* b);
void bench_run_end(BenchSampleSet& set, RunBracket* b, std::uint64_t ticks);
} // namespace detail

// Times one call of run and records it: an interrupted run (the thread was
// switched out) is counted as excluded; a failed event read drops only the
// run's counts.
template <class Run>
void bench_record_run(BenchSampleSet& set, Run&& run)
{
    detail::RunBracket b;
    detail::bench_run_begin(set, &b);
    const std::uint64_t t0 = arch::tick();
    run();
    const std::uint64_t t1 = arch::tick();
    detail::bench_run_end(set, &b, t1 - t0);
}

// Loads and dirties every 64-byte line of the 2 MB work area, 8 lines per step.
void bench_evict();

// Sorts the set's ticks; the minimum and the sum of the two middle ticks.
void bench_sort_samples(BenchSampleSet& set, std::uint64_t* min, std::uint64_t* middle_sum);

void bench_print_row(const BenchResult& r, const char* label, double done_overhead, double issue_overhead);
void bench_print_row_per_line(const BenchResult& r, const char* label, double done_overhead, double issue_overhead);
void bench_print_method_row(int method, bool cold);
// Returns the minimum in microseconds, or -1.0 when the set is empty.
double bench_print_fir_row(const char* name, bool cold);

namespace testing {
// Replaces the context-switch reading (null: getrusage again).
void script_context_switches(std::int64_t (*script)());
} // namespace testing

} // namespace nam_lite_fast
