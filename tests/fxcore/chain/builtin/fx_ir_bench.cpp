// Cost of the IR convolution and of the whole IR cabinet unit per 64-frame
// period; the "period%" counter is the share of the 1.333 ms period.
#include "fxcore/models/ir_conv.h"
#include "fxcore/models/ir_conv_testing.h"
#include "fxcore/chain/ir_unit_rig.h"
#include "support/board_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Times the bare convolution in its normal and scalar forms, then a complete unit that loads its
// response from the test board. Each iteration handles one 64-frame period, and Report turns the
// time per call into a share of this constant.
constexpr double kPeriodSeconds = 64.0 / 48000.0;

// Fixed seeds give the same data on every run, so timings can be compared.
std::vector<float> Random(std::size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-0.05f, 0.05f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(gen);
    return v;
}

// The inverted rate is 100 times the seconds per call divided by the period, so a call of 13.3 µs
// reads as 1.
void Report(benchmark::State& state)
{
    // Time per call as a percentage of the period.
    state.counters["period%"] = benchmark::Counter(double(state.iterations()) * kPeriodSeconds / 100.0,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <bool Scalar>
void BM_IrConvProcess(benchmark::State& state)
{
    const auto c = Random(kIrConvTaps, 1);
    auto s = std::make_unique<IrConvState>();
    IrConv_Init(s.get(), c.data());
    auto in = Random(64, 2);
    float out[64];
    for (auto _ : state) {
        if (Scalar)
            IrConv_ProcessScalar(s.get(), in.data(), out);
        else
            IrConv_Process(s.get(), in.data(), out);
        benchmark::DoNotOptimize(out);
        // Feeding a little of the output back makes each call depend on the one before, and the
        // small factor keeps the loop from growing.
        in[0] = out[5] * 1e-3f;
    }
    Report(state);
}
BENCHMARK(BM_IrConvProcess<false>)->Name("IrConv_Process");
BENCHMARK(BM_IrConvProcess<true>)->Name("IrConv_Process/scalar");

void BM_FxIrUnit(benchmark::State& state)
{
    TestBoard board("", false);
    const auto c = Random(kIrConvTaps, 3);
    // 8192 bytes are 2048 floats.
    board.write("/usr/local/R382/ir_data/b.kir", std::string(reinterpret_cast<const char*>(c.data()), 8192));
    IrUnitRig rig(3);
    g_LiveUnitPrm[3].word[3] = 70;   // High
    g_LiveUnitPrm[3].word[4] = 150;  // Balance
    rig.Init("b.kir");
    // 80 periods are about 107 ms, enough for the delayed fade-in to finish before timing starts.
    rig.Silence(80);
    const auto l = Random(64, 4), r = Random(64, 5);
    for (auto _ : state) {
        rig.Period(l.data(), r.data());
        benchmark::DoNotOptimize(rig.buf);
    }
    Report(state);
    // Clears the shared smoothing slots while the rig still exists.
    Smooth_ClearFloatSlots();
}
BENCHMARK(BM_FxIrUnit)->Name("FxIr_Process/unit");

}  // namespace

BENCHMARK_MAIN();
