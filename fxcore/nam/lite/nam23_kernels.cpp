// The layer kernels of methods 23 and 24, one code section each. Per lane:
// s = b; per tap, oldest first, p = x1 w1, p += x0 w0 (fused), s += p,
// s += x2 w2 (fused); z = s + cond m (fused); leaky activation; the skip sum;
// y = c + x, then the three fused 1x1 terms.
#include "fxcore/nam/lite/lite_arch.h"
#include "fxcore/nam/lite/lite_kernels.h"
#include "fxcore/nam/lite/nam23.h"

#include <algorithm>
#include <cmath>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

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
    const int count = std::clamp(plan->stream_count, 0, 5);
    for (int i = 0; i < 5; ++i) {
        t.streams[i] = Aim(i < count ? plan->streams[i] : nullptr, i < count);
    }
    t.next_out = Aim(plan->next_out, true);
    t.mirror = Aim(plan->next_out_mirror, plan->next_out_mirror_bytes > 0);
    t.weights = Aim(plan->weights, true);
    t.own_out = Aim(plan->own_out, true);
    t.mirror_limit = plan->next_out_mirror_bytes > 0 ? (plan->next_out_mirror_bytes - 1) / 96 * 96 : 0;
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

// Stores the 4 frames of v (12 floats) at logical index p of a ring: once at
// w, again in the mirror (or at w once more), and repairs a group that ran
// past the ring's end.
[[gnu::always_inline]] inline void StoreGroup(const m23::RingCursor* ring, std::int32_t M, std::int32_t p, const float* v)
{
    const std::int32_t N = ring->length;
    const std::int32_t w = p < N ? p : p - N;
    std::copy_n(v, 12, ring->data + 3 * static_cast<std::ptrdiff_t>(w));
    const std::int32_t again = w < M ? w + N : w;
    std::copy_n(v, 12, ring->data + 3 * static_cast<std::ptrdiff_t>(again));
    if (p < N && N <= p + 3) {
        mirror4(ring->data, N, M, p);
    }
}

// The sums of 4 frames, one vector (or four lanes) per output channel.
#if defined(__aarch64__)
struct Acc
{
    float32x4_t v[3];
};

[[gnu::always_inline]] inline Acc Bias(const LiteLayer& L)
{
    return Acc{{vdupq_n_f32(L.conv_bias[0]), vdupq_n_f32(L.conv_bias[1]), vdupq_n_f32(L.conv_bias[2])}};
}

// One tap over 4 interleaved frames at x.
[[gnu::always_inline]] inline void Tap(Acc& acc, const float* x, const float* W)
{
    const float32x4x3_t c = vld3q_f32(x);
    for (int o = 0; o < 3; ++o) {
        float32x4_t p = vmulq_n_f32(c.val[1], W[3 + o]);
        p = vfmaq_n_f32(p, c.val[0], W[o]);
        const float32x4_t t = vaddq_f32(acc.v[o], p);
        acc.v[o] = vfmaq_n_f32(t, c.val[2], W[6 + o]);
    }
}

// Mixin, activation, skip sums into h and (with x, the residual frames)
// the layer's output into y, both interleaved.
[[gnu::always_inline]] inline void Post(const Acc& acc, const LiteLayer& L, const float* cond, const float* skip, const float* x, float* h,
          float* y)
{
    const float32x4_t c = vld1q_f32(cond);
    float32x4x3_t a;
    float32x4x3_t sum;
    const float32x4x3_t old = skip != nullptr ? vld3q_f32(skip) : float32x4x3_t{};
    for (int o = 0; o < 3; ++o) {
        const float32x4_t z = vfmaq_n_f32(acc.v[o], c, L.mixin[o]);
        a.val[o] = vbslq_f32(vcgeq_f32(z, vdupq_n_f32(0.0f)), z, vmulq_n_f32(z, kLiteSlope));
        sum.val[o] = skip != nullptr ? vaddq_f32(a.val[o], old.val[o]) : a.val[o];
    }
    vst3q_f32(h, sum);
    if (x != nullptr) {
        const float32x4x3_t r = vld3q_f32(x);
        float32x4x3_t out;
        for (int o = 0; o < 3; ++o) {
            float32x4_t v = vaddq_f32(vdupq_n_f32(L.b1x1[o]), r.val[o]);
            v = vfmaq_n_f32(v, a.val[0], L.w1x1[o]);
            v = vfmaq_n_f32(v, a.val[1], L.w1x1[4 + o]);
            out.val[o] = vfmaq_n_f32(v, a.val[2], L.w1x1[8 + o]);
        }
        vst3q_f32(y, out);
    }
}
#else
struct Acc
{
    float v[4][3];
};

[[gnu::always_inline]] inline Acc Bias(const LiteLayer& L)
{
    Acc a;
    for (auto& f : a.v) {
        std::copy_n(L.conv_bias, 3, f);
    }
    return a;
}

[[gnu::always_inline]] inline void Tap(Acc& acc, const float* x, const float* W)
{
    for (int f = 0; f < 4; ++f, x += 3) {
        for (int o = 0; o < 3; ++o) {
            float p = x[1] * W[3 + o];
            p = std::fma(x[0], W[o], p);
            const float t = acc.v[f][o] + p;
            acc.v[f][o] = std::fma(x[2], W[6 + o], t);
        }
    }
}

[[gnu::always_inline]] inline void Post(const Acc& acc, const LiteLayer& L, const float* cond, const float* skip, const float* x, float* h,
          float* y)
{
    for (int f = 0; f < 4; ++f) {
        float a[3];
        for (int o = 0; o < 3; ++o) {
            const float z = std::fma(cond[f], L.mixin[o], acc.v[f][o]);
            a[o] = z >= 0.0f ? z : z * kLiteSlope;
            h[3 * f + o] = skip != nullptr ? a[o] + skip[3 * f + o] : a[o];
        }
        if (x != nullptr) {
            for (int o = 0; o < 3; ++o) {
                float v = L.b1x1[o] + x[3 * f + o];
                v = std::fma(a[0], L.w1x1[o], v);
                v = std::fma(a[1], L.w1x1[4 + o], v);
                y[3 * f + o] = std::fma(a[2], L.w1x1[8 + o], v);
            }
        }
    }
}
#endif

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
        start[k] = ((L.write_pos - frames) - (K - 1 - k) * L.dilation) & L.ring_mask;
    }
    const Targets tg = AimPlan(plan);
    float* skip = model->head_sum.data();
    const float* cond = model->cond.data();
    const std::int32_t steps = (frames + 7) / 8;
    for (std::int32_t s = 0; s < steps; ++s) {
        const std::ptrdiff_t o96 = 96 * static_cast<std::ptrdiff_t>(s);
        const std::ptrdiff_t om = std::min(o96, tg.mirror_limit);
        const std::ptrdiff_t ow = std::min(128 * static_cast<std::ptrdiff_t>(s), tg.weight_limit);
        if (K == 6) {
            Load2(tg.weights, ow);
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
        Acc acc[2] = {Bias(L), Bias(L)};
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
            Post(acc[half], L, cond + t4, first_layer ? nullptr : skip + 3 * static_cast<std::ptrdiff_t>(t4),
                 next_ring != nullptr ? ring + 3 * static_cast<std::ptrdiff_t>(start[K - 1] + t4) : nullptr, h, y);
            if (head_ring != nullptr) {
                StoreGroup(head_ring, M, head_ring->pos + t4, h);
            } else {
                std::copy_n(h, 12, skip + 3 * static_cast<std::ptrdiff_t>(t4));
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
