// Fused layer kernels on interleaved rings: all taps of 8 frames (two groups
// of 4) summed at once, then mixin, LeakyReLU, skip sum and 1x1 straight into
// the next ring with the mirror rule. The members differ only in their hints.
// The operation order per frame is the tap-pass kernels' (lite_tap_run.h).
#include "fxcore/nam/lite/lite_arch.h"
#include "fxcore/nam/lite/lite_kernels.h"
#include "fxcore/nam/lite/lite_layer_body.h"
#include "fxcore/nam/lite/lite_tap_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace nam_lite_fast {

namespace {

// Chosen at compile time, so a kernel holds only its own hint code. Plan uses the plan pointer,
// NextL1 and NextL2 use next, and the Spread values use spread; the pointers a kernel does not use
// may be null.
enum class Hints { None, Ahead, NextL1, NextL2, Plan, SpreadBounded, SpreadBranchFree };

// Stores a group of 4 frames at unwrapped position u of a ring target: at w,
// then again at w + N' below B (else at w once more), and repairs a group
// that straddles the ring's end.
inline void StoreGroup(const RingTarget& t, std::int32_t u, const float* frames)
{
    // The caller passes pos + t unwrapped, and one subtraction brings it back while u is below
    // twice the size. With size 64 and mirror 16, u = 66 gives w = 2, and the group lands at 2 and
    // again at 66.
    const std::int32_t w = u >= t.size ? u - t.size : u;
    std::memcpy(t.base + 3 * static_cast<std::ptrdiff_t>(w), frames, 12 * sizeof(float));
    // The condition picks only an address, so two stores are made either way. second can reach
    // size + mirror - 1, and four frames from there need storage for size + mirror + 3 frames.
    const std::int32_t second = w < t.mirror ? w + t.size : w;
    std::memcpy(t.base + 3 * static_cast<std::ptrdiff_t>(second), frames, 12 * sizeof(float));
    // True only for the last three start positions. With size 64, u = 61 writes frames 61 to 64,
    // and frame 64 belongs at position 0, which neither store reached; u = 60 ends at 63 and needs
    // no repair.
    if (u < t.size && t.size <= u + 3) {
        mirror4(t.base, t.size, t.mirror, u);
    }
}

template <Hints H>
inline void IterationHints(const float* const* taps, int K, int i, const RingTarget* out,
                           const NextLayerPrefetch* next, PrefetchPlan* plan, const SpreadPlan* spread)
{
    if constexpr (H == Hints::Plan) {
        body::PlanStep(plan);
    } else if constexpr (H == Hints::Ahead) {
        for (int k = 0; k < K; ++k) {
            // 24 floats are one step of 8 frames with 3 channels. The 384 is in bytes, added after
            // the cast: 32 frames of 12 bytes, four steps ahead of the current read.
            arch::prefetch_load_l1(reinterpret_cast<const char*>(taps[k] + 24 * i) + 384);
        }
        if (out) {
            // The same 32-frame lead, counted in bytes throughout: 12 per frame and 96 per step.
            arch::prefetch_store_l1(reinterpret_cast<const char*>(out->base) + 12 * (out->pos + 32) + 96 * i);
        }
    } else if constexpr (H == Hints::NextL1 || H == Hints::NextL2) {
        body::NextRecordHints(next, i, H == Hints::NextL1 ? 1 : 2);
    } else if constexpr (H == Hints::SpreadBounded) {
        body::SpreadBounded(spread, i);
    } else if constexpr (H == Hints::SpreadBranchFree) {
        body::SpreadBranchFree(spread, i);
    }
}

// Convolution and post stage of 4 frames from frame t on: z into act, the
// next layer's input into y.
inline void Group(const LiteLayer& L, int K, const float* const* taps, int t, const float* cond, float* act, float* y)
{
    for (int f = 0; f < 4; ++f) {
        float s[3];
        for (int k = 0; k < K; ++k) {
            const float* x = taps[k] + 3 * (t + f);
            // Each tap takes 12 floats, of which nine are read: three outputs for input channel 0,
            // then three for channel 1, then three for channel 2.
            const float* w = L.tap_weights + 12 * k;
            for (int o = 0; o < 3; ++o) {
                // Only the channel 1 product is rounded by itself. Channel 0 is fused onto it, the
                // running sum (the bias at the first tap) is added, and channel 2 is fused last.
                // Regrouping would change the rounding and break equality with GroupVector.
                const float pair = std::fma(w[o], x[0], w[3 + o] * x[1]);
                s[o] = std::fma(w[6 + o], x[2], pair + (k == 0 ? L.conv_bias[o] : s[o]));
            }
        }
        // The last tap is the current frame, which the 1x1 below adds back as the residual.
        const float* x = taps[K - 1] + 3 * (t + f);
        for (int o = 0; o < 3; ++o) {
            act[3 * f + o] = LiteLeaky(std::fma(L.mixin[o], cond[t + f], s[o]));
        }
        for (int o = 0; o < 3; ++o) {
            const float* a = act + 3 * f;
            // The 1x1 columns sit 4 floats apart, not 3 as in a tap: output 1 takes weights 1, 5
            // and 9. The sum starts from bias plus residual and then takes activations 0, 1 and 2,
            // in that order.
            y[3 * f + o] = std::fma(L.w1x1[8 + o], a[2],
                                    std::fma(L.w1x1[4 + o], a[1], std::fma(L.w1x1[o], a[0], L.b1x1[o] + x[o])));
        }
    }
}

#if defined(__aarch64__)
// The same 4 frames with 4-lane vectors: de-interleaving loads per tap, the
// skip sum and output stored interleaved, both stores of a ring group made.
inline void GroupVector(const LiteLayer& L, int K, const float* const* taps, int t, const float* cond, float* hs,
                        bool first, const RingTarget* out, const RingTarget* head, float* linear)
{
    float32x4_t s[3];
    for (int k = 0; k < K; ++k) {
        // Gives one vector per channel with a frame in each lane, so the loop over o does the work
        // of Group's four passes over f.
        const float32x4x3_t r = vld3q_f32(taps[k] + 3 * t);
        const float* w = L.tap_weights + 12 * k;
        for (int o = 0; o < 3; ++o) {
            const float32x4_t pair = vfmaq_n_f32(vmulq_n_f32(r.val[1], w[3 + o]), r.val[0], w[o]);
            const float32x4_t base = k == 0 ? vdupq_n_f32(L.conv_bias[o]) : s[o];
            s[o] = vfmaq_n_f32(vaddq_f32(pair, base), r.val[2], w[6 + o]);
        }
    }
    const float32x4_t u = vld1q_f32(cond + t);
    const float32x4_t zero = vdupq_n_f32(0.0f);
    float32x4x3_t a;
    for (int o = 0; o < 3; ++o) {
        const float32x4_t z = vfmaq_n_f32(s[o], u, L.mixin[o]);
        // The compare is false for NaN and for either zero, so those lanes keep z unscaled.
        a.val[o] = vbslq_f32(vcltq_f32(z, zero), vmulq_n_f32(z, kLiteSlope), z);
    }
    float32x4x3_t skip = a;
    // The first layer does not read head_sum, so whatever an earlier block left there needs no
    // clearing.
    if (!first) {
        const float32x4x3_t prev = vld3q_f32(hs + 3 * t);
        for (int o = 0; o < 3; ++o) {
            skip.val[o] = vaddq_f32(prev.val[o], a.val[o]);
        }
    }
    // out wins when both are given. Without it the skip sum itself goes to the head ring, and
    // neither head_sum nor the 1x1 is touched.
    const RingTarget* target = out ? out : head;
    float32x4x3_t stored = skip;
    if (out) {
        vst3q_f32(hs + 3 * t, skip);
        const float32x4x3_t x = vld3q_f32(taps[K - 1] + 3 * t);
        for (int o = 0; o < 3; ++o) {
            float32x4_t y = vaddq_f32(vdupq_n_f32(L.b1x1[o]), x.val[o]);
            y = vfmaq_n_f32(y, a.val[0], L.w1x1[o]);
            y = vfmaq_n_f32(y, a.val[1], L.w1x1[4 + o]);
            stored.val[o] = vfmaq_n_f32(y, a.val[2], L.w1x1[8 + o]);
        }
        // linear is indexed from the start of the block, so it holds the output without wraps.
        if (linear) {
            vst3q_f32(linear + 3 * t, stored);
        }
    }
    if (!target) {
        return;
    }
    const std::int32_t u0 = target->pos + t;
    // Same wrap, double store and repair as StoreGroup; the two have to change together.
    const std::int32_t w0 = u0 >= target->size ? u0 - target->size : u0;
    vst3q_f32(target->base + 3 * static_cast<std::ptrdiff_t>(w0), stored);
    vst3q_f32(target->base + 3 * static_cast<std::ptrdiff_t>(w0 < target->mirror ? w0 + target->size : w0), stored);
    if (u0 < target->size && target->size <= u0 + 3) {
        mirror4(target->base, target->size, target->mirror, u0);
    }
}
#endif

// Runs layer l over one block whose input is already in its ring. It moves neither write_pos nor
// the target's pos, which is left to the caller. Running it again with out set and first false
// adds the activations to head_sum a second time.
template <int K, Hints H, bool kVector = true>
void Fused(LiteModel* m, int l, int frames, const RingTarget* out, const RingTarget* head, bool first,
           float* linear, const NextLayerPrefetch* next, PrefetchPlan* plan = nullptr,
           const SpreadPlan* spread = nullptr)
{
    if (frames <= 0) {
        return;
    }
    const LiteLayer& L = m->layers[l];
    // write_pos is already past the block, so this is its first frame; it may be negative until
    // masked below.
    const std::int32_t p0 = L.write_pos - frames;
    const float* taps[K];
    for (int k = 0; k < K; ++k) {
        // Tap 0 is the oldest. With mask 63, p0 = -8, K = 6 and dilation 4, it starts at -28 & 63
        // = 36 and the last tap at 56. From there the reads run on without wrapping, so the mirror
        // past the ring's end must hold up to frames - 1 frames.
        taps[k] = L.ring.data() + 3 * static_cast<std::ptrdiff_t>((p0 - (K - 1 - k) * L.dilation) & L.ring_mask);
    }
    float* hs = m->head_sum.data();
    const float* cond = m->cond.data();
    for (int i = 0; i < frames / 8; ++i) {
        IterationHints<H>(taps, K, i, out, next, plan, spread);
        for (int g = 0; g < 2; ++g) {
            const int t = 8 * i + 4 * g;
#if defined(__aarch64__)
            if (kVector && !testing::portable_families()) {
                GroupVector(L, K, taps, t, cond, hs, first, out, head, linear);
                continue;
            }
#endif
            float act[12], y[12], skip[12];
            Group(L, K, taps, t, cond, act, y);
            for (int j = 0; j < 12; ++j) {
                // Group leaves the skip sum to its caller, unlike GroupVector.
                skip[j] = first ? act[j] : hs[3 * t + j] + act[j];
            }
            if (out) {
                std::memcpy(hs + 3 * t, skip, sizeof skip);
                StoreGroup(*out, out->pos + t, y);
                if (linear) {
                    std::memcpy(linear + 3 * t, y, sizeof y);
                }
            } else if (head) {
                // y is computed here too but not used, since no layer follows.
                StoreGroup(*head, head->pos + t, skip);
            }
        }
    }
}

} // namespace

namespace testing {
void fused_portable(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                    float* copy)
{
    // K sets both the tap count and the weights read, so it has to match the layer; any size other
    // than 15 runs as 6 taps.
    if (m->layers[l].kernel_size == 15) {
        Fused<15, Hints::None, false>(m, l, n, out, head, first, copy, nullptr);
    } else {
        Fused<6, Hints::None, false>(m, l, n, out, head, first, copy, nullptr);
    }
}
} // namespace testing

// The exported members do not check kernel_size, so the caller must pair each with a layer of its
// tap count. copy may be null.
void lite_fused_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first, float* copy)
{
    Fused<6, Hints::None>(m, l, n, out, head, first, copy, nullptr);
}
void lite_fused_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first, float* copy)
{
    Fused<15, Hints::None>(m, l, n, out, head, first, copy, nullptr);
}
void lite_fused_pf_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                      float* copy)
{
    Fused<6, Hints::Ahead>(m, l, n, out, head, first, copy, nullptr);
}
void lite_fused_pf_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                       float* copy)
{
    Fused<15, Hints::Ahead>(m, l, n, out, head, first, copy, nullptr);
}
void lite_fused_next_l1_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                           float* copy, const NextLayerPrefetch* next)
{
    Fused<6, Hints::NextL1>(m, l, n, out, head, first, copy, next);
}
void lite_fused_next_l1_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                            float* copy, const NextLayerPrefetch* next)
{
    Fused<15, Hints::NextL1>(m, l, n, out, head, first, copy, next);
}
void lite_fused_next_l2_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                           float* copy, const NextLayerPrefetch* next)
{
    Fused<6, Hints::NextL2>(m, l, n, out, head, first, copy, next);
}
void lite_fused_next_l2_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                            float* copy, const NextLayerPrefetch* next)
{
    Fused<15, Hints::NextL2>(m, l, n, out, head, first, copy, next);
}

// The plan is passed as a modifiable pointer because it carries its own cursor.
void lite_fused_plan_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                        float* copy, PrefetchPlan* plan)
{
    Fused<6, Hints::Plan>(m, l, n, out, head, first, copy, nullptr, plan);
}
void lite_fused_plan_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                         float* copy, PrefetchPlan* plan)
{
    Fused<15, Hints::Plan>(m, l, n, out, head, first, copy, nullptr, plan);
}

// Spread-prefetch members: the fused computation with the next stage's
// working set hinted one iteration's share at a time.
void lite_spread_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first, float* copy,
                    const SpreadPlan* sp)
{
    Fused<6, Hints::SpreadBounded>(m, l, n, out, head, first, copy, nullptr, nullptr, sp);
}
void lite_spread_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first, float* copy,
                     const SpreadPlan* sp)
{
    Fused<15, Hints::SpreadBounded>(m, l, n, out, head, first, copy, nullptr, nullptr, sp);
}
// Gives the same output as lite_spread_k6; only the routine that issues the hints differs.
void lite_spread_bf_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                       float* copy, const SpreadPlan* sp)
{
    Fused<6, Hints::SpreadBranchFree>(m, l, n, out, head, first, copy, nullptr, nullptr, sp);
}
void lite_spread_bf_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                        float* copy, const SpreadPlan* sp)
{
    Fused<15, Hints::SpreadBranchFree>(m, l, n, out, head, first, copy, nullptr, nullptr, sp);
}

} // namespace nam_lite_fast
