// One 64-frame period of the fixed stages with the pass-through chain, as a
// share of the 1.333 ms that the period lasts ("period_share", 1.0 = the whole period).
#include "fxcore/core/audio/io/alsa.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/chain/module/fx_host_table.h"

#include <benchmark/benchmark.h>

#include <cstdint>

static void BM_AudioPeriod(benchmark::State& state)
{
    Engine_Reset();
    FxHostTable_Fill();
    EngineGains_Init();
    *Engine_GetOutputGainPtr(0) = INT32_MAX;
    uint32_t x = 1;
    for (int n = 0; n < 128; ++n) {
        x = x * 1664525u + 1013904223u;
        g_AlsaXfer[0][n] = static_cast<int32_t>(x) >> 6;
    }
    for (auto _ : state) {
        AudioProcess_RunPeriod();
        benchmark::ClobberMemory();
    }
    state.counters["period_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (64.0 / 48000.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AudioPeriod)->UseRealTime();

BENCHMARK_MAIN();
