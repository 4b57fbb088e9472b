/*
 * Gathers timed runs into sample sets, leaves out those disturbed by a context switch, and prints
 * the result rows. bench_run_begin and bench_run_end bracket one run: the first notes the switch
 * count and the counters, the second compares them and adds the ticks and counter differences to
 * the set. Printing a method or FIR row sorts its set in place. Times are stored as timer ticks
 * and converted to cycles or microseconds only when printed.
 */
#include "fxcore/nam/lite/bench/bench_stats.h"

#include "fxcore/nam/lite/bench/bench_state.h"
#include "fxcore/nam/lite/lite_method.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace nam_lite_fast {

BenchSampleSet g_BenchSamplesC{};
BenchSampleSet g_BenchSamplesG{};
BenchPmuGroup g_BenchCachePmu{};

namespace {

std::atomic<std::int64_t (*)()> g_switch_script{nullptr};

} // namespace

void bench_clear_samples(BenchSampleSet* set)
{
    // Clears just the bytes ahead of pmu, so an open counter group survives between sample sets.
    // Any field that must be cleared has to be declared before pmu.
    std::memset(set, 0, offsetof(BenchSampleSet, pmu));
}

std::int64_t bench_context_switches()
{
    if (auto script = g_switch_script.load(std::memory_order_relaxed)) {
        return script();
    }
    rusage u{};
    // RUSAGE_THREAD limits the count to the calling thread. If the call fails both ends of a run
    // read -1, compare equal, and the run is kept.
    if (getrusage(RUSAGE_THREAD, &u) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(u.ru_nvcsw) + static_cast<std::int64_t>(u.ru_nivcsw);
}

namespace detail {

void bench_run_begin(const BenchSampleSet& set, RunBracket* b)
{
    // Taken before the counter read, while the end takes it after its own read; the switch check
    // thus covers both reads, and the counters do not include the check.
    b->switches = bench_context_switches();
    std::memset(b->before, 0, sizeof b->before);
    b->counts = (set.pmu.counting & 1) != 0 && bench_pmu_read(set.pmu, b->before);
}

void bench_run_end(BenchSampleSet& set, RunBracket* b, std::uint64_t ticks)
{
    std::uint64_t after[5] = {};
    if (b->counts && !bench_pmu_read(set.pmu, after)) {
        b->counts = false;
    }
    // A full set of 200 also sends the run to excluded, so count never passes 200.
    if (bench_context_switches() != b->switches || set.count >= 200) {
        set.excluded += 1;
        return;
    }
    set.ticks[set.count++] = ticks;
    // Counter sums have their own run count, because a run can be kept for its time although a
    // counter read failed.
    if (b->counts) {
        for (int i = 0; i < 5; ++i) {
            set.pmu_sum[i] += after[i] - b->before[i];
        }
        set.pmu_runs += 1;
        set.pmu_ticks += ticks;
    }
}

} // namespace detail

// Pushes earlier data out of the caches by loading and rewriting a word in each 64-byte line of
// the 2 MB area, which must exist. The word at offset 8 leaves the chase pointers at the start of
// the lines intact.
void bench_evict()
{
    unsigned char* a = g_BenchState.work_area;
    for (std::size_t line = 0; line < kBenchChaseLines; line += 8) {
        std::uint64_t* w[8];
        std::uint64_t v[8];
        for (int i = 0; i < 8; ++i) {
            w[i] = reinterpret_cast<std::uint64_t*>(a + 64 * (line + i) + 8);
        }
        // Eight independent loads come before their stores, so the misses can overlap instead of
        // being taken one by one.
        for (int i = 0; i < 8; ++i) {
            v[i] = *static_cast<volatile std::uint64_t*>(w[i]);
        }
        for (int i = 0; i < 8; ++i) {
            *static_cast<volatile std::uint64_t*>(w[i]) = v[i] + 1;
        }
    }
}

// Returns the sum of the two middle samples to stay in whole ticks; the caller halves it. For 3,
// 5, 8, 9 it is 13, and for 3, 5, 8 it is 10.
void bench_sort_samples(BenchSampleSet& set, std::uint64_t* min, std::uint64_t* middle_sum)
{
    std::sort(set.ticks, set.ticks + set.count);
    *min = set.count > 0 ? set.ticks[0] : 0;
    *middle_sum = set.count > 0 ? set.ticks[(set.count - 1) / 2] + set.ticks[set.count / 2] : 0;
}

namespace {

void PrintRow(const BenchResult& r, const char* label, double done_overhead, double issue_overhead, double scale)
{
    const double cpt = g_BenchCyclesPerTick;
    if (r.count > 0) {
        // The overheads are in cycles and belong to the whole measurement, so they come off after
        // the tick conversion and before scaling: 40 ticks at 62.5, less 100, times 0.125 give
        // 300.
        std::printf("%9.1f %8.1f %9.1f", (r.median * cpt - done_overhead) * scale,
                    (r.min * cpt - done_overhead) * scale, (r.issue * cpt - issue_overhead) * scale);
    } else {
        std::printf("%9s %8s %9s", "-", "-", "-");
    }
    std::printf(" %4.0f%%", r.attempts > 0 ? r.excluded * 100.0 / r.attempts : 0.0);
    if (g_BenchCachePmu.counting & 1) {
        for (double v : {r.pmu_l1d, r.pmu_l2}) {
            if (v < 0) {
                std::printf(" %6s", "-");
            } else {
                std::printf(" %6.2f", v * scale);
            }
        }
    }
    std::printf("  %s\n", label);
    std::fflush(stdout);
}

// Columns 2 to 4 of a section C or G row; the minimum in microseconds or -1.
double PrintSampleColumns(BenchSampleSet& set)
{
    const double us = 1000000.0 / g_BenchTimerHz;
    double min_us = -1.0;
    if (set.count >= 1) {
        std::uint64_t min, middle;
        bench_sort_samples(set, &min, &middle);
        min_us = static_cast<double>(min) * us;
        // At 24 MHz a middle sum of 4800 ticks prints as 100 microseconds.
        std::printf(" %9.2f %9.2f", min_us, static_cast<double>(middle) * (us * 0.5));
    } else {
        std::printf(" %9s %9s", "-", "-");
    }
    std::printf(" %5d", set.excluded);
    if (set.pmu.counting & 1) {
        const bool runs = set.pmu_runs >= 1;
        const double inv = runs ? 1.0 / set.pmu_runs : 0.0;
        // An average needs a run with counter values and an event that was opened; otherwise the
        // column shows a dash.
        auto has = [&](int i) { return runs && set.pmu.index[i] >= 0; };
        auto column = [&](int i, const char* fmt, const char* blank) {
            if (has(i)) {
                std::printf(fmt, static_cast<double>(set.pmu_sum[i]) * inv);
            } else {
                std::printf(blank, "-");
            }
        };
        column(0, " %9.0f", " %9s");
        column(1, " %9.0f", " %9s");
        // Both sums cover the same runs, so their ratio needs no averaging; the zero test prevents
        // a division by zero.
        if (has(1) && set.pmu_sum[0] != 0) {
            std::printf(" %5.2f", static_cast<double>(set.pmu_sum[1]) / static_cast<double>(set.pmu_sum[0]));
        } else {
            std::printf(" %5s", "-");
        }
        column(2, " %9.1f", " %9s");
        column(3, " %9.1f", " %9s");
        column(4, " %9.1f", " %9s");
    }
    return min_us;
}

} // namespace

void bench_print_row(const BenchResult& r, const char* label, double done_overhead, double issue_overhead)
{
    PrintRow(r, label, done_overhead, issue_overhead, 1.0);
}

void bench_print_row_per_line(const BenchResult& r, const char* label, double done_overhead, double issue_overhead)
{
    // The factor is one eighth, applied to the times and to the cache counts alike.
    PrintRow(r, label, done_overhead, issue_overhead, 0.125);
}

void bench_print_method_row(int method, bool cold)
{
    std::printf("%5d   %s", method, cold ? "冷" : "温");
    PrintSampleColumns(g_BenchSamplesC);
    if (!cold) {
        std::printf("  %s", lite_method_name(static_cast<std::uint32_t>(method)));
    }
    std::printf("\n");
    std::fflush(stdout);
}

// A result of -1 means that no run was kept, so callers must test for it before calculating with
// the time.
double bench_print_fir_row(const char* name, bool cold)
{
    std::printf(" %-8s %s", name, cold ? "冷" : "温");
    const double min_us = PrintSampleColumns(g_BenchSamplesG);
    std::printf("\n");
    std::fflush(stdout);
    return min_us;
}

namespace testing {
void script_context_switches(std::int64_t (*script)())
{
    // A null script brings back the getrusage count.
    g_switch_script.store(script, std::memory_order_relaxed);
}
} // namespace testing

} // namespace nam_lite_fast
