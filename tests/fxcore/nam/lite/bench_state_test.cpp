// The benchmark's preparation, its timing procedure under a scripted clock,
// the recording of runs, the eviction walk and the table rows.
#include "fxcore/nam/lite/bench/bench_layer_cycles.h"
#include "fxcore/nam/lite/bench/bench_memory_latency.h"
#include "fxcore/nam/lite/bench/bench_state.h"
#include "fxcore/nam/lite/bench/bench_stats.h"
#include "fxcore/nam/lite/lite_arch_testing.h"
#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/lite_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace nam_lite_fast {
namespace {

// A fake clock moved by a fake loop: each pass costs g_cost ticks, and the
// timing with index g_cheap_call costs one tick less.
std::uint64_t g_now = 0;
std::uint64_t g_cost = 0;
int g_calls = 0;
int g_cheap_call = -1;
// Pass count of each FakeLoop call, in call order, so a test can compare the whole calling
// sequence and not just the final result.
std::vector<std::uint64_t> g_passes;

std::uint64_t FakeNow()
{
    return g_now;
}

std::uintptr_t FakeLoop(std::uint64_t passes, std::uintptr_t arg)
{
    g_passes.push_back(passes);
    // The subtraction is unsigned. With g_cost at 0 a cheap call would move the clock back by one
    // tick, so the zero-cost row must keep g_cheap_call out of reach.
    g_now += passes * g_cost - (g_calls == g_cheap_call ? 1 : 0);
    ++g_calls;
    // Returning a changed value makes chaining visible: if the caller feeds each result into the
    // next call, the final argument equals the number of calls.
    return arg + 1;
}

TEST(BenchTimeLoop, PassCountsAndMinimum)
{
    struct Row
    {
        const char* what;
        std::uint64_t cost;
        // Trial sizes in the order they are tried, growing by a factor of 8 until a trial takes
        // long enough. At one tick per pass 4096 ticks are still too few and 32768 suffice.
        std::vector<std::uint64_t> trials;
        // Passes for the real timings: the target divided by the cost of one pass, so 100000 /
        // 4000 = 25. At 200000 ticks per pass the quotient falls below one and a single pass is
        // used. A loop with no visible cost gets 1048576.
        std::uint64_t passes;
    };
    // Timer at 1 GHz: the target is 100,000 ticks.
    const Row rows[] = {
        {"8 passes take 32 us: the first trial decides", 4000, {8}, 25},
        {"8 passes take 1.6 ms: one pass", 200000, {8}, 1},
        {"one tick per pass", 1, {8, 64, 512, 4096, 32768}, 100000},
        {"too fast to see", 0, {8, 64, 512, 4096, 32768, 262144, 2097152}, 1048576},
    };
    g_BenchTimerHz = 1e9;
    arch::testing::script_clock(FakeNow, 1000000000);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        g_cost = r.cost;
        // The call index and the pass log restart for each row, but g_now runs on, because the
        // timing depends on clock differences and not on absolute values.
        g_calls = 0;
        g_passes.clear();
        // Zero-based index of the 11th real timing, after two calls per trial size: for the first
        // row 2 * 1 + 10 = 12. The extra 100 puts the index past the 14 + 21 calls of the
        // zero-cost row, so its clock never steps backwards.
        g_cheap_call = static_cast<int>(2 * r.trials.size()) + 10 + (r.cost == 0 ? 100 : 0);
        std::uintptr_t arg = 0;
        const BenchTiming t = bench_time_loop(FakeLoop, &arg);
        std::vector<std::uint64_t> want;
        for (std::uint64_t n : r.trials) {
            want.push_back(n);
            want.push_back(n);
        }
        // After the trials, 21 timings run with the chosen pass count. The first row therefore
        // expects 8, 8 and then 25 twenty-one times.
        want.insert(want.end(), 21, r.passes);
        EXPECT_EQ(g_passes, want);
        EXPECT_EQ(t.passes, r.passes);
        EXPECT_EQ(arg, want.size()); // each call went on from the last one's result
        if (r.cost > 0) {
            // One timing in the middle of the series is a tick shorter, so the minimum must come
            // from looking at all of them: 25 * 4000 - 1 = 99999 in the first row.
            EXPECT_EQ(t.min_ticks, r.passes * r.cost - 1); // the 11th of the 21 timings
        }
    }
    // The clock hook and the timer rate are process-wide, so both are reset here. Otherwise later
    // tests would time with the fake clock.
    arch::testing::real_clock();
    g_BenchTimerHz = 24000000.0;
}

TEST(BenchPrepare, OncePerProcessAndItsFailureLines)
{
    const std::vector<float> w = bench_weights();
    ASSERT_EQ(w.size(), 1871u);
    std::uint32_t s = 0x2545F491u;
    for (int i = 0; i < 3; ++i) {
        // The generator relies on 32-bit unsigned wraparound. The test repeats the recurrence
        // itself, so a change to the seed or the constants shows up in the first three weights.
        s = s * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1), which is shifted and scaled to
        // [-0.2, 0.2). The arithmetic is done in double and rounded to float once; rounding
        // earlier could break the exact comparison.
        EXPECT_EQ(w[i], static_cast<float>((static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 0.4)) << i;
    }
    EXPECT_EQ(w[1870], 0.01f);
    // A second call must start again from the same seed. The model check further down also relies
    // on this when it compares the model's weights with w.
    EXPECT_EQ(bench_weights(), w);

    struct Row
    {
        bool fail_work, fail_model;
        const char* lines;
    };
    const Row rows[] = {
        {false, false, ""},
        {true, false, "[NamBench] 2MB の作業領域を確保できない（\"audio nambench\" の B・C は省く）\n"},
        {false, true, "[NamBench] 計測用の NAM インスタンスを作れない（\"audio nambench\" の C・F は省く）\n"},
    };
    for (const Row& r : rows) {
        // Preparation happens once per process, so the earlier state has to be dropped before each
        // row can run it again.
        testing::forget_prepare();
        testing::fail_prepare(r.fail_work, r.fail_model);
        ::testing::internal::CaptureStdout();
        bench_prepare();
        // The forced failures are switched off before the second call. If that call retried the
        // preparation it would now succeed, and the null checks below would notice.
        testing::fail_prepare(false, false);
        bench_prepare(); // nothing, also after a failure
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), r.lines);
        EXPECT_TRUE(g_BenchPrepared);
        const BenchState& st = g_BenchState;
        EXPECT_EQ(st.work_area == nullptr, r.fail_work);
        if (!r.fail_work) {
            ASSERT_EQ(st.work.size(), kBenchWorkWords);
            ASSERT_EQ(st.chase_order.size(), kBenchChaseLines);
            // The work area is a page-aligned window inside the larger vector st.work. It must
            // start no earlier than the vector's data and end within it, or the walks over the
            // area would leave the allocation.
            const auto a = reinterpret_cast<std::uintptr_t>(st.work_area);
            const auto b = reinterpret_cast<std::uintptr_t>(st.work.data());
            EXPECT_EQ(a % 4096, 0u);
            EXPECT_GE(a, b);
            EXPECT_LE(a + kBenchWorkBytes, b + 8 * kBenchWorkWords);
        }
        EXPECT_EQ(st.model == nullptr, r.fail_model);
        if (st.model) {
            // The model must really be the one described by bench_weights(), with a 64-frame
            // buffer, not merely a non-null pointer.
            const LiteModel* m = testing::probe(st.model.get());
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->buffer_frames(), 64);
            EXPECT_EQ(m->weights, w);
        }
    }
    testing::forget_prepare();
}

// Context switches read from a script: one value per call.
std::vector<std::int64_t> g_switches;
std::size_t g_switch_at = 0;
std::int64_t ScriptedSwitches()
{
    // Past the end of the script this returns 0 each time, so surplus calls see an unchanged count
    // and not an out-of-range read.
    return g_switch_at < g_switches.size() ? g_switches[g_switch_at++] : 0;
}

TEST(BenchRecordRun, InterruptedRunsAreExcluded)
{
    BenchSampleSet& set = g_BenchSamplesG;
    bench_clear_samples(&set);
    set.pmu.counting = 0;
    // Runs 1 and 3 were switched out; run 4 had getrusage fail on both sides.
    g_switches = {5, 5, 5, 6, 6, 6, 7, 9, -1, -1};
    g_switch_at = 0;
    testing::script_context_switches(ScriptedSwitches);
    for (int r = 0; r < 5; ++r) {
        bench_record_run(set, [] {});
    }
    // From here on the real switch count is used again, which the sleeping run below needs.
    testing::script_context_switches(nullptr);
    EXPECT_EQ(set.count, 3);
    EXPECT_EQ(set.excluded, 2);
    EXPECT_EQ(set.pmu_runs, 0);
    // A group that counts but whose reads fail: the runs are timed, without counts.
    set.pmu.counting = 1;
    set.pmu.fd[0] = -1;
    bench_record_run(set, [] {});
    // The sum is checked, not count alone, because the real system may interrupt this run and move
    // it to excluded. Either way it is the sixth run.
    EXPECT_EQ(set.count + set.excluded, 6);
    EXPECT_EQ(set.pmu_runs, 0);
    EXPECT_EQ(set.pmu_ticks, 0u);
    // A real run that sleeps gives up the processor: excluded.
    bench_clear_samples(&set);
    set.pmu.counting = 0;
    bench_record_run(set, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    EXPECT_EQ(set.count, 0);
    EXPECT_EQ(set.excluded, 1);
}

// A fresh preparation with the work area and without the model (quietly).
void PrepareWorkAreaOnly()
{
    testing::forget_prepare();
    testing::fail_prepare(false, true);
    ::testing::internal::CaptureStdout();
    // With the model failure forced, this prints its failure line, which the surrounding capture
    // swallows.
    bench_prepare();
    ::testing::internal::GetCapturedStdout();
    testing::fail_prepare(false, false);
}

TEST(BenchEvict, TouchesEveryLineOnce)
{
    PrepareWorkAreaOnly();
    ASSERT_NE(g_BenchState.work_area, nullptr);
    bench_evict();
    // Two walks from a fresh preparation tell a line touched once per walk from one that is
    // skipped or touched twice: the counter must be exactly 2.
    bench_evict();
    const auto* w = reinterpret_cast<const std::uint64_t*>(g_BenchState.work_area);
    for (std::size_t line = 0; line < kBenchChaseLines; ++line) {
        // A line is 64 bytes, or 8 words. The walk counts in word 1 and leaves word 0 alone, which
        // is where the pointer chase keeps its link to the next line.
        ASSERT_EQ(w[8 * line + 1], 2u) << line;
        ASSERT_EQ(w[8 * line], 0u) << line;
    }
    testing::forget_prepare();
}

std::string Captured(const std::function<void()>& f)
{
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

TEST(BenchRows, MethodAndFirRows)
{
    g_BenchTimerHz = 1e6; // one tick per microsecond
    BenchSampleSet& c = g_BenchSamplesC;
    bench_clear_samples(&c);
    c.pmu.counting = 0;
    // The samples are deliberately out of order. With 10 and 13 the minimum is 10.00 and the
    // median is the mean of the two middle values, 11.50.
    c.ticks[0] = 13;
    c.ticks[1] = 10;
    c.count = 2;
    c.excluded = 1;
    EXPECT_EQ(Captured([] { bench_print_method_row(5, false); }),
              "    5   温     10.00     11.50     1  fused taps x8 frames + direct ring write\n");
    EXPECT_EQ(Captured([] { bench_print_method_row(5, true); }), "    5   冷     10.00     11.50     1\n");
    // Printing has sorted the samples in place, so ticks[0] now holds 10 and not 13. With a single
    // sample the minimum and the median are the same.
    c.count = 1;
    EXPECT_EQ(Captured([] { bench_print_method_row(20, true); }), "   20   冷     10.00     10.00     1\n");
    // Every run interrupted.
    BenchSampleSet& g = g_BenchSamplesG;
    bench_clear_samples(&g);
    g.pmu.counting = 0;
    g.excluded = 40;
    double min = 0;
    EXPECT_EQ(Captured([&] { min = bench_print_fir_row("fir64", false); }), " fir64    温         -         -    40\n");
    // With no kept run there is no minimum. The row shows dashes and the function returns -1,
    // which callers must not treat as a time.
    EXPECT_EQ(min, -1.0);
    g.ticks[0] = 3;
    g.count = 1;
    EXPECT_EQ(Captured([&] { min = bench_print_fir_row("fir64", true); }), " fir64    冷      3.00      3.00    40\n");
    EXPECT_EQ(min, 3.0);
    // Event columns: every read failed, then one event missing, then no instructions.
    c.count = 2;
    // Counting is on but pmu_runs is still 0, so there is nothing to average and the event columns
    // show dashes, not zeros.
    c.pmu.counting = 1;
    for (int i = 0; i < 5; ++i) {
        c.pmu.index[i] = i;
    }
    EXPECT_EQ(Captured([] { bench_print_method_row(5, true); }),
              "    5   冷     10.00     11.50     1         -         -     -         -         -         -\n");
    c.pmu_runs = 2;
    // Totals over two runs, printed as averages: 2000 / 2 = 1000 and 3000 / 2 = 1500. The third
    // column is the ratio of the second event to the first, 1.50.
    const std::uint64_t sums[5] = {2000, 3000, 10, 4, 1};
    std::copy(sums, sums + 5, c.pmu_sum);
    // An index of -1 marks an event that is not available. Its own column becomes a dash although
    // pmu_sum still holds a value for it.
    c.pmu.index[3] = -1;
    EXPECT_EQ(Captured([] { bench_print_method_row(5, true); }),
              "    5   冷     10.00     11.50     1      1000      1500  1.50       5.0         -       0.5\n");
    c.pmu.index[3] = 3;
    // Without the second event the ratio column loses its input too, so two dashes appear.
    c.pmu.index[1] = -1;
    EXPECT_EQ(Captured([] { bench_print_method_row(5, true); }),
              "    5   冷     10.00     11.50     1      1000         -     -       5.0       2.0       0.5\n");
    c.pmu.index[1] = 1;
    // A zero total is a real reading and prints as 0, but it cannot serve as divisor, so the ratio
    // becomes a dash.
    c.pmu_sum[0] = 0;
    EXPECT_EQ(Captured([] { bench_print_method_row(5, true); }),
              "    5   冷     10.00     11.50     1         0      1500     -       5.0       2.0       0.5\n");
    bench_clear_samples(&c);
    c.pmu.counting = 0;
    g.pmu.counting = 0;
    g_BenchTimerHz = 24000000.0;
}

TEST(BenchRows, CacheRows)
{
    g_BenchCyclesPerTick = 2.0;
    BenchResult r;
    g_BenchCachePmu.counting = 0;
    EXPECT_EQ(Captured([&] { bench_print_row(r, "empty", 0, 0); }), "        -        -         -    0%  empty\n");
    r.median = 45;
    r.min = 40;
    r.issue = 10;
    r.count = 4;
    r.excluded = 1;
    r.attempts = 32;
    // The last two arguments are overheads in cycles, subtracted after conversion at 2 cycles per
    // tick: median 45 * 2 - 10 = 80, minimum 40 * 2 - 10 = 70, issue 10 * 2 - 4 = 16. The
    // percentage is 1 excluded of 32 attempts, about 3%.
    EXPECT_EQ(Captured([&] { bench_print_row(r, "ldr", 10, 4); }), "     80.0     70.0      16.0    3%  ldr\n");
    // The per-line form divides the same figures by 8: 80 / 8 = 10.0, 70 / 8 = 8.75 shown as 8.8,
    // and 16 / 8 = 2.0. The share of excluded attempts is not divided.
    EXPECT_EQ(Captured([&] { bench_print_row_per_line(r, "burst", 10, 4); }),
              "     10.0      8.8       2.0    3%  burst\n");
    g_BenchCachePmu.counting = 1;
    // Just one of the two event values is set, so the other column stays a dash. The per-line row
    // divides this count by 8 as well, giving 1.00.
    r.pmu_l1d = 8;
    EXPECT_EQ(Captured([&] { bench_print_row(r, "ldr", 10, 4); }),
              "     80.0     70.0      16.0    3%   8.00      -  ldr\n");
    EXPECT_EQ(Captured([&] { bench_print_row_per_line(r, "burst", 10, 4); }),
              "     10.0      8.8       2.0    3%   1.00      -  burst\n");
    g_BenchCachePmu.counting = 0;
    g_BenchCyclesPerTick = 62.5;
}

} // namespace
} // namespace nam_lite_fast

namespace nam_lite_fast {
namespace {

// Section F with a scripted layer benchmark: the attempt's context switches
// move when the script says the attempt was interrupted.
std::int64_t g_fake_switches = 0;
int g_cell_calls = 0;
int g_last_cell = -1;

std::int64_t FakeSwitches()
{
    return g_fake_switches;
}

bool ScriptedLayerBench(nam::DSP*, int method, unsigned layer, int repeats, const float*, LayerBenchResult* r)
{
    EXPECT_EQ(repeats, 9);
    const int cell = method * 100 + static_cast<int>(layer);
    // A new (method, layer) pair restarts the attempt counter. This works because the benchmark
    // finishes all attempts for one cell before it moves to the next.
    if (cell != g_last_cell) {
        g_last_cell = cell;
        g_cell_calls = 0;
    }
    const int call = g_cell_calls++;
    if (method == 21) {
        // False means the method cannot run this layer. The cell prints -/- and adds nothing to
        // the number of excluded attempts.
        return false;
    }
    if (method == 22) {
        // At 62.5 cycles per tick these give 16 * 62.5 = 1000 and 8 * 62.5 = 500, the 1000/500
        // expected in the whole row.
        r->first = 16;
        r->min = 8;
        r->count = 8;
        return true;
    }
    if (layer == 0) {
        const std::uint64_t firsts[] = {100, 120, 90};
        if (call < 3) {
            r->first = firsts[call];
            r->min = 10;
            r->count = 8;
        } else {
            // Moving the count during the attempt makes it look interrupted. Only three attempts
            // are kept, short of the five wanted, so the benchmark goes on to its limit of 40 and
            // marks the cell with an asterisk.
            ++g_fake_switches;
        }
        return true;
    }
    if (layer == 1) {
        ++g_fake_switches;
        return true;
    }
    // Five kept attempts give 10, 13, 10, 13, 10, whose median is 10 ticks or 625 cycles. A count
    // of 0 means no later repetition was timed, so the minimum prints as a dash.
    r->first = call % 2 ? 13 : 10;
    r->count = 0;
    return true;
}

TEST(BenchLayerCycles, WholeTextWithScriptedLayers)
{
    testing::forget_prepare();
    ::testing::internal::CaptureStdout();
    bench_prepare();
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(g_BenchState.model, nullptr);
    g_BenchCyclesPerTick = 62.5;
    testing::script_context_switches(FakeSwitches);
    testing::script_layer_bench(ScriptedLayerBench);
    ::testing::internal::CaptureStdout();
    bench_layer_cycles();
    const std::string text = ::testing::internal::GetCapturedStdout();
    testing::script_layer_bench(nullptr);
    testing::script_context_switches(nullptr);
    std::string want =
        "\nF. 層 1 つの計算時間 [サイクル]（計測用のインスタンス。bench_layer() で、1 ブロックの中の 1 つの層を 9 回くり返す）\n"
        "   各欄 = 1 回目 / 最小。1 回目 = 通常の処理と同じく冷えた状態（直前に通常の 1 ブロックを処理してから、その層を\n"
        "   ブロックの中で初めて計算する時間）。最小 = 2 回目以降の最小（キャッシュに載ったままの、計算だけの時間）\n"
        "   (方式, 層) ごとに割り込まれなかった 5 回（最大 40 回試す）を集め、1 回目は中央値、最小はその中の最小。\n"
        "   方式ごとに 64 ブロック空回ししてから測る。- = 対象外（bench_layer() が false）、? = "
        "割り込まれずに測れた回がない、\n"
        "   * = 割り込まれずに測れた回が 5 回に届かなかった欄\n"
        " 方式         層 0         層 1         層 3         層 5         層 6        層 14        層 15\n"
        "           K=6 d=1      K=6 d=3     K=6 d=17    K=6 d=101    K=6 d=239     K=15 d=1    K=15 d=13\n";
    // Layer 0: three kept (100, 120, 90: median 100 ticks); layer 1: all interrupted.
    want += "   20 * 6250/625        ?/?    ";
    for (int i = 0; i < 5; ++i) {
        want += "    625/-    "; // 10 10 10 13 13: median 10 ticks, no later repetition
    }
    want += "\n";
    want += "   21";
    for (int i = 0; i < 7; ++i) {
        want += "      -/-    ";
    }
    want += "\n   22";
    for (int i = 0; i < 7; ++i) {
        want += "   1000/500  ";
    }
    // Layer 0 of method 20 loses 40 - 3 = 37 attempts and layer 1 loses all 40, which makes 77.
    want += "\n割り込まれて除いた回: 77\n";
    EXPECT_EQ(text, want);
    // The benchmark leaves the last method it measured selected, so the test sets method 1 again
    // for whatever runs next.
    EXPECT_EQ(lite_get_method(), 22u);
    lite_set_method(1);
    testing::forget_prepare();
}

// A real run here fills the table for methods 20 to 22.
TEST(BenchLayerCycles, RealRunFillsTheTable)
{
    testing::forget_prepare();
    ::testing::internal::CaptureStdout();
    bench_prepare();
    bench_layer_cycles();
    const std::string text = ::testing::internal::GetCapturedStdout();
    // The figures depend on the machine and are not compared. What must hold is that the real
    // bench_layer() accepts each listed layer for all three methods.
    EXPECT_EQ(text.find("-/-"), std::string::npos) << text;
    EXPECT_NE(text.find("\n   21"), std::string::npos);
    EXPECT_NE(text.find("割り込まれて除いた回: "), std::string::npos);
    lite_set_method(1);
    testing::forget_prepare();
}

} // namespace
} // namespace nam_lite_fast

namespace nam_lite_fast {
namespace {

TEST(BenchMemoryLatency, OneCycleThroughEveryLineInTheSameOrder)
{
    PrepareWorkAreaOnly();
    unsigned char* area = g_BenchState.work_area;
    ASSERT_NE(area, nullptr);
    // At 64 bytes per line these are 8 KB, 24 KB and the full 2048 KB area, so both a size that is
    // not a power of two and the largest one are covered.
    for (std::uint32_t lines : {128u, 384u, 32768u}) {
        SCOPED_TRACE(lines);
        bench_chase_build(lines);
        // A copy is needed because the second build below writes chase_order again, and the two
        // orders are then compared.
        const std::vector<std::uint32_t> order(g_BenchState.chase_order.begin(),
                                               g_BenchState.chase_order.begin() + lines);
        std::vector<bool> seen(lines, false);
        void* p = area + 64 * static_cast<std::size_t>(order[0]);
        for (std::uint32_t q = 0; q < lines; ++q) {
            const auto line = static_cast<std::size_t>((static_cast<unsigned char*>(p) - area) / 64);
            ASSERT_LT(line, lines);
            // Returning to the start is not enough on its own: a shorter loop whose length divides
            // lines would do that too. Rejecting repeats proves that all lines lie on one cycle.
            // The range check comes first because it guards the index into seen.
            ASSERT_FALSE(seen[line]);
            seen[line] = true;
            p = *static_cast<void**>(p);
        }
        EXPECT_EQ(p, area + 64 * static_cast<std::size_t>(order[0])); // the cycle closes
        // 16 loads per pass: one pass moves 16 lines along the order.
        EXPECT_EQ(bench_pointer_chase(area + 64 * static_cast<std::size_t>(order[0]), 1),
                  area + 64 * static_cast<std::size_t>(order[16 % lines]));
        bench_chase_build(lines);
        EXPECT_TRUE(std::equal(order.begin(), order.end(), g_BenchState.chase_order.begin()));
    }
    // A lap is the line count divided by the 16 loads of a pass, 128 / 16 = 8. Fewer than 16 lines
    // still need one pass, never zero.
    EXPECT_EQ(bench_chase_lap_passes(128), 8u);
    EXPECT_EQ(bench_chase_lap_passes(15), 1u);
    // A real run prints the fourteen sizes.
    ::testing::internal::CaptureStdout();
    bench_memory_latency();
    const std::string text = ::testing::internal::GetCapturedStdout();
    int rows = 0;
    for (std::size_t at = text.find(" KB "); at != std::string::npos; at = text.find(" KB ", at + 1)) {
        ++rows;
    }
    EXPECT_EQ(rows, 14) << text;
    EXPECT_NE(text.find("   2048 KB "), std::string::npos);
    testing::forget_prepare();
}

} // namespace
} // namespace nam_lite_fast
