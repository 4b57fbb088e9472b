/*
 * Runs one network layer over a block, 8 frames at a time, with two-lane vectors. For each
 * iteration Layer loads every tap's frames as four pairs, adds the weighted channels into per-pair
 * accumulators, then applies the cond mixin, the leaky activation, the skip sum and the 1x1 stage.
 * The result goes through StoreVectors into the output ring, or the skip sum goes into the head
 * ring. Template parameters pick the load form and weight layout, while the Form value picks ring
 * layout, sum layout and store rule. The block's input must already be in the layer's ring,
 * because the taps start behind write_pos.
 */
#pragma once
// The aarch64 Advanced SIMD body of the two-lane families: every vector holds
// one channel of two consecutive frames, twelve accumulators (3 channels x 4
// pairs) per 8-frame iteration, all taps summed before the post stage. The
// operations and their order are the portable body's (lite_layer_body.h).
#if defined(__aarch64__)
#include "fxcore/nam/lite/lite_layer_body.h"

#include <arm_neon.h>

namespace nam_lite_fast {
namespace lanes2 {

enum class Load {
    Pairs,  // 2-frame de-interleaving loads (ld3 .2s)
    Split,  // 4-frame loads (ld3 .4s) split into halves
    Planar, // 8 bytes per plane (ldr d)
};
enum class Weights {
    Packed,     // weights from one lane of the packed vectors
    Duplicated, // the duplicated copy: weight pairs as whole vectors
};

// c[ch] holds channel ch at frames t and t + 1, so four of these cover one iteration.
struct Frames2
{
    float32x2_t c[3];
};

// Reads frames at to at + 7 with no wrap check, so the mirrored tail has to cover a read that
// passes the ring's end. Only the planar form uses stride; the interleaved forms step 3 floats a
// frame, so pair q = 3 starts at float 3 * (at + 6).
template <Load kLoad>
inline void LoadIteration(const float* ring, std::int32_t stride, std::int32_t at, Frames2* x)
{
    if constexpr (kLoad == Load::Pairs) {
        for (int q = 0; q < 4; ++q) {
            const float32x2x3_t v = vld3_f32(ring + 3 * static_cast<std::ptrdiff_t>(at + 2 * q));
            x[q] = Frames2{{v.val[0], v.val[1], v.val[2]}};
        }
    } else if constexpr (kLoad == Load::Split) {
        for (int g = 0; g < 2; ++g) {
            const float32x4x3_t v = vld3q_f32(ring + 3 * static_cast<std::ptrdiff_t>(at + 4 * g));
            // With g = 1 the load covers frames at + 4 to at + 7: the low halves become pair 2,
            // the high halves pair 3.
            x[2 * g] = Frames2{{vget_low_f32(v.val[0]), vget_low_f32(v.val[1]), vget_low_f32(v.val[2])}};
            x[2 * g + 1] = Frames2{{vget_high_f32(v.val[0]), vget_high_f32(v.val[1]), vget_high_f32(v.val[2])}};
        }
    } else {
        for (int q = 0; q < 4; ++q) {
            for (int c = 0; c < 3; ++c) {
                x[q].c[c] = vld1_f32(ring + static_cast<std::ptrdiff_t>(c) * stride + at + 2 * q);
            }
        }
    }
}

// x times lane o of w (the channel-1 weights of a tap).
inline float32x2_t MulLane(float32x2_t x, float32x4_t w, int o)
{
    // The intrinsic takes its lane as a compile-time constant, hence one case per lane; callers
    // pass 0 to 2.
    switch (o) {
    case 0:
        return vmul_laneq_f32(x, w, 0);
    case 1:
        return vmul_laneq_f32(x, w, 1);
    default:
        return vmul_laneq_f32(x, w, 2);
    }
}

// Stores an iteration's four pairs (v[pair][channel]) by the form's rule:
// pairs with ld3/st3 .2s or ldr/str d per plane, groups of 4 joined into
// 4-lane vectors for st3 .4s.
inline void StoreVectors(const RingTarget& t, const body::Form& form, int i, const float32x2_t (*v)[3])
{
    body::StoreIterationWith(t, form.store, i, [&](std::int32_t w, int f, int n) {
        // Only the Group4 rule asks for 4 frames, and this branch writes interleaved whatever
        // planar_rings says, so Group4 belongs with interleaved rings.
        if (n == 4) {
            const int q = f / 2;
            const float32x4x3_t g{{vcombine_f32(v[q][0], v[q + 1][0]), vcombine_f32(v[q][1], v[q + 1][1]),
                                   vcombine_f32(v[q][2], v[q + 1][2])}};
            vst3q_f32(t.base + 3 * static_cast<std::ptrdiff_t>(w), g);
            return;
        }
        // n is 2 or 8 here. For f = 4, n = 2 only pair 2 is written, at w; for f = 0, n = 8 pairs
        // 0 to 3 go to w, w + 2, w + 4 and w + 6.
        for (int q = f / 2; q < (f + n) / 2; ++q) {
            const std::int32_t at = w + 2 * (q - f / 2);
            if (form.planar_rings) {
                for (int c = 0; c < 3; ++c) {
                    vst1_f32(t.base + static_cast<std::ptrdiff_t>(c) * t.stride + at, v[q][c]);
                }
            } else {
                vst3_f32(t.base + 3 * static_cast<std::ptrdiff_t>(at), float32x2x3_t{{v[q][0], v[q][1], v[q][2]}});
            }
        }
    });
}

// Only whole groups of 8 are computed, so frames has to be a multiple of 8. With out set, the
// layer updates head_sum and writes its output ring; with head alone, it writes the skip sum there
// and leaves head_sum untouched.
template <int K, Load kLoad, Weights kWeights, bool kJoinFma = false, class Hint>
void Layer(LiteModel* m, int l, int frames, const RingTarget* out, const RingTarget* head, bool first,
           const body::Form& form, Hint&& hint)
{
    if (frames <= 0 || (!out && !head)) {
        return;
    }
    const LiteLayer& L = m->layers[l];
    const float* ring = L.ring.data();
    std::int32_t start[K];
    // With write_pos 100, 64 frames, K = 6, dilation 8 and mask 127, the newest tap starts at 36
    // and the oldest at 36 - 40 = -4, which the mask turns into 124.
    body::TapStarts(L, K, frames, start);
    const std::int32_t B = m->buffer_frames();
    float* hs = m->head_sum.data();
    const float* cond = m->cond.data();
    // Every value is stored twice: conv bias from float 0, mixin from 6, 1x1 bias from 12, 1x1
    // weights from 18.
    const float* pp = L.post_pairs;
    const float32x2_t zero = vdup_n_f32(0.0f);
    const float32x2_t one = vdup_n_f32(1.0f);
    for (int i = 0; i < frames / 8; ++i) {
        hint(i);
        const int t0 = 8 * i;
        float32x2_t s[4][3];
        for (int k = 0; k < K; ++k) {
            Frames2 x[4];
            LoadIteration<kLoad>(ring, L.stride, start[k] + t0, x);
            for (int q = 0; q < 4; ++q) {
                for (int o = 0; o < 3; ++o) {
                    float32x2_t pair, base, join;
                    if constexpr (kWeights == Weights::Packed) {
                        const float* w = L.tap_weights + 12 * k;
                        // Channel 1 is multiplied first and channel 0 fused onto it. Reordering
                        // changes the rounding, and the results would no longer match the portable
                        // body bit for bit.
                        pair = vfma_n_f32(vmul_n_f32(x[q].c[1], w[3 + o]), x[q].c[0], w[o]);
                        // The accumulators start uninitialised; tap 0 takes the bias instead of
                        // reading them.
                        base = k == 0 ? vdup_n_f32(L.conv_bias[o]) : s[q][o];
                        join = vadd_f32(pair, base);
                        s[q][o] = vfma_n_f32(join, x[q].c[2], w[6 + o]);
                    } else {
                        const float* w = L.taps16 + 16 * k;
                        // In a tap's 16 floats, 0 to 2 are the channel-1 weights, 4 to 9 the
                        // doubled channel-0 weights and 10 to 15 the doubled channel-2 weights.
                        pair = vfma_f32(MulLane(x[q].c[1], vld1q_f32(w), o), x[q].c[0], vld1_f32(w + 4 + 2 * o));
                        base = k == 0 ? vld1_f32(pp + 2 * o) : s[q][o];
                        // Fusing base * 1.0 onto pair rounds once, like the plain add, so both
                        // forms give the same value.
                        join = kJoinFma ? vfma_f32(pair, base, one) : vadd_f32(pair, base);
                        s[q][o] = vfma_f32(join, x[q].c[2], vld1_f32(w + 10 + 2 * o));
                    }
                }
            }
        }
        Frames2 res[4];
        // The newest tap's frames are the layer's input at the current time, which the 1x1 stage
        // adds back as the residual.
        LoadIteration<kLoad>(ring, L.stride, start[K - 1] + t0, res);
        float32x2_t skip[4][3], y[4][3];
        for (int q = 0; q < 4; ++q) {
            const int t = t0 + 2 * q;
            const float32x2_t u = vld1_f32(cond + t);
            float32x2_t a[3], sk[3], yo[3];
            for (int o = 0; o < 3; ++o) {
                const float32x2_t z = kWeights == Weights::Packed ? vfma_n_f32(s[q][o], u, L.mixin[o])
                                                                  : vfma_f32(s[q][o], u, vld1_f32(pp + 6 + 2 * o));
                a[o] = vbsl_f32(vclt_f32(z, zero), vmul_n_f32(z, kLiteSlope), z);
            }
            if (first) {
                for (int o = 0; o < 3; ++o) {
                    // Adding zero turns a result of -0.0 into +0.0 and leaves other numbers as
                    // they are.
                    sk[o] = form.zero_plus ? vadd_f32(zero, a[o]) : a[o];
                }
            } else if (form.planar_sum) {
                for (int o = 0; o < 3; ++o) {
                    sk[o] = vadd_f32(vld1_f32(hs + static_cast<std::ptrdiff_t>(o) * B + t), a[o]);
                }
            } else {
                const float32x2x3_t prev = vld3_f32(hs + 3 * t);
                for (int o = 0; o < 3; ++o) {
                    sk[o] = vadd_f32(prev.val[o], a[o]);
                }
            }
            for (int o = 0; o < 3; ++o) {
                if constexpr (kWeights == Weights::Packed) {
                    // The 1x1 stage works on the activations a, not on the skip sums sk.
                    float32x2_t v = vadd_f32(vdup_n_f32(L.b1x1[o]), res[q].c[o]);
                    v = vfma_n_f32(v, a[0], L.w1x1[o]);
                    v = vfma_n_f32(v, a[1], L.w1x1[4 + o]);
                    yo[o] = vfma_n_f32(v, a[2], L.w1x1[8 + o]);
                } else {
                    const float* U = pp + 18 + 6 * o; // U[0..2][o], each twice
                    float32x2_t v = vadd_f32(vld1_f32(pp + 12 + 2 * o), res[q].c[o]);
                    v = vfma_f32(v, a[0], vld1_f32(U));
                    v = vfma_f32(v, a[1], vld1_f32(U + 2));
                    yo[o] = vfma_f32(v, a[2], vld1_f32(U + 4));
                }
            }
            for (int o = 0; o < 3; ++o) {
                skip[q][o] = sk[o];
                y[q][o] = yo[o];
            }
            if (out) {
                if (form.planar_sum) {
                    for (int o = 0; o < 3; ++o) {
                        vst1_f32(hs + static_cast<std::ptrdiff_t>(o) * B + t, sk[o]);
                    }
                } else {
                    vst3_f32(hs + 3 * t, float32x2x3_t{{sk[0], sk[1], sk[2]}});
                }
            }
        }
        // If both targets are given, out wins and head is not written; the repair below makes the
        // same choice.
        if (out) {
            StoreVectors(*out, form, i, y);
        } else {
            StoreVectors(*head, form, i, skip);
        }
    }
    body::FinalRepair(out ? *out : *head, form, frames);
}

} // namespace lanes2
} // namespace nam_lite_fast
#endif
