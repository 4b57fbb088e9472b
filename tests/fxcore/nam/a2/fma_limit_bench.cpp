// The machine's multiply-add limit: twelve independent FMA chains held in
// registers (support/fma_limit). Each case runs the loop for about N
// multiply-adds and reports their time; the counter "macs_per_ns" is the
// rate. N: one 64-frame block of the A2 NAM, head and amp models; a period of
// a DAZ rig and head unit with 48 + 48 filter sections; a bank of 32 and of
// 48 sections.
#include "fxcore/nam/a2/a2_fast.h"
#include "support/fma_limit.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

void BM_FmaLimit(benchmark::State& state)
{
    const uint64_t macs = uint64_t(state.range(0));
    const uint64_t per = FmaLimit_MacsPerIteration();
    const uint64_t iterations = (macs + per - 1) / per;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        fma_limit_loop(iterations);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double perMac = FmaLimit_SecondsPerMac();
    state.counters["macs_per_ns"] = 1e-9 / perMac;
    state.counters["limit_us"] = double(macs) * perMac * 1e6;
    state.SetItemsProcessed(int64_t(state.iterations() * iterations * per));
}

const int64_t kA2Nam = int64_t(FmaLimit_A2BlockMacs(nam::wavenet::a2_fast::kA2LayerCount,
                                                    nam::wavenet::a2_fast::kA2KernelSizes));
const int64_t kA2Head = int64_t(FmaLimit_A2BlockMacs(nam::wavenet::head_a2_fast::kA2LayerCount,
                                                     nam::wavenet::head_a2_fast::kA2KernelSizes));
const int64_t kA2Amp = int64_t(FmaLimit_A2BlockMacs(nam::wavenet::amp_a2_fast::kA2LayerCount,
                                                    nam::wavenet::amp_a2_fast::kA2KernelSizes));

BENCHMARK(BM_FmaLimit)
    ->Arg(kA2Nam)
    ->Arg(kA2Head)
    ->Arg(kA2Amp)
    ->Arg(int64_t(FmaLimit_DazUnitMacs(true, 48)))
    ->Arg(int64_t(FmaLimit_DazUnitMacs(false, 48)))
    ->Arg(int64_t(FmaLimit_BankMacs(32)))
    ->Arg(int64_t(FmaLimit_BankMacs(48)))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
