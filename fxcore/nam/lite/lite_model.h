#pragma once
// The Lite model: the fixed-shape three-channel A2 WaveNet with its rings laid
// out for the kernels, the records the block code hands to kernels, the ring
// routines and the tap-pass kernels. Only the Lite sources and their tests
// include this; everything else builds a model through lite_fast.h.
//
// Numeric contract: every path computes each frame with the same operations
// in the same order (the sources build with -ffp-contract=off), so all kernel
// methods give the same samples as the A2 fast model's portable path.
#include "fxcore/nam/model/dsp.h"
#include "fxcore/nam/lite/lite_shape.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace nam_lite_fast {

struct NamProfBlock;

constexpr float kLiteSlope = 0.01f;

struct alignas(64) LiteLayer
{
    // Line 0: geometry and the ring handle.
    std::int32_t kernel_size = 0;
    std::int32_t dilation = 0;
    std::int32_t history = 0;     // (K - 1) * d
    std::int32_t ring_length = 0; // N, a power of two
    std::int32_t ring_mask = 0;
    std::int32_t write_pos = 0;
    std::int32_t stride = 0;      // frames per channel: B + N + 8
    std::vector<float> ring;      // 3 * stride floats
    // Line 1: the packed post block (b, m, U[0], U[1], U[2], c; each 3 + a 0),
    // then the packed taps (tap k: W[k][0][0..2], W[k][1][0..2], W[k][2][0..2], 0, 0, 0).
    alignas(64) float conv_bias[4] = {};
    float mixin[4] = {};
    float w1x1[12] = {}; // row i: U[i][0..2], 0
    float b1x1[4] = {};
    float tap_weights[kLiteMaxTaps * 12] = {};
    // Duplicated post block: b, m, c, then U[0..2][o] for o = 0, 1, 2; each twice.
    alignas(64) float post_pairs[36] = {};
    // Duplicated taps: W[k][1][0..2], 0, then W[k][0][0..2] and W[k][2][0..2], each twice.
    alignas(64) float taps16[kLiteMaxTaps * 16] = {};
    // Raw parameters: W[k][i][o] at 9k + 3i + o; U[i][o] at 3i + o.
    alignas(64) std::vector<float> raw_taps;
    float raw_bias[3] = {};
    float raw_mixin[3] = {};
    float raw_w1x1[9] = {};
    float raw_b1x1[3] = {};
};

struct LayerBenchResult
{
    std::uint64_t first = 0;
    std::uint64_t min = 0;
    std::uint64_t sum = 0;
    std::int32_t count = 0;
};

class alignas(64) LiteModel final : public nam::DSP
{
public:
    LiteModel(std::vector<float> stream, double expected_sample_rate);
    ~LiteModel() override;

    void process(float** input, float** output, int num_frames) override;
    int prewarm_samples() override;
    void set_max_buffer_size(int max_buffer_size) override;

    // Reads the weight stream; throws on a wrong count (values read so far stay).
    void unpack_weights(const std::vector<float>& stream);

    int buffer_frames() const { return max_buffer_size; }

    // One block of methods 5 to 22 (any other method runs as 5); frames a
    // multiple of 8 up to B, mirrors valid and the rings in the method's layout.
    void run_block(const float* in, float* out, int frames, std::uint32_t method, NamProfBlock* prof);
    // Copies every ring's first B frames into its mirror once after methods 3 and 4.
    void rebuild_mirrors();

    LiteLayer layers[kLiteLayers];
    // Head block: rechannel and the head taps share the block's first line.
    alignas(64) float rechannel[3] = {};
    float head_weights[kLiteHeadTaps * 3] = {}; // tap t, channel c at 3t + c
    float head_pairs[kLiteHeadTaps * 6] = {};   // each head tap weight twice
    float head_bias = 0.0f;
    float head_scale = 1.0f;
    std::vector<float> head_ring;
    std::int32_t head_ring_length = 0;
    std::int32_t head_ring_mask = 0;
    std::int32_t head_ring_pos = 0;
    std::int32_t head_stride = 0;
    // Block buffers.
    std::vector<float> residual; // 3 per frame
    std::vector<float> conv_acc; // 3 per frame
    std::vector<float> head_sum; // 3 * B
    std::vector<float> cond;     // 1 per frame
    std::vector<float> head_out; // 1 per frame
    std::vector<float> scratch;  // as large as the largest ring
    std::uint32_t prewarm_count = 0;
    std::uint32_t mirror_copies = 0;
    bool mirrors_valid = true;
    bool planar = false;
    // Layer benchmark.
    std::int32_t bench_layer_index = -1;
    std::int32_t bench_repeats = 0;
    LayerBenchResult bench_result;
    std::vector<float> weights;

private:
    void process_generic(std::uint32_t method, const float* in, float* out, int n, NamProfBlock* block);
    void split_read_layer(int l, std::int32_t p, int n, NamProfBlock* block);
    void head_groups(std::uint32_t method, int frames, std::int32_t q);
};

static_assert(sizeof(std::vector<float>) + 7 * sizeof(std::int32_t) <= 64, "geometry and ring handle in line 0");
static_assert(offsetof(LiteLayer, conv_bias) == 64, "packed post block at byte 64");
static_assert(offsetof(LiteLayer, tap_weights) == 64 + 24 * sizeof(float), "packed taps behind the post block");
static_assert(offsetof(LiteLayer, post_pairs) % 64 == 0 && offsetof(LiteLayer, taps16) % 64 == 0 &&
                  offsetof(LiteLayer, raw_taps) % 64 == 0,
              "duplicated blocks and raw taps on line boundaries");
static_assert(sizeof(LiteLayer) % 64 == 0);

// ---- records handed to kernels ----

struct RingTarget
{
    float* base;
    std::int32_t size;
    std::int32_t pos;
    std::int32_t mirror;
    std::int32_t stride;
};

struct NextLayerPrefetch
{
    std::int32_t count;
    const float* windows[16];
    float* store_target;
};

struct SpreadPlan
{
    std::int32_t count;
    const float* ranges[5];
    std::int32_t range_bytes[5];
    float* store_target;
    float* mirror_target;
    std::int32_t mirror_bytes;
    const void* weights_start;
    std::int32_t weight_lines;
    std::int32_t lines_per_step;
    const LiteLayer* next_record;
    float* own_target;
    std::int32_t own_bytes;
};

// ---- ring routines ----

// The windows of earlier frames that taps 0 to K - 2 of a ring's reader take
// in a block of n frames (tap k from (p - (K - 1 - k) * d) & mask, min(lag, n)
// frames), merged into runs: emit(start, end) once per run, in order. A run
// may pass the ring's end (the mirror holds it).
template <class Emit>
void for_each_history_run(int K, int d, std::int32_t mask, std::int32_t p, int n, Emit&& emit)
{
    bool open = false;
    std::int32_t cs = 0, ce = 0;
    for (int k = 0; k <= K - 2; ++k) {
        const std::int32_t lag = (K - 1 - k) * d;
        const std::int32_t s = (p - lag) & mask;
        const std::int32_t e = s + (lag < n ? lag : n);
        if (open && s >= cs && s <= ce) {
            ce = ce > e ? ce : e;
        } else {
            if (open) {
                emit(cs, ce);
            }
            cs = s;
            ce = e;
            open = true;
        }
    }
    if (open) {
        emit(cs, ce);
    }
}

// Copies n frames of src into a ring at *pos with mirror mode 0 (refresh
// always), 1 (when the copy wrapped or began below B) or 2 (never); counts
// refreshes in mirror_copies and advances *pos. Interleaved layout.
void write_ring_block(LiteModel* model, float* ring, std::int32_t size, std::int32_t* pos, const float* src, int n,
                      int mode);
void write_layer_ring(LiteModel* model, LiteLayer* layer, int n);
void write_head_ring(LiteModel* model, int n, int mode);
void mirror2(float* ring, std::int32_t size, std::int32_t mirror, std::int32_t q);
void mirror4(float* ring, std::int32_t size, std::int32_t mirror, std::int32_t q);
void mirror2_planar(float* ring, std::int32_t stride, std::int32_t size, std::int32_t mirror, std::int32_t q);
void set_ring_layout(LiteModel* model, bool planar);
void build_spread_plan(const LiteModel* model, int layer, int n, bool duplicated, SpreadPlan* plan);

// ---- tap-pass kernels and the scalar head ----

void lite_tap_pass_k6(LiteModel* model, int layer, const float* cond, int n, NamProfBlock* timing);
void lite_tap_pass_k15(LiteModel* model, int layer, const float* cond, int n, NamProfBlock* timing);
void lite_head_scalar(LiteModel* model, float* out, int n, int first);

namespace testing {
// The frame-by-frame form of the tap-pass kernels (the vector form must equal it).
void tap_pass_portable(LiteModel* model, int layer, const float* cond, int n, NamProfBlock* timing);
// A model of the fixed shape from a weight stream (the benchmark's construction).
std::unique_ptr<nam::DSP> make_model(std::vector<float> stream, double expected_sample_rate);
// Read-only view of the model behind a nam::DSP, or null for another model.
const LiteModel* probe(const nam::DSP* model);
// The same for tests that damage a model on purpose.
LiteModel* model_of(nam::DSP* model);
} // namespace testing

} // namespace nam_lite_fast
