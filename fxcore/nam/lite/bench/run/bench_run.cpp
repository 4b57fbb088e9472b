// The benchmark run and its section C. Sections C and F run with the method
// under test (every Lite model in the process follows it), the load
// measurement stopped and flush-to-zero set; all three come back afterwards.
#include "fxcore/nam/lite/bench/run/bench_run.h"

#include "fxcore/nam/layers/flush_to_zero.h"
#include "fxcore/nam/lite/bench/bench_instruction_timing.h"
#include "fxcore/nam/lite/bench/bench_layer_cycles.h"
#include "fxcore/nam/lite/bench/bench_memory_latency.h"
#include "fxcore/nam/lite/bench/bench_pmu.h"
#include "fxcore/nam/lite/bench/bench_state.h"
#include "fxcore/nam/lite/bench/bench_stats.h"
#include "fxcore/nam/lite/bench/run/bench_cab_fir.h"
#include "fxcore/nam/lite/bench/run/bench_cache.h"
#include "fxcore/nam/lite/lite_arch.h"
#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/namprof.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace nam_lite_fast {

namespace {

// Calibrates the timer against a chain of adds, then runs the sections of the report one after
// another, printing as it goes. Calibration comes first because section C converts ticks through
// g_BenchTimerHz and g_BenchCyclesPerTick. The warm and cold passes share one sample set,
// g_BenchSamplesC, so the rows of a pass must be printed before the next pass clears it. Where the
// work area or the model is absent, the sections that need it shrink to a one-line notice.
// Sections C, F and G are guarded against exceptions, and the saved process state is put back
// after the guards.
constexpr int kFrames = 64;
constexpr int kWarmUp = 64;
constexpr int kWarm = 200;
constexpr int kCold = 100;
// One block lasts 64 / 48000 s, about 1333.3 us; the 64 has to follow kFrames.
constexpr double kBudgetUs = 64.0 / 48000.0 * 1e6;
constexpr int kMethods[] = {20, 25, 26, 27, 28};

// A negative value leaves the real timer register in use; 0 is a valid script and reaches the 24
// MHz fallback in TimerHz.
std::atomic<std::int64_t> g_frequency_script{-1};
std::atomic<char> g_throw_in{0};

void MaybeThrow(char section)
{
    // The initial 0 matches none of the section letters passed in here, so nothing throws until
    // one is stored.
    if (g_throw_in.load(std::memory_order_relaxed) == section) {
        throw std::runtime_error("scripted");
    }
}

double TimerHz()
{
    const std::int64_t script = g_frequency_script.load(std::memory_order_relaxed);
    const double hz = script >= 0 ? static_cast<double>(script) : static_cast<double>(arch::tick_hz());
    // A rate of 0 counts as 24 MHz, which keeps the later divisions by g_BenchTimerHz finite.
    return hz == 0.0 ? 24000000.0 : hz;
}

void Block()
{
    // process takes arrays of channel pointers, so one local pointer per direction is enough for a
    // single channel. The model must exist; bench_run tests that before it enters section C.
    float* in = g_BenchInput;
    float* out = g_BenchOutput;
    g_BenchState.model->process(&in, &out, kFrames);
}

std::uintptr_t AddChain(std::uint64_t passes, std::uintptr_t arg)
{
    bench_add_chain(passes);
    return arg;
}

const char* const kNoWork = "省略（作業領域がない。bench_prepare() が呼ばれていないか、確保に失敗した）";

void SectionC()
{
    std::printf("\nC. NAM 1 ブロック（%d フレーム）の時間 [us]（計測用のインスタンス。重みは擬似乱数）\n", kFrames);
    std::printf("   温 = 続けて呼んだとき（%d 回空回ししてから %d 回）\n", kWarmUp, kWarm);
    std::printf("   冷 = 毎回、呼ぶ前に 2MB を 64B おきに読み書きしてキャッシュから追い出したとき（%d 回）\n", kCold);
    std::printf("   除外 = 計測中にこのスレッドのコンテキストスイッチが起きた回（最小・中央値から除く）。許容時間は %.1f us\n",
                kBudgetUs);
    std::printf("   方式は全体共通なので、計測中はオーディオスレッドの NAM も同じ方式で動く（出力は同じ）。\n");
    std::printf("   冷の計測中はキャッシュを追い出すので、オーディオスレッドの負荷も上がる\n");
    std::fflush(stdout);
    bench_pmu_open(&g_BenchSamplesC.pmu, "D");
    // Bit 0 picks the table header with the counter columns; without it the cycle and tick sums
    // below stay at 0.
    const bool counts = g_BenchSamplesC.pmu.counting & 1;
    std::printf(counts ? " 方式 状態  最小(us)  中央(us)  除外  サイクル      命令   IPC  L1D ミス   L2 ミス  L1I ミス  名前\n"
                       : " 方式 状態  最小(us)  中央(us)  除外  名前\n");
    std::fflush(stdout);
    // The largest value means no eviction has been timed yet; the cold passes lower it through
    // std::min.
    const std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t evict_min = none;
    double cycles_sum = 0.0, ticks_sum = 0.0;
    for (int m : kMethods) {
        if (m > 28) {
            continue;
        }
        // The switch comes before the untimed blocks, so those already run the method that is
        // about to be measured.
        lite_set_method(static_cast<std::uint32_t>(m));
        for (int i = 0; i < kWarmUp; ++i) {
            Block();
        }
        MaybeThrow('C');
        bench_time_block_warm();
        if (counts) {
            // The sums have to be taken here, since the cold pass below clears the same sample
            // set.
            cycles_sum += static_cast<double>(g_BenchSamplesC.pmu_sum[0]);
            ticks_sum += static_cast<double>(g_BenchSamplesC.pmu_ticks);
        }
        bench_print_method_row(m, false);
        bench_time_block_cold(&evict_min);
        bench_print_method_row(m, true);
    }
    if (evict_min != none) {
        // t is in seconds and the 4.0 is 2 MB read plus 2 MB written back: an eviction of 2 ms
        // gives 4 / 0.002 = 2000 MB/s.
        const double t = static_cast<double>(evict_min) / g_BenchTimerHz;
        std::printf("追い出し 1 回（2MB を 64B おきに読み書き）: 最小 %.2f ms（読み 2MB ＋ 書き戻し 2MB として約 %.0f MB/s）\n",
                    t * 1000.0, t * 1000.0 > 0.0 ? 4.0 / t : 0.0);
    }
    if (counts && ticks_sum != 0.0) {
        std::printf("PMU のサイクル ÷ 時間（温）= %.1f MHz（A の換算は %.1f MHz）\n",
                    cycles_sum / ticks_sum * g_BenchTimerHz / 1e6, g_BenchCyclesPerTick * g_BenchTimerHz / 1e6);
    }
    bench_pmu_close(&g_BenchSamplesC.pmu);
}

} // namespace

void bench_fill_input()
{
    std::uint32_t s = 1;
    for (int k = 0; k < kFrames; ++k) {
        s = s * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so u lies in [0, 1) and the noise stays within
        // 0.05 of the sine. For k = 0, s becomes 1015568748, u about 0.2365 and the sample about
        // -0.0264.
        const float u = static_cast<float>(s >> 8) * (1.0f / 16777216.0f);
        g_BenchInput[k] = 0.4f * std::sin(0.0577f * static_cast<float>(k)) + 0.1f * (u - 0.5f);
    }
}

void bench_time_block_warm()
{
    bench_clear_samples(&g_BenchSamplesC);
    for (int i = 0; i < kWarm; ++i) {
        bench_record_run(g_BenchSamplesC, Block);
    }
}

void bench_time_block_cold(std::uint64_t* evict_min_ticks)
{
    bench_clear_samples(&g_BenchSamplesC);
    for (int i = 0; i < kCold; ++i) {
        // The two ticks enclose the eviction alone; the block that follows is timed by
        // bench_record_run and so starts with its data pushed out.
        const std::uint64_t a = arch::tick();
        bench_evict();
        const std::uint64_t b = arch::tick();
        *evict_min_ticks = std::min(*evict_min_ticks, b - a);
        bench_record_run(g_BenchSamplesC, Block);
    }
}

void bench_run()
{
    const std::uint64_t start = arch::tick();
    g_BenchTimerHz = TimerHz();
    std::printf("\n--- NAM bench（命令の速さ・メモリ・NAM 1 ブロック） ---\n");
    std::printf("汎用タイマ %.3f MHz。A / B は 1 回約 %.0f us の計測を %d 回くり返した最小値\n", g_BenchTimerHz / 1e6, 100.0,
                21);
    std::fflush(stdout);
    bench_fill_kernel_operands();

    std::uintptr_t arg = 0;
    const BenchTiming cal = bench_time_loop(AddChain, &arg);
    // A pass counts as 256 add cycles. With a 24 MHz timer, 1000 passes in 4096 ticks give 62.5
    // cycles per tick, hence 1500 MHz. The floor of 1 tick avoids a division by zero.
    const double hz = 256.0 * g_BenchTimerHz * static_cast<double>(cal.passes) /
                      static_cast<double>(std::max<std::uint64_t>(cal.min_ticks, 1));
    g_BenchCyclesPerTick = hz / g_BenchTimerHz;
    std::printf("CPU %.1f MHz（add の依存の鎖を 1 命令 1 サイクルとして換算。以下のサイクルはこの換算）\n", hz / 1e6);
    if (hz < 1.3e9 || hz > 1.7e9) {
        std::printf("  ★1500 MHz から離れている（クロックが違うか、add の待ちが 1 サイクルでない）\n");
    }

    bench_instruction_timing();
    if (g_BenchState.work_area != nullptr) {
        bench_memory_latency();
    } else {
        std::printf("\nB. %s\n", kNoWork);
    }

    if (!g_BenchState.model) {
        std::printf("\nC・F. 省略（計測用の NAM インスタンスがない）\n");
    } else {
        // The method, both measurement flags and the floating-point mode are read before the first
        // of them is changed.
        const std::uint32_t method = g_LiteMethod.load(std::memory_order_relaxed);
        const bool running = namprof_is_on();
        const bool counting = namprof_layer_pmu_is_on();
        const std::uint64_t fpcr = nam::save_flush_to_zero();
        if (running) {
            namprof_set(false, false);
        }
        nam::enable_flush_to_zero();
        bench_fill_input();
        if (g_BenchState.work_area != nullptr) {
            try {
                SectionC();
            } catch (...) {
                std::printf("C. 例外で中断\n");
                // A throw skips the close at the end of SectionC, so the event group is closed
                // here instead.
                bench_pmu_close(&g_BenchSamplesC.pmu);
            }
        } else {
            std::printf("\nC. %s\n", kNoWork);
        }
        // F has its own guard and needs no work area, so it runs even after C was skipped or broke
        // off.
        try {
            MaybeThrow('F');
            bench_layer_cycles();
        } catch (...) {
            std::printf("F. 例外で中断\n");
        }
        // Both guards swallow every exception, so the restores are reached whichever section
        // failed.
        nam::restore_flush_to_zero(fpcr);
        lite_set_method(method);
        const char* suffix = "";
        if (running) {
            namprof_set(true, counting);
            suffix = counting ? "（区間計測は PMU 付きで再開。集計はリセットされた）" : "（区間計測は再開。集計はリセットされた）";
        }
        std::printf("方式を %u に戻した%s。audioproc の集計には計測中の負荷が混ざるので、必要なら \"audio audioproc reset\"\n",
                    method, suffix);
    }

    if (g_BenchState.work_area != nullptr) {
        bench_cache_tests();
    } else {
        std::printf("\nE. %s\n", kNoWork);
    }
    if (g_BenchState.work_area != nullptr) {
        // The mode is saved and set anew because the model branch has already restored it, or
        // never ran.
        const std::uint64_t fpcr = nam::save_flush_to_zero();
        nam::enable_flush_to_zero();
        try {
            MaybeThrow('G');
            bench_cab_fir();
        } catch (...) {
            std::printf("G. 例外で中断\n");
        }
        nam::restore_flush_to_zero(fpcr);
    } else {
        std::printf("\nG. %s\n", kNoWork);
    }
    std::printf("\n所要 %.1f 秒\n\n", static_cast<double>(arch::tick() - start) / g_BenchTimerHz);
    std::fflush(stdout);
}

namespace testing {
void script_timer_frequency(std::int64_t value)
{
    g_frequency_script.store(value, std::memory_order_relaxed);
}
void throw_in_section(char section)
{
    g_throw_in.store(section, std::memory_order_relaxed);
}
} // namespace testing

} // namespace nam_lite_fast
