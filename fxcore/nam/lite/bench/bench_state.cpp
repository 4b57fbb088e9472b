/*
 * Owns the buffers, model and clock factors that the benchmark sections share, and provides their
 * timing loop. The work area and the model are prepared independently, so either can be missing
 * while the other is usable; a null pointer marks the missing one. Timing takes its target length
 * from g_BenchTimerHz, which therefore has to be set first.
 */
#include "fxcore/nam/lite/bench/bench_state.h"

#include "fxcore/nam/lite/lite_arch.h"
#include "fxcore/nam/lite/lite_fast.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace nam_lite_fast {

// Together these starting values describe a 1.5 GHz processor: 24 MHz times 62.5.
double g_BenchTimerHz = 24000000.0;
double g_BenchCyclesPerTick = 62.5;
BenchState g_BenchState;
bool g_BenchPrepared = false;
float g_BenchInput[64];
float g_BenchOutput[64];

namespace {

bool g_fail_work = false;
bool g_fail_model = false;

void PrepareWork()
{
    BenchState& s = g_BenchState;
    try {
        if (g_fail_work) {
            throw std::bad_alloc();
        }
        s.work.assign(kBenchWorkWords, 0);
        s.chase_order.assign(kBenchChaseLines, 0);
        const auto a = reinterpret_cast<std::uintptr_t>(s.work.data());
        // Rounds up to a 4 KB boundary. The vector holds 4 KB more than the 2 MB area, so the area
        // still fits after the largest shift.
        s.work_area = reinterpret_cast<unsigned char*>((a + 4095) & ~static_cast<std::uintptr_t>(4095));
    } catch (const std::exception&) {
        s.work_area = nullptr;
        std::printf("[NamBench] 2MB の作業領域を確保できない（\"audio nambench\" の B・C は省く）\n");
    }
}

void PrepareModel()
{
    BenchState& s = g_BenchState;
    try {
        if (g_fail_model) {
            throw std::bad_alloc();
        }
        std::unique_ptr<nam::DSP> model = create_model(bench_weights(), 48000.0);
        if (!model) {
            throw std::bad_alloc();
        }
        model->set_prewarm_on_reset(false);
        model->reset(48000.0, 64);
        // Stored only after reset has succeeded, so the sections never see a half-prepared model.
        s.model = std::move(model);
    } catch (const std::exception&) {
        s.model.reset();
        std::printf("[NamBench] 計測用の NAM インスタンスを作れない（\"audio nambench\" の C・F は省く）\n");
    }
}

} // namespace

std::vector<float> bench_weights()
{
    std::vector<float> w(kBenchWeights);
    std::uint32_t s = 625341585u;
    for (float& v : w) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits become a fraction in [0, 1), then a weight from -0.2 up to just under
        // 0.2; s = 2^31 gives 0.
        v = static_cast<float>((static_cast<double>(s >> 8) * (1.0 / 16777216.0) - 0.5) * 0.4);
    }
    w[kBenchWeights - 1] = 0.01f;
    return w;
}

void bench_prepare()
{
    if (g_BenchPrepared) {
        return;
    }
    g_BenchPrepared = true;
    PrepareWork();
    PrepareModel();
}

BenchTiming bench_time_loop(BenchLoop loop, std::uintptr_t* arg)
{
    // Each call passes on the argument the loop returned, so a walking pointer advances through
    // the trial timings too.
    auto time = [&](std::uint64_t n) {
        const std::uint64_t t0 = arch::tick();
        *arg = loop(n, *arg);
        return arch::tick() - t0;
    };
    const double target = g_BenchTimerHz * 0.0001;
    std::uint64_t n = 8;
    std::uint64_t m;
    for (;;) {
        m = std::min(time(n), time(n));
        // A quarter of the target is long enough to scale from: at 24 MHz the target is 2400
        // ticks, so 600 will do. A very fast loop stops at 2,097,152 passes.
        if (n > 1048575 || 4.0 * static_cast<double>(m) >= target) {
            break;
        }
        n *= 8;
    }
    // 800 ticks for 512 passes scale to 1536 passes. A reading of 0 ticks counts as 1 to avoid
    // dividing by zero.
    const double k = target / static_cast<double>(std::max<std::uint64_t>(m, 1)) * static_cast<double>(n);
    const std::uint64_t passes = k < 1.0 ? 1 : std::min<std::uint64_t>(static_cast<std::uint64_t>(k), 1048576);
    std::uint64_t best = time(passes);
    for (int r = 1; r < 21; ++r) {
        best = std::min(best, time(passes));
    }
    return BenchTiming{best, passes};
}

namespace testing {
void fail_prepare(bool work, bool model)
{
    g_fail_work = work;
    g_fail_model = model;
}

void forget_prepare()
{
    g_BenchState.model.reset();
    g_BenchState.chase_order = {};
    g_BenchState.work = {};
    g_BenchState.work_area = nullptr;
    g_BenchPrepared = false;
}
} // namespace testing

} // namespace nam_lite_fast
