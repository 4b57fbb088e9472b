/*
 * Turns a block of samples into per-channel layer inputs, runs them through a chain of dilated
 * convolutions with residual 1x1 mixes, and filters the sum of all activations with a 16-tap head.
 * Histories sit in power-of-two rings whose first frames are repeated past the end, so a block can
 * be read from any start without wrapping. process() picks the vector driver or the portable path;
 * both share the write positions, and two flags tell whether rings or planes hold the current
 * history. Buffers must be sized before a block runs, and resizing them clears the history. A
 * config object, made once the JSON passes the shape test, creates the model; a weight swap later
 * rewrites the coefficients in place.
 */
#pragma once
// The A2 family template: model, configuration, shape test, weight swap and
// block driver, parameterised by a family's layer table. Each family source
// instantiates it with a table of its own in an unnamed namespace, so the
// three families are distinct types. Only the family sources include this.
//
// Numeric contract of the three-channel form: every frame goes through the
// same floating-point operations in the same order on the portable path here
// and in the vector kernels (a2_kernels.cpp), so the two give identical
// samples for any block division. These sources build with -ffp-contract=off.
#include "fxcore/nam/a2/a2_fast.h"
#include "fxcore/nam/a2/a2_fast_testing.h"
#include "fxcore/nam/a2/a2_kernels.h"
#include "fxcore/nam/a2/a2_planes.h"
#include "fxcore/nam/model/dsp.h"
#include "fxcore/nam/model/model_config.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// noinline keeps the body a function of its own; inlined into a caller, it would end up in the
// caller's section.
#define A2_DRIVER_SECTION(name) __attribute__((section(#name), noinline))

namespace nam::wavenet::a2_detail {

using json = nlohmann::json;

// The shape test accepts only slopes within 1e-7 of this value, so the configured slope need not
// be stored.
constexpr float kA2Slope = 0.01f;

// Smallest power of two not below minimum, so that an index wraps with & (size - 1), negative ones
// included. A block of 64 frames with a lookback of 1195 needs 1259 frames and gets 2048.
inline std::int32_t RingFrames(std::int64_t minimum)
{
    std::int32_t size = 1;
    while (size < minimum) {
        size *= 2;
    }
    return size;
}

// Coefficients and input history of one layer. unpack_weights fills the plain arrays and, for
// three channels, derives the packed copies from them, so a change to one must go through there to
// reach the other.
template <int C>
struct alignas(64) A2Layer
{
    std::int32_t kernel_size = 0;
    std::int32_t dilation = 0;
    // How far before the current frame the oldest tap reads: kernel size 6 at dilation 239 gives 5
    // * 239 = 1195.
    std::int32_t lookback = 0;
    std::vector<float> conv_weights; // W_t(out, in) at t*C*C + in*C + out
    float conv_bias[C] = {};
    float mixin[C] = {};
    float layer1x1_weights[C * C] = {}; // M(out, in) at in*C + out
    float layer1x1_bias[C] = {};
    // ring_size frames of C floats, then a copy of the first max_buffer_size frames. A tap that
    // starts near the end reads on into that copy.
    std::vector<float> ring;
    std::int32_t ring_size = 0;
    std::int32_t ring_mask = 0;
    // Next frame to write, kept in 0 .. ring_size - 1. Once a block is in the ring, its first
    // frame is at write_pos - n.
    std::int32_t write_pos = 0;
    // 18 constants stored twice each fill 36 floats; the other 12 stay zero.
    alignas(64) float packed_constants[48] = {};
    // One 64-byte line per tap, with room for the longest kernel of 15.
    alignas(64) float packed_taps[15 * 16] = {};
#if NAM_A2_PLANES
    alignas(64) float wide_constants[18 * 8] = {}; // the 18 packed constants, eight copies each
#endif
    std::vector<float> planes; // NAM_A2_PLANES: the ring as channel planes
};

// Channel planes of a ring of `size` frames for blocks up to `mirror` frames:
// their mirror also covers the head's 15 older frames.
inline A2Planes PlanesOf(std::vector<float>& v, std::int32_t size, int mirror)
{
    // The mirror repeats frames from the start of the plane, so it cannot be longer than the plane
    // itself.
    const std::int32_t m = std::min(mirror + 16, size);
    // The stride is rounded up to a multiple of 8. Its 16 extra floats cover the 8 in front of
    // base and leave at least 8 behind the last mirror. Size 2048 and mirror 64 give m = 80 and a
    // stride of 2144. An empty vector yields a null base but a valid stride, which the allocation
    // relies on.
    return {v.empty() ? nullptr : v.data() + 8, (size + m + 16 + 7) / 8 * 8, size, m};
}

// Rebuilds the planes from the ring (3-float frames), and the other way.
inline void FillPlanes(const float* ring, const A2Planes& p)
{
    // Frame j keeps its index in both forms, so the write positions need no conversion.
    for (int c = 0; c < 3; ++c) {
        float* plane = p.base + static_cast<std::size_t>(c) * p.stride;
        for (std::int32_t j = 0; j < p.size; ++j) {
            plane[j] = ring[3 * j + c];
        }
        // The loop fills the ring proper only; without this copy, reads past the end would see old
        // samples.
        std::memcpy(plane + p.size, plane, sizeof(float) * p.mirror);
    }
}

inline void FillRing(float* ring, int mirror, const A2Planes& p)
{
    for (int c = 0; c < 3; ++c) {
        const float* plane = p.base + static_cast<std::size_t>(c) * p.stride;
        for (std::int32_t j = 0; j < p.size; ++j) {
            ring[3 * j + c] = plane[j];
        }
    }
    // The ring's mirror is max_buffer_size frames, shorter than that of the planes, so it is
    // rebuilt from the ring's own start and not taken from the planes.
    std::memcpy(ring + 3 * static_cast<std::size_t>(p.size), ring, sizeof(float) * 3 * mirror);
}

// Copies F frames of C floats into a ring at `pos`, refreshes the mirror zone
// when needed and advances the position.
inline void RingWrite(float* ring, std::int32_t size, std::int32_t& pos, int mirror, const float* frames, int count,
                      int c)
{
    // Splits a block that crosses the end: at pos 2040 of 2048, 64 frames go as 8 at the end and
    // 56 at the start, and pos becomes 56. The count must not exceed the ring size, which holds
    // because the ring is sized for a full block plus lookback.
    const int first = std::min(count, size - pos);
    std::memcpy(ring + static_cast<std::size_t>(c) * pos, frames, sizeof(float) * c * first);
    if (count > first) {
        std::memcpy(ring, frames + static_cast<std::size_t>(c) * first, sizeof(float) * c * (count - first));
    }
    // The mirrored frames change only if the write wrapped or began among the first mirror frames;
    // in other cases the copy is still valid.
    if (count > first || pos < mirror) {
        std::memcpy(ring + static_cast<std::size_t>(c) * size, ring, sizeof(float) * c * mirror);
    }
    pos = (pos + count) & (size - 1);
}

// The LeakyReLU of the kernels: max(z, z * slope), second operand on a tie.
inline float Leaky(float z, float slope)
{
    // With a slope between 0 and 1 the larger value is z itself when positive and z * slope when
    // negative: -2 gives max(-2, -0.02) = -0.02. For a NaN the comparison is false and zs, also
    // NaN, is returned.
    const float zs = z * slope;
    return z > zs ? z : zs;
}

// One eight-channel layer over n frames whose block the ring already holds
// (a2_wide.cpp): matrix products from 4 frames up, multiply-adds below.
void a2_wide_layer(const float* ring, int ring_mask, int write_pos, int kernel_size, int dilation,
                   const float* conv_weights, const float* conv_bias, const float* mixin,
                   const float* layer1x1_weights, const float* layer1x1_bias, const float* condition,
                   float* conv_accumulator, float* head_accumulator, float* io_buffer, int n);

// A model for one layer table and channel count. Table supplies the layer count, kernel sizes,
// dilations and the drive entry. The constructor sets shape and coefficients; set_max_buffer_size
// allocates the histories. The members are public because the drivers, the weight swap and the
// probe work on them directly.
template <class Table, int C>
class A2FastModel final : public DSP
{
public:
    static constexpr int kLayers = Table::kLayerCount;

    A2FastModel(std::vector<float> stream, double expected_sample_rate) : DSP(1, 1, expected_sample_rate)
    {
        int span = 0;
        for (int l = 0; l < kLayers; ++l) {
            A2Layer<C>& layer = layers[l];
            layer.kernel_size = Table::kKernelSizes[l];
            layer.dilation = Table::kDilations[l];
            layer.lookback = (layer.kernel_size - 1) * layer.dilation;
            // Must be sized before unpack_weights runs, which writes by index.
            layer.conv_weights.assign(static_cast<std::size_t>(layer.kernel_size) * C * C, 0.0f);
            span += layer.lookback;
        }
        // Unpacking comes before the move, which would leave the stream empty. A stream of the
        // wrong length throws here, so no half-built model comes out.
        unpack_weights(stream.data(), stream.size());
        weights = std::move(stream);
        // The current frame, the lookbacks of all layers and the head's 15 older frames. For the
        // 11-layer table the dilations add up to 437, so 1 + 5 * 437 + 15 = 2201.
        receptive_field = 1 + span + 15;
    }

    void process(float** input, float** output, int num_frames) override
    {
        // A block longer than the buffers makes them grow, which allocates and also resets the
        // whole history to silence.
        if (num_frames > max_buffer_size) {
            set_max_buffer_size(num_frames);
        }
        if (num_frames <= 0) {
            return;
        }
#if NAM_A2_VECTOR
        if constexpr (C == 3) {
            // The vector kernels take whole groups of eight frames: 64 frames go to the driver, 60
            // to the portable path. Changing between them from block to block is allowed, as each
            // brings its own form of the history up to date.
            if (num_frames % 8 == 0) {
                Table::drive(*this, input[0], output[0], num_frames);
                return;
            }
        }
#endif
        process_general(input[0], output[0], num_frames);
    }

    // One output depends on this many inputs, so after as many samples nothing of the zeroed start
    // history is left in it.
    int prewarm_samples() override { return receptive_field; }

    void set_max_buffer_size(int frames) override
    {
        DSP::set_max_buffer_size(frames);
        // A negative size counts as zero, since it would otherwise turn into a huge unsigned
        // count.
        const std::size_t n = static_cast<std::size_t>(std::max(frames, 0));
        io_buffer.assign(C * n, 0.0f);
        head_accumulator.assign(C * n, 0.0f);
        conv_accumulator.assign(C * n, 0.0f);
        condition_buffer.assign(n, 0.0f);
        output_stage.assign(n, 0.0f);
        for (A2Layer<C>& layer : layers) {
            // Room for a full new block besides the lookback; with less, writing the block would
            // overwrite frames that the oldest tap still has to read.
            layer.ring_size = RingFrames(static_cast<std::int64_t>(n) + layer.lookback);
            layer.ring_mask = layer.ring_size - 1;
            layer.ring.assign((n + layer.ring_size + 4) * C, 0.0f);
            // Starting at the lookback puts the oldest tap of the first block at frame 0, inside
            // the zeroed history.
            layer.write_pos = layer.lookback;
            if (NAM_A2_PLANES && C == 3) {
                // PlanesOf is called only for the stride here; its base pointer is not used, as
                // assign may move the storage.
                layer.planes.assign(3 * PlanesOf(layer.planes, layer.ring_size, static_cast<int>(n)).stride, 0.0f);
            }
        }
        // The head reads the current frame and 15 older ones, hence a lookback of 15 here and the
        // matching start position below.
        head_ring_size = RingFrames(static_cast<std::int64_t>(n) + 15);
        head_ring_mask = head_ring_size - 1;
        head_ring.assign((n + head_ring_size + 4) * C, 0.0f);
        head_write_pos = 15;
        if (NAM_A2_PLANES && C == 3) {
            head_planes.assign(3 * PlanesOf(head_planes, head_ring_size, static_cast<int>(n)).stride, 0.0f);
        }
        // Both forms are all zeros now, so either may be read next.
        planes_current = rings_current = true;
    }

    // The vector blocks of x86-64 keep only the planes, the portable blocks
    // only the rings; each form is brought up to date before it is read.
    void refresh_planes()
    {
        // The eight-channel form has no planes. For three channels whole rings are converted, a
        // cost paid only in the first vector block after a portable one.
        if (C != 3 || planes_current) {
            return;
        }
        for (A2Layer<C>& layer : layers) {
            FillPlanes(layer.ring.data(), PlanesOf(layer.planes, layer.ring_size, max_buffer_size));
        }
        FillPlanes(head_ring.data(), PlanesOf(head_planes, head_ring_size, max_buffer_size));
        planes_current = true;
    }

    void refresh_rings()
    {
        // rings_current is cleared by DrivePlanes alone, so without the planes this returns at
        // once.
        if (C != 3 || rings_current) {
            return;
        }
        for (A2Layer<C>& layer : layers) {
            FillRing(layer.ring.data(), max_buffer_size, PlanesOf(layer.planes, layer.ring_size, max_buffer_size));
        }
        FillRing(head_ring.data(), max_buffer_size, PlanesOf(head_planes, head_ring_size, max_buffer_size));
        rings_current = true;
    }

    int buffer_frames() const { return max_buffer_size; }

    // Reads a weight stream into the fields (and, for three channels, the
    // packed blocks of the kernels).
    void unpack_weights(const float* data, std::size_t count)
    {
        // Stream order: input gains; per layer the convolution, its bias, the mixin, the 1x1
        // matrix and its bias; then head weights, head bias and head scale. With three channels a
        // layer of kernel size 6 takes 54 + 18 = 72 values, so 11 layers give 3 + 792 + 50 = 845.
        std::size_t pos = 0;
        auto next = [&]() -> float {
            // A throw here leaves the fields read so far overwritten, so a swap on a live model
            // has to check the count first.
            if (pos >= count) {
                throw std::runtime_error("A2FastModel: weight stream exhausted");
            }
            return data[pos++];
        };
        for (int c = 0; c < C; ++c) {
            rechannel[c] = next();
        }
        for (A2Layer<C>& layer : layers) {
            const int k = layer.kernel_size;
            for (int o = 0; o < C; ++o) {
                for (int i = 0; i < C; ++i) {
                    for (int t = 0; t < k; ++t) {
                        // The stream runs through the taps fastest, while storage is by tap so
                        // that the convolution can walk one 3x3 or 8x8 block at a time. With three
                        // channels, output 1, input 2, tap 4 goes to 4 * 9 + 2 * 3 + 1 = 43.
                        layer.conv_weights[static_cast<std::size_t>(t) * C * C + i * C + o] = next();
                    }
                }
            }
            for (int o = 0; o < C; ++o) {
                layer.conv_bias[o] = next();
            }
            for (int o = 0; o < C; ++o) {
                layer.mixin[o] = next();
            }
            for (int o = 0; o < C; ++o) {
                for (int i = 0; i < C; ++i) {
                    // Read row by row but stored by input column, the same layout as within one
                    // convolution tap.
                    layer.layer1x1_weights[i * C + o] = next();
                }
            }
            for (int o = 0; o < C; ++o) {
                layer.layer1x1_bias[o] = next();
            }
            if constexpr (C == 3) {
                // Packing belongs to unpacking so that a weight swap also renews the copies the
                // vector kernels read.
                pack_layer(layer);
            }
        }
        for (int c = 0; c < C; ++c) {
            for (int t = 0; t < 16; ++t) {
                // The stream holds all 16 taps of one channel after another; storage groups the
                // channels of a tap, as the head reads them.
                head_weights[t * C + c] = next();
            }
        }
        head_bias = next();
        head_scale = next();
        // A stream that is too long is refused as well, because it means the weights belong to
        // another shape.
        if (pos != count) {
            throw std::runtime_error("A2FastModel: weight stream has " + std::to_string(4 * (count - pos)) +
                                     " trailing bytes");
        }
    }

    // The portable path: any block length up to the buffer size.
    void process_general(const float* x, float* y, int n)
    {
        // The rings must be brought up to date before the planes are marked stale; in the other
        // order both flags could be false and the newest history lost.
        refresh_rings();
        planes_current = false;
        // n must not exceed this: a tap reads n frames in a row, and past the ring's end only this
        // many are mirrored.
        const int mirror = max_buffer_size;
        float* io = io_buffer.data();
        float* hs = head_accumulator.data();
        for (int f = 0; f < n; ++f) {
            const float u = x[f];
            condition_buffer[f] = u;
            for (int c = 0; c < C; ++c) {
                io[C * f + c] = rechannel[c] * u;
            }
        }
        // The eight-channel layer gets no first-layer flag and adds to what is there, so the sums
        // have to start at zero.
        std::fill_n(hs, static_cast<std::size_t>(C) * n, 0.0f);
        for (int l = 0; l < kLayers; ++l) {
            A2Layer<C>& layer = layers[l];
            // The block goes into the ring before the layer runs, since the newest tap reads the
            // current frames. The layer then turns io into the input of the next layer in place.
            RingWrite(layer.ring.data(), layer.ring_size, layer.write_pos, mirror, io, n, C);
            if (layer.kernel_size != 6 && layer.kernel_size != 15) {
                throw std::runtime_error("A2FastModel: unexpected kernel_size " + std::to_string(layer.kernel_size));
            }
            if constexpr (C == 3) {
                layer3(layer, l == 0, n);
            } else {
                layer_wide(layer, n);
            }
        }
        // What enters the head's ring is the sum of all layers' activations, not the output of the
        // last layer.
        RingWrite(head_ring.data(), head_ring_size, head_write_pos, mirror, hs, n, C);
        for (int f = 0; f < n; ++f) {
            float acc = head_bias;
            for (int t = 0; t < 16; ++t) {
                // Tap 15 is the current frame and tap 0 the one 15 frames older. After a first
                // block of 64 the position is 79, so f = 0, t = 0 reads frame 79 - 64 - 15 = 0.
                // Masking each index makes this loop independent of the mirror.
                const float* h = head_ring.data() + C * ((head_write_pos - n - 15 + f + t) & head_ring_mask);
                const float* w = head_weights + C * t;
                if constexpr (C == 3) {
                    // Channel 2 is a plain product, channels 1 and 0 are fused onto it, and the
                    // sum is then added with a rounding of its own. Another grouping would change
                    // the last bits against the vector kernels.
                    acc = acc + std::fma(h[0], w[0], std::fma(h[1], w[1], h[2] * w[2]));
                } else {
                    float p = 0.0f;
                    for (int c = 0; c < C; ++c) {
                        p = std::fma(h[c], w[c], p);
                    }
                    acc = acc + p;
                }
            }
            output_stage[f] = acc * head_scale;
        }
        std::memcpy(y, output_stage.data(), sizeof(float) * n);
    }

    alignas(64) A2Layer<C> layers[kLayers];
    float rechannel[C] = {};
    float head_weights[16 * C] = {}; // tap t, channel c at t*C + c
    float head_bias = 0.0f;
    float head_scale = 1.0f;
    std::vector<float> head_ring;
    std::int32_t head_ring_size = 0;
    std::int32_t head_ring_mask = 0;
    std::int32_t head_write_pos = 0;
    // Input of the layer being run, C floats per frame, rewritten in place from layer to layer.
    std::vector<float> io_buffer;
    // Running sum of the layers' activations, which the head filters.
    std::vector<float> head_accumulator;
    std::vector<float> conv_accumulator;
    // Unscaled copy of the input block, which each layer mixes in before its activation.
    std::vector<float> condition_buffer;
    std::vector<float> output_stage;
    std::vector<float> head_planes;
    // At least one of the two flags is true at any time: each path refreshes its own form before
    // it marks the other stale.
    bool planes_current = true; // NAM_A2_PLANES: the planes hold the history
    bool rings_current = true;  // the rings hold the history
    std::int32_t receptive_field = 0;
    // The stream as last loaded; its length is the count that a swap must match.
    std::vector<float> weights;

private:
    static void pack_layer(A2Layer<C>& layer)
    {
        // Order the kernels index by: 0-2 convolution bias, 3-5 mixin, 6-8 1x1 bias, then the 1x1
        // matrix row by row at 9 + 3 * out + in. Output 1 from input 2 is constant 14, which is
        // layer1x1_weights[7].
        const float* pairs[18] = {
            &layer.conv_bias[0],        &layer.conv_bias[1],        &layer.conv_bias[2],
            &layer.mixin[0],            &layer.mixin[1],            &layer.mixin[2],
            &layer.layer1x1_bias[0],    &layer.layer1x1_bias[1],    &layer.layer1x1_bias[2],
            &layer.layer1x1_weights[0], &layer.layer1x1_weights[3], &layer.layer1x1_weights[6],
            &layer.layer1x1_weights[1], &layer.layer1x1_weights[4], &layer.layer1x1_weights[7],
            &layer.layer1x1_weights[2], &layer.layer1x1_weights[5], &layer.layer1x1_weights[8],
        };
        std::fill(std::begin(layer.packed_constants), std::end(layer.packed_constants), 0.0f);
        for (int k = 0; k < 18; ++k) {
            layer.packed_constants[2 * k] = layer.packed_constants[2 * k + 1] = *pairs[k];
#if NAM_A2_PLANES
            std::fill_n(layer.wide_constants + 8 * k, 8, *pairs[k]);
#endif
        }
        std::fill(std::begin(layer.packed_taps), std::end(layer.packed_taps), 0.0f);
        for (int t = 0; t < layer.kernel_size; ++t) {
            const float* w = layer.conv_weights.data() + 9 * t; // W(o, i) = w[3i + o]
            // Input 1's three weights come first, padded to four floats, then those of inputs 0
            // and 2, each value doubled: for k = 3, r[10] and r[11] both hold w[6]. This is the
            // order in which layer3 applies the inputs.
            float* r = layer.packed_taps + 16 * t;
            r[0] = w[3];
            r[1] = w[4];
            r[2] = w[5];
            r[3] = 0.0f;
            const float pairs_of[6] = {w[0], w[1], w[2], w[6], w[7], w[8]};
            for (int k = 0; k < 6; ++k) {
                r[4 + 2 * k] = r[5 + 2 * k] = pairs_of[k];
            }
        }
    }

    // One three-channel layer over n frames; the ring already holds the block.
    void layer3(A2Layer<C>& layer, bool first, int n)
    {
        const int k = layer.kernel_size;
        const int d = layer.dilation;
        const float* w = layer.conv_weights.data();
        float* z = conv_accumulator.data();
        float* io = io_buffer.data();
        float* hs = head_accumulator.data();
        const float* cond = condition_buffer.data();
        for (int t = 0; t < k; ++t) {
            // First frame of tap t, oldest tap first. With position 100, n = 64, kernel 6,
            // dilation 17 and a ring of 256, tap 0 starts at 100 - 64 - 85 = -49, masked to 207.
            // Its frames run to 270, the last 15 of them in the mirror.
            const std::int32_t s = (layer.write_pos - n - (k - 1 - t) * d) & layer.ring_mask;
            const float* r = layer.ring.data() + 3 * s;
            const float* wt = w + 9 * t;
            for (int f = 0; f < n; ++f) {
                const float r0 = r[3 * f], r1 = r[3 * f + 1], r2 = r[3 * f + 2];
                for (int o = 0; o < 3; ++o) {
                    // Input 1 is a rounded product, input 0 is fused onto it, the pair is added to
                    // the sum, and input 2 is fused last. The vector kernels round at the same
                    // points, so reordering these lines breaks the bit-exact match.
                    float u = r1 * wt[3 + o];
                    u = std::fma(r0, wt[o], u);
                    // Tap 0 starts from the bias, so the accumulator needs no clearing between
                    // layers or blocks.
                    float zo = (t == 0 ? layer.conv_bias[o] : z[3 * f + o]) + u;
                    z[3 * f + o] = std::fma(r2, wt[6 + o], zo);
                }
            }
        }
        const float* m = layer.layer1x1_weights;
        for (int f = 0; f < n; ++f) {
            float a[3];
            for (int o = 0; o < 3; ++o) {
                const float zo = std::fma(cond[f], layer.mixin[o], z[3 * f + o]);
                a[o] = Leaky(zo, kA2Slope);
                // The first layer stores and the others add, as the kernels do with their first
                // flag.
                hs[3 * f + o] = first ? a[o] : hs[3 * f + o] + a[o];
            }
            // All three activations are complete before io changes. The result is the layer's
            // input plus bias plus the 1x1 mix of the activations.
            for (int o = 0; o < 3; ++o) {
                float yo = io[3 * f + o] + layer.layer1x1_bias[o];
                yo = std::fma(a[0], m[o], yo);
                yo = std::fma(a[1], m[3 + o], yo);
                yo = std::fma(a[2], m[6 + o], yo);
                io[3 * f + o] = yo;
            }
        }
    }

    void layer_wide(A2Layer<C>& layer, int n)
    {
        // Holds because the three-channel model never calls this function, so the template is not
        // instantiated for it.
        static_assert(C == 8);
        a2_wide_layer(layer.ring.data(), layer.ring_mask, layer.write_pos, layer.kernel_size, layer.dilation,
                      layer.conv_weights.data(), layer.conv_bias, layer.mixin, layer.layer1x1_weights,
                      layer.layer1x1_bias, condition_buffer.data(), conv_accumulator.data(),
                      head_accumulator.data(), io_buffer.data(), n);
    }
};

// Carries the accepted channel count from the shape test to the moment the weights arrive, and
// turns that run-time number into one of two model types. Channels is the table's own integer
// type.
template <class Table>
class A2FastConfig final : public ModelConfig
{
public:
    explicit A2FastConfig(typename Table::Channels count) : channels(count) {}

    std::unique_ptr<DSP> create(std::vector<float> stream, double expected_sample_rate) override
    {
        if (channels == 3) {
            return std::make_unique<A2FastModel<Table, 3>>(std::move(stream), expected_sample_rate);
        }
        if (channels == 8) {
            return std::make_unique<A2FastModel<Table, 8>>(std::move(stream), expected_sample_rate);
        }
        // The shape test passes only 3 and 8, but the constructor takes any count, so others end
        // here.
        throw std::runtime_error("A2FastConfig: unsupported channel count " + std::to_string(channels));
    }

    typename Table::Channels channels;
};

// ---- shape test ----

inline bool PresentNotNull(const json& object, const char* key)
{
    // An explicit null counts as absent, so exported configs may spell out unused options.
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

// True when the key holds an array of exactly count integers equal to the table. A value written
// as 6.0 is a floating-point number to the JSON library and does not match.
inline bool MatchesIntTable(const json& layer, const char* key, const int* table, int count)
{
    const auto it = layer.find(key);
    if (it == layer.end() || !it->is_array() || it->size() != static_cast<std::size_t>(count)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const json& v = (*it)[i];
        if (!v.is_number_integer() || v.get<std::int64_t>() != table[i]) {
            return false;
        }
    }
    return true;
}

// Accepts a config only if the fixed model computes just what it describes: required features must
// be present, and optional ones absent, null or switched off. Any difference returns false, while
// a value of the wrong type read through value() throws.
template <class Table, class Channels>
bool MatchesShape(const json& config, Channels* channels_out)
{
    constexpr int kCount = Table::kLayerCount;
    if (!config.is_object() || config.empty()) {
        return false;
    }
    const auto layers = config.find("layers");
    if (layers == config.end() || !layers->is_array() || layers->size() != 1) {
        return false;
    }
    if (PresentNotNull(config, "head") || PresentNotNull(config, "condition_dsp")) {
        return false;
    }
    // Only a numeric value is required here; the scale the model applies is the last value of its
    // weight stream.
    const auto scale = config.find("head_scale");
    if (scale == config.end() || !scale->is_number()) {
        return false;
    }
    // The default decides what a missing key means: 1 lets it pass here, while the 0 used for the
    // sizes below makes it fail.
    if (config.value("in_channels", 1) != 1) {
        return false;
    }
    const json& la = (*layers)[0];
    if (la.value("input_size", 0) != 1 || la.value("condition_size", 0) != 1) {
        return false;
    }
    const int channels = la.value("channels", 0);
    const int bottleneck = la.value("bottleneck", 0);
    // Two missing keys compare equal as 0, but 0 is neither 3 nor 8 and is refused.
    if (channels != bottleneck || (channels != 3 && channels != 8)) {
        return false;
    }
    if (!MatchesIntTable(la, "kernel_sizes", Table::kKernelSizes, kCount) ||
        !MatchesIntTable(la, "dilations", Table::kDilations, kCount)) {
        return false;
    }
    const auto act = la.find("activation");
    if (act == la.end() || !act->is_array() || act->size() != kCount) {
        return false;
    }
    for (const json& a : *act) {
        if (!a.is_object() || a.value("type", std::string()) != "LeakyReLU") {
            return false;
        }
        const float slope = a.value("negative_slope", 0.0f);
        // Written as a negated <= so that a NaN is refused too; a missing slope reads as 0 and
        // fails.
        if (!(std::fabs(slope - 0.01f) <= 1e-7f)) {
            return false;
        }
    }
    if (PresentNotNull(la, "gating_mode")) {
        const json& g = la["gating_mode"];
        if (!g.is_array() || g.size() != kCount) {
            return false;
        }
        for (const json& e : g) {
            if (!e.is_string() || e.get_ref<const std::string&>() != "none") {
                return false;
            }
        }
    }
    const auto gated = la.find("gated");
    if (gated != la.end() && gated->is_boolean() && gated->get<bool>()) {
        return false;
    }
    // If given, the list needs one null per layer; any real second activation would need gating,
    // which the model does not have.
    if (PresentNotNull(la, "secondary_activation")) {
        const json& s = la["secondary_activation"];
        if (!s.is_array() || s.size() != kCount) {
            return false;
        }
        for (const json& e : s) {
            if (!e.is_null()) {
                return false;
            }
        }
    }
    const auto head1x1 = la.find("head1x1");
    if (head1x1 != la.end() && head1x1->is_object() && head1x1->value("active", false)) {
        return false;
    }
    // Unlike head1x1, this one has to be present and active, because the weight stream includes
    // its matrix and bias for each layer.
    const auto layer1x1 = la.find("layer1x1");
    if (layer1x1 == la.end() || !layer1x1->is_object() || !layer1x1->value("active", false) ||
        layer1x1->value("groups", 1) != 1) {
        return false;
    }
    // Matches the fixed head: 16 taps, one output and a bias. head_dilation may be missing, the
    // other three may not.
    const auto head = la.find("head");
    if (head == la.end() || !head->is_object() || head->value("out_channels", 0) != 1 ||
        head->value("kernel_size", 0) != 16 || head->value("head_dilation", 1) != 1 || !head->value("bias", false)) {
        return false;
    }
    static const char* const kFilmKeys[] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                                            "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                                            "layer1x1_post_film",    "head1x1_post_film"};
    // Each entry may be missing, null, false or an object that is not active. Other types are
    // refused, as their meaning is unknown here.
    for (const char* key : kFilmKeys) {
        const auto it = la.find(key);
        if (it == la.end() || it->is_null()) {
            continue;
        }
        if (it->is_boolean()) {
            if (it->get<bool>()) {
                return false;
            }
        } else if (it->is_object()) {
            if (it->value("active", false)) {
                return false;
            }
        } else {
            return false;
        }
    }
    if (la.value("groups_input", 1) != 1 || la.value("groups_input_mixin", 1) != 1) {
        return false;
    }
    if (PresentNotNull(la, "slimmable")) {
        return false;
    }
    // Written only on success, so a failed test leaves the caller's value alone.
    if (channels_out) {
        *channels_out = static_cast<Channels>(channels);
    }
    return true;
}

template <class Table>
std::unique_ptr<ModelConfig> CreateConfig(const json& config, const char* mismatch)
{
    typename Table::Channels channels = 0;
    if (!MatchesShape<Table>(config, &channels)) {
        throw std::runtime_error(mismatch);
    }
    return std::make_unique<A2FastConfig<Table>>(channels);
}

// ---- weight swap and test entries ----

template <class Model>
bool ReplaceWeights(Model& model, const float* data, std::size_t count)
{
    // With the count equal to the loaded one, unpack_weights can neither run short nor find values
    // left over, so it cannot throw halfway through a live model.
    if (!data || count != model.weights.size()) {
        return false;
    }
    // memmove, since data may point into the model's own weights. Rings and write positions are
    // not touched, so the sound goes on with its history.
    std::memmove(model.weights.data(), data, sizeof(float) * count);
    model.unpack_weights(model.weights.data(), count);
    return true;
}

// The casts find the channel count. A model of another family has another Table and so another
// type; both casts then give null and the result is false.
template <class Table>
bool SetWeights(DSP* model, const float* data, std::size_t count)
{
    if (!model) {
        return false;
    }
    if (auto* m3 = dynamic_cast<A2FastModel<Table, 3>*>(model)) {
        return ReplaceWeights(*m3, data, count);
    }
    if (auto* m8 = dynamic_cast<A2FastModel<Table, 8>*>(model)) {
        return ReplaceWeights(*m8, data, count);
    }
    return false;
}

// Hands out addresses inside the model, so the probe is valid only until the buffers are resized
// or the model is destroyed.
template <class Model>
void FillProbe(const Model& m, int channels, A2Probe* out)
{
    out->channels = channels;
    out->max_buffer_size = m.buffer_frames();
    out->receptive_field = m.receptive_field;
    out->layers.clear();
    for (const auto& l : m.layers) {
        out->layers.push_back({l.kernel_size, l.dilation, l.lookback, l.conv_weights.data(), l.conv_bias, l.mixin,
                               l.layer1x1_weights, l.layer1x1_bias, l.ring.data(), l.ring.size(), l.ring_size,
                               l.ring_mask, l.write_pos, l.packed_constants, l.packed_taps});
    }
    out->rechannel = m.rechannel;
    out->head_weights = m.head_weights;
    out->head_bias = m.head_bias;
    out->head_scale = m.head_scale;
    out->head_ring = m.head_ring.data();
    out->head_ring_floats = m.head_ring.size();
    out->head_ring_size = m.head_ring_size;
    out->head_ring_mask = m.head_ring_mask;
    out->head_write_pos = m.head_write_pos;
    out->weight_count = m.weights.size();
    out->object = &m;
}

template <class Table>
bool Probe(const DSP* model, A2Probe* out)
{
    if (auto* m3 = dynamic_cast<const A2FastModel<Table, 3>*>(model)) {
        // The view shows the rings, brought up to date (x86-64 vector blocks leave them behind).
        const_cast<A2FastModel<Table, 3>*>(m3)->refresh_rings();
        FillProbe(*m3, 3, out);
        return true;
    }
    if (auto* m8 = dynamic_cast<const A2FastModel<Table, 8>*>(model)) {
        FillProbe(*m8, 8, out);
        return true;
    }
    return false;
}

// Runs the portable path whatever the block length, for comparison with the vector path. Like
// process(), it grows the buffers for a longer block and so clears the history. True means the
// model is of this family, even when frames is zero or negative and nothing ran.
template <class Table>
bool ProcessPortable(DSP* model, const float* in, float* out, int frames)
{
    auto run = [&](auto& m) {
        if (frames > m.buffer_frames()) {
            m.set_max_buffer_size(frames);
        }
        if (frames > 0) {
            m.process_general(in, out, frames);
        }
        return true;
    };
    if (auto* m3 = dynamic_cast<A2FastModel<Table, 3>*>(model)) {
        return run(*m3);
    }
    if (auto* m8 = dynamic_cast<A2FastModel<Table, 8>*>(model)) {
        return run(*m8);
    }
    return false;
}

// ---- block driver of the three-channel form ----

#if NAM_A2_VECTOR

inline std::uint64_t Line(const void* p)
{
    // Rounds down to the start of a 64-byte cache line: 130 becomes 128.
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p) & ~static_cast<std::uintptr_t>(63));
}

// Prefetches line `index` of a code extent into the level-2 cache; an index
// past the extent takes its last line.
inline void CodeLine(const A2CodeExtent& x, std::uint64_t index)
{
    if (!x.begin || x.end <= x.begin) {
        return;
    }
    const std::uint64_t first = Line(x.begin);
    // end is exclusive, so the last line is that of the byte before it; an end on a line boundary
    // would otherwise name a line outside the code.
    const std::uint64_t last = (reinterpret_cast<std::uintptr_t>(x.end) - 1) & ~static_cast<std::uintptr_t>(63);
    std::uint64_t a = first + 64 * index;
    if (a > last) {
        a = last;
    }
    __builtin_prefetch(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a)), 0, 2);
}

// Plan of the stage after layer L: layer L + 1, or the head after the last layer.
template <class Model>
inline void BuildPlan(const Model& m, int L, int n, A2PrefetchPlan* plan)
{
    constexpr int kLayers = Model::kLayers;
    const int mirror = m.buffer_frames();
    // Address slots that stay unused point at a dummy line, so that each one can be prefetched.
    // Slots 9, 10 and 12 hold byte amounts instead and start at 0.
    const std::uint64_t dummy = Line(a2_dummy_line);
    std::uint64_t* e = plan->entry;
    for (int i = 0; i < 13; ++i) {
        e[i] = dummy;
    }
    e[9] = e[10] = e[12] = 0;
    const bool head_stage = L + 1 >= kLayers;
    int k, d, mask, wp;
    const float* ring;
    if (!head_stage) {
        const auto& s = m.layers[L + 1];
        k = s.kernel_size;
        d = s.dilation;
        mask = s.ring_mask;
        wp = s.write_pos;
        ring = s.ring.data();
        e[5] = Line(s.packed_constants);
        e[9] = 64;
        e[11] = Line(s.packed_taps);
        // Bytes from the first tap line to the last but one: 256 for kernel size 6, 832 for 15.
        e[12] = static_cast<std::uint64_t>(std::max(0, (k - 2) * 64));
    } else {
        k = 16;
        d = 1;
        mask = m.head_ring_mask;
        wp = m.head_write_pos;
        ring = m.head_ring.data();
        const std::uint64_t first = Line(m.head_weights);
        // Head weights, bias and scale are adjacent members, so one run of lines covers them up to
        // the last byte of head_scale. With three channels that is four lines, giving (4 - 2) * 64
        // = 128 below.
        const std::uint64_t last = Line(reinterpret_cast<const char*>(&m.head_scale) + sizeof(float) - 1);
        const std::int64_t lines = static_cast<std::int64_t>((last - first) / 64 + 1);
        e[5] = first;
        e[9] = static_cast<std::uint64_t>(std::max<std::int64_t>(0, (lines - 2) * 64));
    }
    int filled = 0;
    auto close = [&](int a, int b) {
        // One address per n frames of a range. The limit of five matters, as slot 5 already holds
        // the coefficients' line.
        for (int f = a; f < b && filled < 5; f += n) {
            e[filled++] = Line(ring + 3 * static_cast<std::ptrdiff_t>(f));
        }
    };
    bool open = false;
    int a = 0, b = 0;
    // The newest tap is left out, since its frames are the ones the current layer is about to
    // write.
    for (int t = 0; t + 1 < k; ++t) {
        const int back = (k - 1 - t) * d;
        // The next stage's position has not advanced yet, so no n is subtracted here, unlike in
        // the tap addresses of Drive.
        const int start = (wp - back) & mask;
        // When back is less than n, only the first back frames exist already; the rest are still
        // to be written.
        const int end = start + std::min(back, n);
        // Overlapping or touching taps become one range. With n = 64 and no wrap, dilation 17
        // merges into 85 frames and takes two slots, while dilation 239 keeps five separate ranges
        // and fills all five.
        if (open && start >= a && start <= b) {
            b = std::max(b, end);
        } else {
            if (open) {
                close(a, b);
            }
            a = start;
            b = end;
            open = true;
        }
    }
    if (open) {
        close(a, b);
    }
    // Slot 7 looks two layers ahead, so no plan would name layer 1's ring as a write target; the
    // first layer adds it here.
    if (L == 0 && kLayers > 1) {
        const auto& l1 = m.layers[1];
        e[6] = Line(l1.ring.data() + 3 * static_cast<std::ptrdiff_t>(l1.write_pos + 8));
    }
    if (!head_stage) {
        const float* target;
        int tsize, twp;
        // The stage after L writes its result into the ring of layer L + 2, or into the head's
        // ring if there is none.
        if (L + 2 < kLayers) {
            const auto& t = m.layers[L + 2];
            target = t.ring.data();
            tsize = t.ring_size;
            twp = t.write_pos;
        } else {
            target = m.head_ring.data();
            tsize = m.head_ring_size;
            twp = m.head_write_pos;
        }
        e[7] = Line(target + 3 * static_cast<std::ptrdiff_t>(twp));
        // A write among the first mirror frames is repeated past the ring's end, so that place is
        // named as well.
        if (twp < mirror) {
            e[8] = Line(target + 3 * static_cast<std::ptrdiff_t>(tsize + twp));
            const int frames = std::min(twp + n, mirror) - twp;
            // Offset of the last group of eight 12-byte frames in the mirrored part: 64 frames are
            // 768 bytes and give 7 * 96 = 672, 24 frames give 192.
            e[10] = static_cast<std::uint64_t>(((frames * 12 - 1) / 96) * 96);
        }
    }
}

#if NAM_A2_PLANES
// The x86-64 block: the plane kernels on the planes only.
template <class Model>
__attribute__((always_inline)) inline void DrivePlanes(Model& m, const float* x, float* out, int n)
{
    constexpr int kLayers = Model::kLayers;
    const int mirror = m.buffer_frames();
    // Must come before the first kernel call: a portable block may have left the planes behind.
    m.refresh_planes();
    auto& l0 = m.layers[0];
    std::memcpy(m.condition_buffer.data(), x, sizeof(float) * n);
    const A2PlaneKernels& kernels = a2p_kernels();
    const A2PlaneTarget in{PlanesOf(l0.planes, l0.ring_size, mirror), l0.write_pos};
    kernels.input(x, m.rechannel, &in, n);
    l0.write_pos = (l0.write_pos + n) & l0.ring_mask;
    for (int L = 0; L < kLayers; ++L) {
        auto& layer = m.layers[L];
        const A2Planes source = PlanesOf(layer.planes, layer.ring_size, mirror);
        // Counted back from the position already advanced past this block. It is not masked here
        // and can be negative.
        const std::int32_t start = layer.write_pos - n - (layer.kernel_size - 1) * layer.dilation;
        const A2PlaneLayerKernel kernel = layer.kernel_size == 15 ? kernels.k15t : kernels.k6t;
        const bool last = L + 1 == kLayers;
        // A layer's result goes to the next layer's planes, the last layer's summed activations to
        // the head's. The kernel gets one of the two targets and null for the other.
        std::vector<float>& planes = last ? m.head_planes : m.layers[L + 1].planes;
        std::int32_t& pos = last ? m.head_write_pos : m.layers[L + 1].write_pos;
        const std::int32_t size = last ? m.head_ring_size : m.layers[L + 1].ring_size;
        const A2PlaneTarget target{PlanesOf(planes, size, mirror), pos};
        kernel(&source, start, layer.dilation, layer.wide_constants, layer.packed_taps, m.condition_buffer.data(),
               m.head_accumulator.data(), last ? nullptr : &target, last ? &target : nullptr, L == 0, kA2Slope, n);
        // Advanced only after the kernel has written at the old position; the next round subtracts
        // n again to find the block.
        pos = (pos + n) & (size - 1);
    }
    const A2Planes head = PlanesOf(m.head_planes, m.head_ring_size, mirror);
    kernels.head(&head, m.head_write_pos, m.head_weights, m.head_bias, m.head_scale, m.output_stage.data(), n);
    // From here the rings lag behind until refresh_rings copies the planes back.
    m.rings_current = false;
    std::memcpy(out, m.output_stage.data(), sizeof(float) * n);
}
#endif

// Runs a three-channel block on the interleaved rings with the vector kernels. own is the extent
// of the calling driver's code, prefetched along with the kernels' code while the input is
// prepared; uses_k15 says whether the table has layers of kernel size 15. n must be a multiple of
// 4, and process() sends multiples of 8.
template <class Model>
__attribute__((always_inline)) inline void Drive(Model& m, const float* x, float* out, int n, A2CodeExtent own,
                                                 bool uses_k15)
{
    constexpr int kLayers = Model::kLayers;
    // The x86-64 kernels take no plan and its cores' prefetchers follow the
    // rings and the code: there the driver's prefetches only cost time.
#if defined(__aarch64__)
    constexpr bool kPrefetch = true;
#else
    constexpr bool kPrefetch = false;
#endif
    const int mirror = m.buffer_frames();
    const A2CodeExtent k6 = a2_code_extent_k6t();
    const A2CodeExtent k15 = a2_code_extent_k15t();
    const A2CodeExtent hk = a2_code_extent_head();

    auto& l0 = m.layers[0];
    const A2RingView v0{l0.ring.data(), l0.ring_size, l0.write_pos, mirror};
    std::uint64_t own_line = 0, k6_line = 0;
    for (int g = 0; g < n; g += 4) {
        std::memcpy(m.condition_buffer.data() + g, x + g, 4 * sizeof(float));
        // The position may run past the ring size within the block; it is masked once, after the
        // loop.
        a2c3_input_group(x + g, m.rechannel, &v0, l0.write_pos + g);
        if (!kPrefetch) {
            continue;
        }
        // Spreads the code prefetches over the input loop: 64 frames make 16 groups, hence 64
        // driver lines and 48 kernel lines, with indices past the end held at the last line.
        for (int i = 0; i < 4; ++i) {
            CodeLine(own, own_line++);
        }
        for (int i = 0; i < 3; ++i) {
            CodeLine(k6, k6_line++);
        }
        const int group = g / 4;
        // Even groups fetch the first layer's constants, odd ones its taps: group 5 takes the
        // taps' third line.
        const float* packed = (group % 2 == 0) ? l0.packed_constants : l0.packed_taps;
        __builtin_prefetch(reinterpret_cast<const char*>(packed) + 64 * (group / 2), 0, 3);
    }
    l0.write_pos = (l0.write_pos + n) & l0.ring_mask;

    for (int L = 0; L < kLayers; ++L) {
        auto& layer = m.layers[L];
        const int k = layer.kernel_size;
        const float* taps[15];
        for (int t = 0; t < k; ++t) {
            // Each pointer is masked once at its first frame; the following n - 1 frames may lie
            // in the mirror.
            taps[t] = layer.ring.data() +
                      3 * static_cast<std::ptrdiff_t>((layer.write_pos - n - (k - 1 - t) * layer.dilation) &
                                                      layer.ring_mask);
        }
        A2PrefetchPlan plan;
        if (kPrefetch) {
            BuildPlan(m, L, n, &plan);
        }
        // In the 23-layer table the first kernel of size 15 is layer 14, so its code is fetched
        // over the nine layers before it, 11 lines each, 99 in all.
        if (kPrefetch && uses_k15 && L >= 5 && L <= 13) {
            for (int i = 0; i < 11; ++i) {
                CodeLine(k15, 11 * (L - 5) + i);
            }
        }
        // The head kernel's code follows in the same way, 22 lines over the last two layers.
        if (kPrefetch && L >= kLayers - 2) {
            for (int i = 0; i < 11; ++i) {
                CodeLine(hk, 11 * (L - (kLayers - 2)) + i);
            }
        }
        const A2LayerKernel kernel = k == 15 ? a2c3_k15t : a2c3_k6t;
        if (L + 1 < kLayers) {
            auto& nx = m.layers[L + 1];
            const A2RingView view{nx.ring.data(), nx.ring_size, nx.write_pos, mirror};
            kernel(taps, layer.packed_constants, layer.packed_taps, m.condition_buffer.data(),
                   m.head_accumulator.data(), &view, nullptr, L == 0, kA2Slope, &plan, n);
            // Moved on only now, because both the plan and the view were built with the position
            // before the block.
            nx.write_pos = (nx.write_pos + n) & nx.ring_mask;
        } else {
            const A2RingView view{m.head_ring.data(), m.head_ring_size, m.head_write_pos, mirror};
            kernel(taps, layer.packed_constants, layer.packed_taps, m.condition_buffer.data(),
                   m.head_accumulator.data(), nullptr, &view, L == 0, kA2Slope, &plan, n);
            m.head_write_pos = (m.head_write_pos + n) & m.head_ring_mask;
        }
    }
    const A2HeadView hv{m.head_ring.data(), m.head_ring_size, m.head_ring_mask, &m.head_write_pos,
                        m.head_weights,     m.head_bias,      m.head_scale};
    // The second argument is the ring's length in frames with its mirror included.
    a2c3_head(&hv, mirror + m.head_ring_size, m.output_stage.data(), n);
    std::memcpy(out, m.output_stage.data(), sizeof(float) * n);
}

#endif // NAM_A2_VECTOR

} // namespace nam::wavenet::a2_detail
