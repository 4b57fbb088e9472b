// Cost of one 64-frame period of the NAM amp module around the engine (the
// engine is not built here and adds nothing, so this is the module's own share).
#include "fxcore/chain/nam_bench.h"

#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/daz/daz_pool.h"

#include <benchmark/benchmark.h>

static void BM_NamAmpPeriod(benchmark::State& state)
{
    DazPool_Init();
    DazPool_Alloc(0);
    NamBench_RunPeriods(state);
}
BENCHMARK(BM_NamAmpPeriod);

BENCHMARK_MAIN();
