/*
 * Writes blocks of three-float frames into power-of-two rings and repeats each ring's first frames
 * past its end, so a reader can take a linear run from a masked start. The block writers copy from
 * the model's residual or head_sum, refresh that mirror and advance the position, while the mirror
 * helpers repair rings after two or four frames were stored in place. set_ring_layout switches all
 * rings between interleaved and planar order. build_spread_plan only reads ring positions, and
 * lists what the stage after a given layer will read and write.
 */
#include "fxcore/nam/lite/lite_model.h"

#include <algorithm>
#include <cstring>

namespace nam_lite_fast {

namespace {

void CopyFrame(float* ring, std::int32_t to, std::int32_t from)
{
    std::memcpy(ring + 3 * static_cast<std::ptrdiff_t>(to), ring + 3 * static_cast<std::ptrdiff_t>(from),
                3 * sizeof(float));
}

// Frames stored linearly from q may run past size into the mirror; those are copied back to the
// start, and frames below mirror are copied up. With size 1024 and q 1022, four frames end at
// 1025, so 1024 and 1025 go to 0 and 1.
void RepairInterleaved(float* ring, std::int32_t size, std::int32_t mirror, std::int32_t q, int frames)
{
    for (std::int32_t p = q; p < q + frames; ++p) {
        if (p >= size) {
            CopyFrame(ring, p - size, p);
        } else if (p < mirror) {
            CopyFrame(ring, p + size, p);
        }
    }
}

const char* Line(const void* p)
{
    return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) & ~static_cast<std::uintptr_t>(63));
}

// Counts from the line holding begin up to end, which is exclusive. Bytes 60 to 68 give (68 + 63)
// / 64 = 2, as they straddle a boundary.
std::int32_t LinesBetween(const void* begin, const void* end)
{
    const char* a = Line(begin);
    const char* b = static_cast<const char*>(end);
    return static_cast<std::int32_t>((b - a + 63) / 64);
}

} // namespace

void write_ring_block(LiteModel* model, float* ring, std::int32_t size, std::int32_t* pos, const float* src, int n,
                      int mode)
{
    const std::int32_t p = *pos;
    const std::int32_t B = model->buffer_frames();
    // n must not exceed size, since the rest wraps only once. With size 1024, p 1000 and n 64, 24
    // frames go to the end and 40 to the start, and the position becomes 1064 & 1023 = 40.
    const int m = std::min(n, size - p);
    if (m > 0) {
        std::memcpy(ring + 3 * static_cast<std::ptrdiff_t>(p), src, sizeof(float) * 3 * m);
    }
    const bool wrapped = n > m;
    if (wrapped) {
        std::memcpy(ring, src + 3 * static_cast<std::ptrdiff_t>(m), sizeof(float) * 3 * (n - m));
    }
    // Mode 1 skips the copy when the write left the first B frames alone, that is, when it began
    // at or above B and did not wrap. Mode 0 always copies; any other value leaves the mirror as
    // it was.
    if (mode == 0 || (mode == 1 && (wrapped || p < B))) {
        std::memcpy(ring + 3 * static_cast<std::ptrdiff_t>(size), ring, sizeof(float) * 3 * B);
        model->mirror_copies += 1;
    }
    *pos = (p + n) & (size - 1);
}

// Must run before the layer's tap pass, which finds its block at write_pos - n.
void write_layer_ring(LiteModel* model, LiteLayer* layer, int n)
{
    write_ring_block(model, layer->ring.data(), layer->ring_length, &layer->write_pos, model->residual.data(), n, 1);
}

void write_head_ring(LiteModel* model, int n, int mode)
{
    write_ring_block(model, model->head_ring.data(), model->head_ring_length, &model->head_ring_pos,
                     model->head_sum.data(), n, mode);
}

void mirror2(float* ring, std::int32_t size, std::int32_t mirror, std::int32_t q)
{
    RepairInterleaved(ring, size, mirror, q, 2);
}

void mirror4(float* ring, std::int32_t size, std::int32_t mirror, std::int32_t q)
{
    RepairInterleaved(ring, size, mirror, q, 4);
}

void mirror2_planar(float* ring, std::int32_t stride, std::int32_t size, std::int32_t mirror, std::int32_t q)
{
    for (std::int32_t p = q; p < q + 2; ++p) {
        for (int c = 0; c < 3; ++c) {
            float* plane = ring + static_cast<std::ptrdiff_t>(c) * stride;
            if (p >= size) {
                plane[p - size] = plane[p];
            } else if (p < mirror) {
                plane[p + size] = plane[p];
            }
        }
    }
}

// Whole strides are converted, mirror frames included, so positions and mirrors stay valid.
// scratch must hold 3 * stride floats of the longest ring.
void set_ring_layout(LiteModel* model, bool planar)
{
    if (model->planar == planar) {
        return;
    }
    float* scratch = model->scratch.data();
    auto convert = [&](float* ring, std::int32_t stride) {
        const std::size_t floats = 3 * static_cast<std::size_t>(stride);
        std::memcpy(scratch, ring, sizeof(float) * floats);
        for (std::int32_t q = 0; q < stride; ++q) {
            for (int c = 0; c < 3; ++c) {
                if (planar) {
                    ring[static_cast<std::ptrdiff_t>(c) * stride + q] = scratch[3 * q + c];
                } else {
                    ring[3 * q + c] = scratch[static_cast<std::ptrdiff_t>(c) * stride + q];
                }
            }
        }
    };
    for (LiteLayer& L : model->layers) {
        convert(L.ring.data(), L.stride);
    }
    convert(model->head_ring.data(), model->head_stride);
    model->planar = planar;
}

void build_spread_plan(const LiteModel* model, int layer, int n, bool duplicated, SpreadPlan* plan)
{
    // Targets left at zero mean absent, which the head case and write positions at or above B rely
    // on.
    std::memset(plan, 0, sizeof *plan);
    const int steps = std::max(n / 8, 1);
    const std::int32_t B = model->buffer_frames();
    const int L = layer + 1;
    // The consumer of layer 22 is the head, read as 16 taps with dilation 1; the conditionals
    // below keep layers[23] from being touched.
    const bool head = L > kLiteLayers - 1;
    const std::int32_t K = head ? kLiteHeadTaps : model->layers[L].kernel_size;
    const std::int32_t d = head ? 1 : model->layers[L].dilation;
    const std::int32_t mask = head ? model->head_ring_mask : model->layers[L].ring_mask;
    const std::int32_t pos = head ? model->head_ring_pos : model->layers[L].write_pos;
    const float* ring = head ? model->head_ring.data() : model->layers[L].ring.data();

    auto emit = [&](std::int32_t cs, std::int32_t ce) {
        // Cuts a history run into pieces of at most n frames, 12 bytes each, and drops whatever
        // exceeds five ranges. n must be positive, being the loop's step.
        for (std::int32_t a = cs; a < ce && plan->count < 5; a += n) {
            const std::int32_t len = std::min<std::int32_t>(n, ce - a);
            if (len > 0) {
                plan->ranges[plan->count] = ring + 3 * static_cast<std::ptrdiff_t>(a);
                plan->range_bytes[plan->count] = 12 * len;
                plan->count += 1;
            }
        }
    };
    for_each_history_run(K, d, mask, pos, n, emit);

    if (head) {
        const float* first = model->head_weights;
        plan->weights_start = Line(first);
        plan->weight_lines = LinesBetween(first, first + 3 * kLiteHeadTaps);
        // Rounded up so that all lines are covered within the steps: 10 lines over 8 steps give 2
        // a step.
        plan->lines_per_step = (plan->weight_lines + steps - 1) / steps;
        return;
    }
    const LiteLayer& next = model->layers[L];
    if (!duplicated) {
        plan->weights_start = &next;
        plan->weight_lines = LinesBetween(&next, next.tap_weights + 12 * K);
    } else {
        plan->weights_start = Line(next.post_pairs);
        plan->weight_lines = LinesBetween(next.post_pairs, next.taps16 + 16 * K);
        plan->next_record = &next;
    }
    plan->lines_per_step = (plan->weight_lines + steps - 1) / steps;
    float* target;
    std::int32_t tsize, tpos;
    // The consumer's own output goes one stage further: into the head ring for the last layer,
    // else into the ring of the layer after it.
    if (L == kLiteLayers - 1) {
        target = const_cast<float*>(model->head_ring.data());
        tsize = model->head_ring_length;
        tpos = model->head_ring_pos;
    } else {
        const LiteLayer& after = model->layers[L + 1];
        target = const_cast<float*>(after.ring.data());
        tsize = after.ring_length;
        tpos = after.write_pos;
    }
    plan->store_target = target + 3 * static_cast<std::ptrdiff_t>(tpos);
    if (tpos < B) {
        plan->mirror_target = target + 3 * static_cast<std::ptrdiff_t>(tpos + tsize);
        // Only frames below B have a mirror copy. With B 64, tpos 48 and n 32, that is 16 frames
        // or 192 bytes.
        plan->mirror_bytes = 12 * (std::min(tpos + n, B) - tpos);
    }
    // Each plan names the next layer's store target, so layer 0's own output, written to layer 1's
    // ring, is named by no earlier plan.
    if (layer == 0) {
        const LiteLayer& one = model->layers[1];
        plan->own_target = const_cast<float*>(one.ring.data()) + 3 * static_cast<std::ptrdiff_t>(one.write_pos);
        plan->own_bytes = 12 * n;
    }
}

} // namespace nam_lite_fast
