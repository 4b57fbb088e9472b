// The Lite model per kernel method (0 to 28) beside the A2 fast model on the same
// weights: ns per 64-frame block and its share of the 1333 us period at
// 48 kHz; and one conversion of all 24 rings (planar and back counts two) at
// B = 64 against the 1 ms it may take on the instrument.
#include "fxcore/nam/layers/flush_to_zero.h"
#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/lite_model.h"

#include "../a2/a2_test_util.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr double kPeriodNs = 64.0 / 48000.0 * 1e9;

// ns per iteration and its share of the budget, from the loop's own clock.
void Report(benchmark::State& state, std::chrono::steady_clock::time_point start, double budget_ns)
{
    const double total = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double ns = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
    state.counters["ns_per_block"] = ns;
    state.counters["share_pct"] = 100.0 * ns / budget_ns;
}

void BM_LiteBlock(benchmark::State& state)
{
    nam::enable_flush_to_zero();
    const a2test::Family& f = a2test::kFamilies[0];
    const std::vector<float> w = a2test::Weights(f, 3);
    const int method = static_cast<int>(state.range(0));
    std::unique_ptr<nam::DSP> model;
    if (method < 0) {
        model = a2test::Make(f, w);
    } else {
        model = nam_lite_fast::testing::make_model(w, 48000.0);
        model->set_prewarm_on_reset(false);
        model->reset(48000.0, 64);
        nam_lite_fast::lite_set_method(static_cast<std::uint32_t>(method));
    }
    std::vector<float> in = namtest::RandomVector(64, 4), out(64);
    float* ip = in.data();
    float* op = out.data();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        model->process(&ip, &op, 64);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, start, kPeriodNs);
    state.SetLabel(method < 0 ? "a2_fast" : nam_lite_fast::lite_method_name(static_cast<std::uint32_t>(method)));
}

void BM_LiteRingConversion(benchmark::State& state)
{
    auto model = nam_lite_fast::testing::make_model(a2test::Weights(a2test::kFamilies[0], 3), 48000.0);
    model->set_max_buffer_size(64);
    nam_lite_fast::LiteModel& m = *nam_lite_fast::testing::model_of(model.get());
    bool planar = false;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        planar = !planar;
        nam_lite_fast::set_ring_layout(&m, planar);
        benchmark::ClobberMemory();
    }
    Report(state, start, 1e6);
    state.SetLabel("all 24 rings, B = 64; share of 1 ms");
}

BENCHMARK(BM_LiteBlock)->DenseRange(-1, 28);
BENCHMARK(BM_LiteRingConversion);

} // namespace

BENCHMARK_MAIN();
