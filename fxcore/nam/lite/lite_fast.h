#pragma once
// What the benchmark uses of the Lite model without knowing its class: build
// one, replace its weights, time one layer of one block.
#include "fxcore/nam/model/dsp.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace nam_lite_fast {

struct LayerBenchResult;

// Throws "LiteModel: weight stream exhausted" / "... has trailing values".
std::unique_ptr<nam::DSP> create_model(std::vector<float> weights, double expected_sample_rate);
// False for another model, no array or another count; the rings keep their history.
bool set_weights(nam::DSP* model, const float* weights, std::size_t count);

// Times layer `layer` of one block of the model's maximum buffer size, run
// `repeats` times in a row with `method`; false (model unchanged) when refused.
bool bench_layer(nam::DSP* model, int method, unsigned layer, int repeats, const float* input,
                 LayerBenchResult* result);

} // namespace nam_lite_fast
