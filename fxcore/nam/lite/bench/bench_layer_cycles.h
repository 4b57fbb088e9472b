#pragma once
// Section F of the benchmark: the cycles of single layers inside a block for
// methods 20 to 22, first time (as cold as in real processing) and minimum.
#include "fxcore/nam/model/dsp.h"

namespace nam_lite_fast {

struct LayerBenchResult;

// Prints section F for the bench model (g_BenchState.model must exist).
void bench_layer_cycles();

namespace testing {
// Replaces the layer benchmark the section calls (null: bench_layer again).
using LayerBenchFn = bool (*)(nam::DSP* model, int method, unsigned layer, int repeats, const float* input,
                              LayerBenchResult* result);
void script_layer_bench(LayerBenchFn fn);
} // namespace testing

} // namespace nam_lite_fast
