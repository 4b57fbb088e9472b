// Cost of one 64-frame block of the cabinet convolver.
#include "fxcore/chain/builtin/cab_fir.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

static void BM_CabFirBlock(benchmark::State& state)
{
    auto st = std::make_unique<CabFirState>();
    // Loaded before the timed loop, so only the block processing is measured.
    CabFir_SetIr(st.get(), CabFirDefaultTable);
    std::vector<float> in(kCabFirBlock), out(kCabFirBlock);
    // A repeating ramp from -0.3 to 0.3.
    for (uint32_t i = 0; i < kCabFirBlock; ++i)
        in[i] = float(i % 7) * 0.1f - 0.3f;
    for (auto _ : state) {
        CabFir_Process(st.get(), in.data(), out.data());
        // Keeps the output observable, so the work cannot be dropped.
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CabFirBlock);

BENCHMARK_MAIN();
