/*
 * Turns a flat weight stream into a model and sizes its buffers. The constructor sets each layer's
 * shape from the tables, unpack_weights fills the raw arrays in stream order, and PackLayer
 * derives the layouts the kernels read. set_max_buffer_size then allocates the rings and block
 * buffers and resets all positions, so it has to run before a block is processed.
 */
#include "fxcore/nam/lite/lite_model.h"

#include "fxcore/nam/lite/lite_fast.h"

#include <algorithm>
#include <stdexcept>

namespace nam_lite_fast {

namespace {

// Rounds up to a power of two so that positions wrap with a mask: 300 gives 512, and anything up
// to 1 gives 1. The minimum must not exceed 2^30, the largest power of two that fits.
std::int32_t RingFrames(std::int64_t minimum)
{
    std::int32_t size = 1;
    while (size < minimum) {
        size *= 2;
    }
    return size;
}

// Everything written here is a copy of the raw arrays, so it has to run again after any change to
// them.
void PackLayer(LiteLayer& L)
{
    const float* w = L.raw_taps.data();
    // Clears the padding lanes and the tap slots beyond kernel_size, which the loop below does not
    // write.
    std::fill(std::begin(L.tap_weights), std::end(L.tap_weights), 0.0f);
    std::fill(std::begin(L.taps16), std::end(L.taps16), 0.0f);
    for (int k = 0; k < L.kernel_size; ++k) {
        const float* t = w + 9 * k; // W[k][i][o] at 3i + o
        float* p = L.tap_weights + 12 * k;
        for (int j = 0; j < 9; ++j) {
            p[j] = t[j];
        }
        float* d = L.taps16 + 16 * k;
        d[0] = t[3];
        d[1] = t[4];
        d[2] = t[5];
        const float twice[6] = {t[0], t[1], t[2], t[6], t[7], t[8]};
        for (int j = 0; j < 6; ++j) {
            // Doubling lets a two-lane load serve as a whole weight vector. For example t[7],
            // channel 2 to output 1, lands in d[12] and d[13].
            d[4 + 2 * j] = d[5 + 2 * j] = twice[j];
        }
    }
    for (int o = 0; o < 3; ++o) {
        L.conv_bias[o] = L.raw_bias[o];
        L.mixin[o] = L.raw_mixin[o];
        L.b1x1[o] = L.raw_b1x1[o];
        for (int i = 0; i < 3; ++i) {
            // Rows widen from 3 to 4 floats: raw index 5 (i = 1, o = 2) moves to 6.
            L.w1x1[4 * i + o] = L.raw_w1x1[3 * i + o];
        }
    }
    L.conv_bias[3] = L.mixin[3] = L.b1x1[3] = 0.0f;
    L.w1x1[3] = L.w1x1[7] = L.w1x1[11] = 0.0f;
    // The 1x1 weights are regrouped by output here, so the three inputs of one output lie next to
    // each other.
    const float pairs[18] = {L.raw_bias[0],  L.raw_bias[1],  L.raw_bias[2],  L.raw_mixin[0], L.raw_mixin[1],
                             L.raw_mixin[2], L.raw_b1x1[0],  L.raw_b1x1[1],  L.raw_b1x1[2],  L.raw_w1x1[0],
                             L.raw_w1x1[3],  L.raw_w1x1[6],  L.raw_w1x1[1],  L.raw_w1x1[4],  L.raw_w1x1[7],
                             L.raw_w1x1[2],  L.raw_w1x1[5],  L.raw_w1x1[8]};
    for (int j = 0; j < 18; ++j) {
        L.post_pairs[2 * j] = L.post_pairs[2 * j + 1] = pairs[j];
    }
}

} // namespace

LiteModel::LiteModel(std::vector<float> stream, double expected_sample_rate) : nam::DSP(1, 1, expected_sample_rate)
{
    std::uint32_t span = 0;
    for (int l = 0; l < kLiteLayers; ++l) {
        LiteLayer& L = layers[l];
        L.kernel_size = kLiteKernelSizes[l];
        L.dilation = kLiteDilations[l];
        // Distance from the newest tap to the oldest: 6 taps at dilation 4 look back 20 frames.
        L.history = (L.kernel_size - 1) * L.dilation;
        L.raw_taps.assign(static_cast<std::size_t>(L.kernel_size) * 9, 0.0f);
        span += static_cast<std::uint32_t>(L.history);
    }
    // Needs kernel_size and raw_taps from the loop above, and throws out of the constructor if the
    // stream's length doesn't match.
    unpack_weights(stream);
    weights = std::move(stream);
    // The layers' lookbacks add up because each feeds the next; 15 more cover the head ring's
    // history.
    prewarm_count = 1 + span + 15;
}

LiteModel::~LiteModel() = default;

int LiteModel::prewarm_samples()
{
    return static_cast<int>(prewarm_count);
}

void LiteModel::unpack_weights(const std::vector<float>& stream)
{
    std::size_t pos = 0;
    auto next = [&]() -> float {
        if (pos >= stream.size()) {
            throw std::runtime_error("LiteModel: weight stream exhausted");
        }
        return stream[pos++];
    };
    for (float& r : rechannel) {
        r = next();
    }
    for (LiteLayer& L : layers) {
        const int K = L.kernel_size;
        for (int o = 0; o < 3; ++o) {
            for (int i = 0; i < 3; ++i) {
                for (int k = 0; k < K; ++k) {
                    // The stream runs through taps fastest, then inputs, then outputs, while
                    // storage puts the tap first. With K = 6, o = 1, i = 2, k = 3, the layer's
                    // stream value 33 goes to index 34.
                    L.raw_taps[static_cast<std::size_t>(9 * k + 3 * i + o)] = next();
                }
            }
        }
        for (float& b : L.raw_bias) {
            b = next();
        }
        for (float& m : L.raw_mixin) {
            m = next();
        }
        for (int o = 0; o < 3; ++o) {
            for (int i = 0; i < 3; ++i) {
                L.raw_w1x1[3 * i + o] = next();
            }
        }
        for (float& c : L.raw_b1x1) {
            c = next();
        }
        PackLayer(L);
    }
    for (int c = 0; c < 3; ++c) {
        for (int t = 0; t < kLiteHeadTaps; ++t) {
            head_weights[3 * t + c] = next();
        }
    }
    for (int j = 0; j < kLiteHeadTaps * 3; ++j) {
        head_pairs[2 * j] = head_pairs[2 * j + 1] = head_weights[j];
    }
    head_bias = next();
    head_scale = next();
    // Leftover values mean the stream belongs to another shape, so they are refused just like a
    // short stream.
    if (pos != stream.size()) {
        throw std::runtime_error("LiteModel: weight stream has trailing values");
    }
}

// Clears all audio history as well as resizing; a negative size counts as 0.
void LiteModel::set_max_buffer_size(int frames)
{
    nam::DSP::set_max_buffer_size(frames);
    const std::size_t B = static_cast<std::size_t>(std::max(frames, 0));
    residual.assign(3 * B, 0.0f);
    head_sum.assign(3 * B, 0.0f);
    conv_acc.assign(3 * B, 0.0f);
    cond.assign(B, 0.0f);
    head_out.assign(B, 0.0f);
    std::size_t largest = 0;
    for (LiteLayer& L : layers) {
        // The ring holds one block plus the lookback: 64 + 20 = 84 frames give 128.
        L.ring_length = RingFrames(static_cast<std::int64_t>(B) + L.history);
        L.ring_mask = L.ring_length - 1;
        // The B + 8 frames beyond the ring leave room for the mirrored tail, so block reads can
        // run past the end.
        L.stride = static_cast<std::int32_t>(B) + L.ring_length + 8;
        L.ring.assign(3 * static_cast<std::size_t>(L.stride), 0.0f);
        // Starting at history puts the oldest tap of the first block at index 0.
        L.write_pos = L.history;
        largest = std::max(largest, L.ring.size());
    }
    head_ring_length = RingFrames(static_cast<std::int64_t>(B) + 15);
    head_ring_mask = head_ring_length - 1;
    head_stride = static_cast<std::int32_t>(B) + head_ring_length + 8;
    head_ring.assign(3 * static_cast<std::size_t>(head_stride), 0.0f);
    head_ring_pos = 15;
    scratch.assign(std::max(largest, head_ring.size()), 0.0f);
    // All rings are zero, so the mirrors already match and either layout reads the same; both
    // flags can be set without converting data.
    mirrors_valid = true;
    planar = false;
}

namespace testing {

std::unique_ptr<nam::DSP> make_model(std::vector<float> stream, double expected_sample_rate)
{
    return create_model(std::move(stream), expected_sample_rate);
}

const LiteModel* probe(const nam::DSP* model)
{
    // Gives null when the model is null or of another type, so callers have to check.
    return dynamic_cast<const LiteModel*>(model);
}

LiteModel* model_of(nam::DSP* model)
{
    return dynamic_cast<LiteModel*>(model);
}

} // namespace testing

} // namespace nam_lite_fast
