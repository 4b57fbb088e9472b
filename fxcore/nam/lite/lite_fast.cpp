/*
 * Builds a Lite model, replaces its weights in place and times a single layer of it. Callers hold
 * the model as a nam::DSP, so the later calls cast it down to LiteModel and return false for null
 * or another type. The timing call sets bench fields on the model, runs one block and copies the
 * result out.
 */
#include "fxcore/nam/lite/lite_fast.h"

#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/lite_model.h"

#include <cstring>

namespace nam_lite_fast {

std::unique_ptr<nam::DSP> create_model(std::vector<float> weights, double expected_sample_rate)
{
    return std::make_unique<LiteModel>(std::move(weights), expected_sample_rate);
}

bool set_weights(nam::DSP* model, const float* weights, std::size_t count)
{
    auto* m = dynamic_cast<LiteModel*>(model);
    if (!m || !weights || count != m->weights.size()) {
        return false;
    }
    // memmove also allows the source to overlap the model's own weight array.
    if (count > 0) {
        std::memmove(m->weights.data(), weights, sizeof(float) * count);
    }
    m->unpack_weights(m->weights);
    return true;
}

bool bench_layer(nam::DSP* model, int method, unsigned layer, int repeats, const float* input,
                 LayerBenchResult* result)
{
    auto* m = dynamic_cast<LiteModel*>(model);
    if (!m || !result || !input || layer > 22 || repeats < 2) {
        return false;
    }
    if (method < 0 || !lite_bench_layer_accepts(static_cast<std::uint32_t>(method))) {
        return false;
    }
    const int frames = m->buffer_frames();
    // The fused kernels step through whole groups of 8 frames, so a remainder would go
    // unprocessed.
    if (frames <= 0 || frames % 8 != 0) {
        return false;
    }
    set_ring_layout(m, false);
    m->rebuild_mirrors();
    m->bench_layer_index = static_cast<std::int32_t>(layer);
    m->bench_repeats = repeats;
    m->bench_result = LayerBenchResult{};
    m->run_block(input, m->conv_acc.data(), frames, static_cast<std::uint32_t>(method), nullptr);
    m->bench_layer_index = -1;
    m->bench_repeats = 0;
    *result = m->bench_result;
    return true;
}

} // namespace nam_lite_fast
