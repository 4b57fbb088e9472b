// Cost of one 64-frame period of the NAM amp module with a model loaded from a
// fixture Knam file: the engine's model plus the module's path around it;
// its ratio to the FMA limit counts the model's multiply-adds.
#include "nam_bench.h"

#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/nam/a2/a2_fast.h"
#include "fxcore/nam/engines/engine_builtin.h"
#include "fxcore/nam/engines/nam_engine.h"
#include "support/fxcore/model_fixture.h"
#include "support/board_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

static void BM_NamAmpPeriodOnEngine(benchmark::State& state)
{
    TestBoard board("", false);
    const char* path = "/usr/local/R382/nam_data/bench.knam";
    std::vector<float> w = fixture::Ramp(kNamEngineWeightCount, 0.5f);
    w.back() = 1.0f;
    fixture::WriteBoardFile(path, fixture::Knam(1, 3, kNamEngineWeightCount, {fixture::Floats("CORE", w)}));
    DazPool_Init();
    NamEngine_Build();
    const int inst = DazPool_Alloc(0);
    NamEngine_SetLevel(inst, 1.0f);
    NamEngine_SetRequestedPath(inst, path);
    namespace a2 = nam::wavenet::a2_fast;
    NamBench_RunPeriods(state, FmaLimit_A2BlockMacs(a2::kA2LayerCount, a2::kA2KernelSizes));
}
BENCHMARK(BM_NamAmpPeriodOnEngine);

BENCHMARK_MAIN();
