/*
 * Measures seven layers of the model under three methods and prints one cell for each pair. Each
 * try processes a normal block, then has the layer benchmark time the chosen layer, and is kept if
 * the thread's context-switch count did not change across both. The first timings of the kept
 * tries give a median, their repeat timings a minimum. The method is switched globally and not
 * restored, so the last one in the list is still selected on return.
 */
#include "fxcore/nam/lite/bench/bench_layer_cycles.h"

#include "fxcore/nam/lite/bench/bench_state.h"
#include "fxcore/nam/lite/bench/bench_stats.h"
#include "fxcore/nam/lite/lite_fast.h"
#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/lite_model.h"
#include "fxcore/nam/lite/lite_shape.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace nam_lite_fast {

namespace {

constexpr int kMethods[] = {20, 21, 22};
constexpr unsigned kLayers[] = {0, 1, 3, 5, 6, 14, 15};
constexpr int kRepeats = 9;
constexpr int kWanted = 5;
constexpr int kAttempts = 40;
constexpr int kWarmBlocks = 64;

testing::LayerBenchFn g_layer_bench = nullptr;

// Runs 64 frames through a single channel pointer each way; the input stays the same from block to
// block.
void ProcessBlock(nam::DSP* model)
{
    float* in = g_BenchInput;
    float* out = g_BenchOutput;
    model->process(&in, &out, 64);
}

} // namespace

void bench_layer_cycles()
{
    nam::DSP* model = g_BenchState.model.get();
    const testing::LayerBenchFn layer_bench = g_layer_bench ? g_layer_bench : bench_layer;
    float input[64];
    std::memcpy(input, g_BenchInput, sizeof input);

    std::printf("\nF. 層 1 つの計算時間 [サイクル]（計測用のインスタンス。bench_layer() で、1 ブロックの中の 1 つの層を %d "
                "回くり返す）\n",
                kRepeats);
    std::puts("   各欄 = 1 回目 / 最小。1 回目 = 通常の処理と同じく冷えた状態（直前に通常の 1 ブロックを処理してから、その層を");
    std::puts("   ブロックの中で初めて計算する時間）。最小 = 2 回目以降の最小（キャッシュに載ったままの、計算だけの時間）");
    std::printf("   (方式, 層) ごとに割り込まれなかった %d 回（最大 %d 回試す）を集め、1 回目は中央値、最小はその中の最小。\n",
                kWanted, kAttempts);
    std::printf("   方式ごとに %d ブロック空回ししてから測る。- = 対象外（bench_layer() が false）、? = "
                "割り込まれずに測れた回がない、\n",
                kWarmBlocks);
    std::printf("   * = 割り込まれずに測れた回が %d 回に届かなかった欄\n", kWanted);
    std::printf(" 方式");
    for (unsigned L : kLayers) {
        // Padding shrinks for two-digit layers so that each heading fills 13 columns, the label
        // character taking two: 9+2+1+1 or 8+2+1+2. The cells below use 2+5+1+5.
        std::printf("%*s層 %d", L <= 9 ? 9 : 8, "", static_cast<int>(L));
    }
    std::printf("\n     ");
    for (unsigned L : kLayers) {
        char text[32];
        std::snprintf(text, sizeof text, "K=%d d=%d", kLiteKernelSizes[L], kLiteDilations[L]);
        std::printf("%13s", text);
    }
    std::printf("\n");
    std::fflush(stdout);

    int interrupted = 0;
    for (int m : kMethods) {
        lite_set_method(static_cast<std::uint32_t>(m));
        // These blocks run after the method switch and before any timing, so the first cell does
        // not pay for the change of method.
        for (int b = 0; b < kWarmBlocks; ++b) {
            ProcessBlock(model);
        }
        std::printf("%5d", m);
        for (unsigned L : kLayers) {
            std::uint64_t firsts[kWanted];
            int kept = 0;
            int tries = 0;
            // The largest value marks that no minimum has been seen yet; the printing below tests
            // for it.
            std::uint64_t min_ticks = std::numeric_limits<std::uint64_t>::max();
            bool refused = false;
            // Ends with 5 kept tries or after 40 in total. Interrupted tries count towards the 40,
            // which bounds the time spent on a busy system.
            while (tries < kAttempts && kept < kWanted) {
                LayerBenchResult result;
                // Read ahead of the normal block, so an interruption there also drops the try: it
                // could have changed what the caches hold when the layer starts.
                const std::int64_t c0 = bench_context_switches();
                ProcessBlock(model);
                if (!layer_bench(model, m, L, kRepeats, input, &result)) {
                    // A refusal ends the cell at once and prints dashes, whatever was kept before.
                    refused = true;
                    break;
                }
                const std::int64_t c1 = bench_context_switches();
                ++tries;
                if (c1 != c0) {
                    ++interrupted;
                    continue;
                }
                firsts[kept++] = result.first;
                // A result without repeats still supplies a first timing but leaves the minimum
                // alone.
                if (result.count > 0) {
                    min_ticks = std::min(min_ticks, result.min);
                }
            }
            if (refused) {
                std::printf("  %5s/%-5s", "-", "-");
            } else if (kept == 0) {
                std::printf("  %5s/%-5s", "?", "?");
            } else {
                std::sort(firsts, firsts + kept);
                // Adds the two middle values and halves them through the factor 0.5; with an odd
                // count both indices meet. Four tries of 10, 12, 14 and 16 ticks give (12 + 14) *
                // 31.25 = 812.5 cycles at 62.5 cycles per tick.
                const double median =
                    static_cast<double>(firsts[(kept - 1) / 2] + firsts[kept / 2]) * (g_BenchCyclesPerTick * 0.5);
                const char* mark = kept == kWanted ? "  " : " *";
                if (min_ticks == std::numeric_limits<std::uint64_t>::max()) {
                    std::printf("%s%5.0f/%-5s", mark, median, "-");
                } else {
                    std::printf("%s%5.0f/%-5.0f", mark, median, static_cast<double>(min_ticks) * g_BenchCyclesPerTick);
                }
            }
            std::fflush(stdout);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("割り込まれて除いた回: %d\n", interrupted);
    std::fflush(stdout);
}

namespace testing {
void script_layer_bench(LayerBenchFn fn)
{
    g_layer_bench = fn;
}
} // namespace testing

} // namespace nam_lite_fast
