// Cost of one 64-frame period of the NAM amp module around the engine (the
// engine is not built here and adds nothing, so this is the module's own share).
#include "nam_unit_rig.h"

#include "fxcore/core/smooth.h"
#include "fxcore/models/daz_pool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

static void BM_NamAmpPeriod(benchmark::State& state)
{
    DazPool_Init();
    DazPool_Alloc(0);
    NamUnitRig rig(0);
    rig.prm[4] = 70;
    rig.prm[5] = 35;
    rig.prm[6] = 60;
    rig.Init();
    std::vector<float> in(64);
    for (int i = 0; i < 64; ++i)
        in[i] = 0.3f * std::sin(0.37f * float(i));
    for (auto _ : state) {
        NamRig_Service();
        rig.Period(in.data(), in.data());
        benchmark::DoNotOptimize(rig.buf);
    }
}
BENCHMARK(BM_NamAmpPeriod);

BENCHMARK_MAIN();
