#pragma once
// Test and benchmark entries of the A2 models: a read-only view of a model's
// state and the portable block path for any block length.
#include "fxcore/nam/model/dsp.h"

#include <cstddef>
#include <vector>

namespace nam::wavenet {

struct A2LayerProbe
{
    int kernel_size;
    int dilation;
    int lookback;
    const float* conv_weights;
    const float* conv_bias;
    const float* mixin;
    const float* layer1x1_weights;
    const float* layer1x1_bias;
    const float* ring;
    std::size_t ring_floats;
    int ring_size;
    int ring_mask;
    int write_pos;
    const float* packed_constants; // 48 floats
    const float* packed_taps;      // 15 records of 16 floats
};

struct A2Probe
{
    int channels = 0;
    int max_buffer_size = 0;
    int receptive_field = 0;
    std::vector<A2LayerProbe> layers;
    const float* rechannel = nullptr;
    const float* head_weights = nullptr;
    float head_bias = 0.0f;
    float head_scale = 0.0f;
    const float* head_ring = nullptr;
    std::size_t head_ring_floats = 0;
    int head_ring_size = 0;
    int head_ring_mask = 0;
    int head_write_pos = 0;
    std::size_t weight_count = 0;
    const void* object = nullptr;
};

// false keeps the x86-64 blocks off the sixteen-lane kernels, true (the
// start) lets them take those where the processor has AVX-512.
void a2_allow_wide(bool allow);

// Each returns false for a model that is not of its family.
namespace a2_fast {
bool probe(const DSP* model, A2Probe* out);
bool process_portable(DSP* model, const float* in, float* out, int frames);
} // namespace a2_fast
namespace head_a2_fast {
bool probe(const DSP* model, A2Probe* out);
bool process_portable(DSP* model, const float* in, float* out, int frames);
} // namespace head_a2_fast
namespace amp_a2_fast {
bool probe(const DSP* model, A2Probe* out);
bool process_portable(DSP* model, const float* in, float* out, int frames);
} // namespace amp_a2_fast

} // namespace nam::wavenet
