// One 64-frame audio period with three model units, as a fraction of the
// period (64 / 48000 s = 1.333 ms): the pool's three instances on the NAM
// engine (the instrument's worst case) and on the DAZ amp and head engines.
// "fma_ratio": the period's time (the fastest mean over batches of 16) over
// that of its multiply-adds (three model blocks) at the machine's FMA limit
// measured in the same run.
#include "fxcore/nam/engines/daz_amp_engine.h"
#include "fxcore/nam/engines/daz_head_engine.h"
#include "fxcore/nam/engines/engine_builtin.h"
#include "fxcore/nam/engines/nam_engine.h"
#include "fxcore/nam/a2/a2_fast.h"
#include "support/fma_limit.h"
#include "support/fxcore/model_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr int kFrames = 64;
constexpr double kPeriodSeconds = 64.0 / 48000.0;

using ProcessFn = void (*)(int, const float*, float*, int);

void RunPeriod(benchmark::State& state, ProcessFn process, uint64_t blockMacs)
{
    const double perMac = FmaLimit_SecondsPerMac();
    FmaLimitTimer timer;
    std::vector<float> in(kFrames), out(kFrames);
    for (int i = 0; i < kFrames; ++i)
        in[i] = 0.3f * std::sin(0.07f * static_cast<float>(i));
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int inst = 0; inst < 3; ++inst) {
            process(inst, in.data(), out.data(), kFrames);
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
        timer.Tick();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Wall time of one period as a percentage of the period's length.
    state.counters["pct_of_period"] =
        state.iterations() ? 100.0 * seconds / static_cast<double>(state.iterations()) / kPeriodSeconds : 0.0;
    state.counters["fma_ratio"] = timer.Fastest() / (3.0 * double(blockMacs) * perMac);
}

namespace a2 = nam::wavenet;
const uint64_t kNamMacs = FmaLimit_A2BlockMacs(a2::a2_fast::kA2LayerCount, a2::a2_fast::kA2KernelSizes);
const uint64_t kAmpMacs = FmaLimit_A2BlockMacs(a2::amp_a2_fast::kA2LayerCount, a2::amp_a2_fast::kA2KernelSizes);
const uint64_t kHeadMacs = FmaLimit_A2BlockMacs(a2::head_a2_fast::kA2LayerCount, a2::head_a2_fast::kA2KernelSizes);

void BM_ThreeNamUnits(benchmark::State& state)
{
    static bool ready = [] {
        fixture::TempCwd dir;
        std::vector<float> w = fixture::Ramp(kNamEngineWeightCount, 5.0f);
        w.back() = 1.0f;
        fixture::WriteFile("nam_data/bench.knam",
                                fixture::Knam(1, 3, kNamEngineWeightCount, {fixture::Floats("CORE", w)}));
        NamEngine_Build();
        for (int inst = 0; inst < 3; ++inst)
            NamEngine_LoadWeights(inst, "nam_data/bench.knam");
        return true;
    }();
    benchmark::DoNotOptimize(ready);
    RunPeriod(state, NamEngine_Process, kNamMacs);
}

void BM_ThreeDazAmpUnits(benchmark::State& state)
{
    static bool ready = (DazAmpEngine_Build(), true);
    benchmark::DoNotOptimize(ready);
    RunPeriod(state, DazAmpEngine_Process, kAmpMacs);
}

void BM_ThreeDazHeadUnits(benchmark::State& state)
{
    static bool ready = (DazHeadEngine_Build(), true);
    benchmark::DoNotOptimize(ready);
    RunPeriod(state, DazHeadEngine_Process, kHeadMacs);
}

BENCHMARK(BM_ThreeNamUnits);
BENCHMARK(BM_ThreeDazAmpUnits);
BENCHMARK(BM_ThreeDazHeadUnits);

}  // namespace

BENCHMARK_MAIN();
