// The layer kernels of methods 23 and 24, one code section each. Per lane:
// s = b; per tap, oldest first, p = x1 w1, p += x0 w0 (fused), s += p,
// s += x2 w2 (fused); z = s + cond m (fused); leaky activation; the skip sum;
// y = c + x, then the three fused 1x1 terms.
#include "fxcore/nam/lite/lite_arch.h"
#include "fxcore/nam/lite/lite_kernels.h"
#include "fxcore/nam/lite/lite_lanes4.h"
#include "fxcore/nam/lite/nam23.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nam_lite_fast {

// Every helper below is inlined into the kernel that uses it, so each
// kernel's code lies in its own section.
namespace {

// A prefetch target: its base, or the dummy line for every offset.
struct Target
{
    const char* base;
    bool dummy;
    const char* at(std::ptrdiff_t offset) const { return dummy ? base : base + offset; }
};

// A missing target becomes the dummy line, so the step loop can issue the same prefetches for
// every layer without testing pointers.
[[gnu::always_inline]] inline Target Aim(const void* p, bool present)
{
    return present && p != nullptr ? Target{static_cast<const char*>(p), false} : Target{spread_dummy_target(), true};
}

struct Targets
{
    Target streams[5];
    Target next_out, mirror, weights, own_out;
    std::ptrdiff_t mirror_limit, weight_limit;
};

[[gnu::always_inline]] inline Targets AimPlan(const m23::PrefetchPlan* plan)
{
    Targets t;
    // Streams beyond the count are aimed at the dummy, so the kernel can always address all five.
    const int count = std::clamp(plan->stream_count, 0, 5);
    for (int i = 0; i < 5; ++i) {
        t.streams[i] = Aim(i < count ? plan->streams[i] : nullptr, i < count);
    }
    t.next_out = Aim(plan->next_out, true);
    t.mirror = Aim(plan->next_out_mirror, plan->next_out_mirror_bytes > 0);
    t.weights = Aim(plan->weights, true);
    t.own_out = Aim(plan->own_out, true);
    // Start of the last 96-byte step inside the mirrored part. For 768 bytes this is 767 / 96 * 96
    // = 672, and later steps stay there instead of running past the part.
    t.mirror_limit = plan->next_out_mirror_bytes > 0 ? (plan->next_out_mirror_bytes - 1) / 96 * 96 : 0;
    // A step fetches two lines, so the last useful offset is two lines before the end: 4 lines
    // give 128. Fewer than two lines give 0.
    t.weight_limit = static_cast<std::ptrdiff_t>(std::max(plan->weight_lines - 2, 0)) * 64;
    return t;
}

[[gnu::always_inline]] inline void Load2(const Target& t, std::ptrdiff_t o)
{
    arch::prefetch_load_l1(t.at(o));
    arch::prefetch_load_l1(t.at(o + 64));
}

[[gnu::always_inline]] inline void Store2(const Target& t, std::ptrdiff_t o)
{
    arch::prefetch_store_l1(t.at(o));
    arch::prefetch_store_l1(t.at(o + 64));
}

using lanes4::Acc;
using lanes4::Bias;
using lanes4::Tap;

[[gnu::always_inline]] inline void StoreGroup(const m23::RingCursor* ring, std::int32_t M, std::int32_t p, const float* v)
{
    lanes4::StoreGroup(ring->data, ring->length, M, p, v, mirror4);
}

// K is a compile-time constant, so the tap count and the prefetch schedule are fixed per kernel.
// Each step makes 8 frames as two halves of 4 with separate accumulators, finishing the taps of
// both before the post stage.
template <int K>
[[gnu::always_inline]] inline void Layer(LiteModel* model, std::int32_t layer, std::int32_t frames,
                                         const m23::RingCursor* next_ring, const m23::RingCursor* head_ring,
                                         std::uint8_t first_layer, const m23::PrefetchPlan* plan)
{
    if (frames <= 0) {
        return;
    }
    const LiteLayer& L = model->layers[layer];
    const std::int32_t M = model->buffer_frames();
    const float* ring = L.ring.data();
    std::int32_t start[K];
    for (int k = 0; k < K; ++k) {
        // First ring frame read by tap k, with k = 0 the oldest. For K = 6, dilation 4, 64 frames,
        // write_pos 64 and mask 1023, start[0] is -20 & 1023 = 1004 and start[5] is 0. Only the
        // start is wrapped; reads beyond the ring length continue into the mirrored tail.
        start[k] = ((L.write_pos - frames) - (K - 1 - k) * L.dilation) & L.ring_mask;
    }
    const Targets tg = AimPlan(plan);
    float* skip = model->head_sum.data();
    const float* cond = model->cond.data();
    // Rounded up: 12 frames take 2 steps and produce 16 outputs, so cond, head_sum and the rings
    // must have room for whole steps.
    const std::int32_t steps = (frames + 7) / 8;
    for (std::int32_t s = 0; s < steps; ++s) {
        const std::ptrdiff_t o96 = 96 * static_cast<std::ptrdiff_t>(s);
        const std::ptrdiff_t om = std::min(o96, tg.mirror_limit);
        const std::ptrdiff_t ow = std::min(128 * static_cast<std::ptrdiff_t>(s), tg.weight_limit);
        // Both kernels prefetch the same nine targets per step, two lines each. They differ in
        // order: K=15 has more taps to spread them over and holds weights and mirror back until
        // the middle of tap 2. The hints do not affect the result.
        if (K == 6) {
            Load2(tg.weights, ow);
            // One step ahead, because the current step is about to write its own 96 bytes. The
            // plan sets this target for layer 0 only; elsewhere it is the dummy.
            Store2(tg.own_out, o96 + 96);
            Store2(tg.next_out, o96);
            Store2(tg.mirror, om);
            Load2(tg.streams[0], o96);
            Load2(tg.streams[1], o96);
        } else {
            Store2(tg.own_out, o96 + 96);
            Load2(tg.streams[1], o96);
            Store2(tg.next_out, o96);
            Load2(tg.streams[0], o96);
        }
        Acc acc[2] = {Bias(L.conv_bias), Bias(L.conv_bias)};
        for (int k = 0; k < K; ++k) {
            const float* W = L.tap_weights + 12 * k;
            for (int half = 0; half < 2; ++half) {
                if (K == 15 && k == 2 && half == 1) {
                    Load2(tg.weights, ow);
                    Store2(tg.mirror, om);
                }
                Tap(acc[half], ring + 3 * static_cast<std::ptrdiff_t>(start[k] + 8 * s + 4 * half), W);
            }
            if ((K == 6 && k == 1) || (K == 15 && k == 2)) {
                Load2(tg.streams[2], o96);
            } else if (k == 5) {
                Load2(tg.streams[4], o96);
                Load2(tg.streams[3], o96);
            }
        }
        for (int half = 0; half < 2; ++half) {
            const std::int32_t t4 = 8 * s + 4 * half;
            float h[12];
            float y[12];
            // Layer 0 passes no earlier skip sum, so head_sum needs no clearing between blocks:
            // its old content is simply overwritten. The residual input is the newest tap's frame,
            // start[K - 1] + t4, and is left out when no next layer needs y.
            lanes4::Post(acc[half], L.conv_bias, kLiteSlope, cond + t4, first_layer ? nullptr : skip + 3 * static_cast<std::ptrdiff_t>(t4),
                 next_ring != nullptr ? ring + 3 * static_cast<std::ptrdiff_t>(start[K - 1] + t4) : nullptr, h, y);
            // The last layer puts the finished skip sum straight into the head ring, and head_sum
            // keeps the sum up to the layer before.
            if (head_ring != nullptr) {
                StoreGroup(head_ring, M, head_ring->pos + t4, h);
            } else {
                std::memcpy(skip + 3 * static_cast<std::ptrdiff_t>(t4), h, 12 * sizeof(float));
            }
            if (next_ring != nullptr) {
                StoreGroup(next_ring, M, next_ring->pos + t4, y);
            }
        }
    }
}

} // namespace

__attribute__((section("nam23_k6"))) void nam23_k6(LiteModel* model, std::int32_t layer, std::int32_t frames,
                                                   const m23::RingCursor* next_ring, const m23::RingCursor* head_ring,
                                                   std::uint8_t first_layer, const m23::PrefetchPlan* plan)
{
    Layer<6>(model, layer, frames, next_ring, head_ring, first_layer, plan);
}

__attribute__((section("nam23_k15"))) void nam23_k15(LiteModel* model, std::int32_t layer, std::int32_t frames,
                                                     const m23::RingCursor* next_ring, const m23::RingCursor* head_ring,
                                                     std::uint8_t first_layer, const m23::PrefetchPlan* plan)
{
    Layer<15>(model, layer, frames, next_ring, head_ring, first_layer, plan);
}

} // namespace nam_lite_fast
