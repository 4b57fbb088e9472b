// The layer kernels of method 27: the taps on 64-bit vectors of 2 frames with
// duplicated weights (the layer's taps16), one fixed instruction sequence per
// tap on aarch64 that the compiler can neither contract nor reorder; the post
// stage on 4-frame groups as in methods 25 and 26. 20 prefetches a step, each
// before the weight load of its tap. Elsewhere (and as the reference of the
// sequence) the taps run as scalar float operations in the same per-lane order.
#include "fxcore/nam/lite/lab_step.h"

#include <cmath>
#include <type_traits>

namespace nam_lite_fast {

namespace {

using namespace lab_step;

// Tap sums of one step: frame f (0..7) of the step, output channel o.
struct ScalarAcc
{
    // Kept per frame so that each sum goes through the same roundings as one vector lane;
    // HalfScalar later regroups the values for the post stage.
    float v[8][3];
};

// The sums start at the first three floats of post, the layer's bias, rather than at zero. Adding
// the bias at the end would round differently, so InitPairs starts the same way.
[[gnu::always_inline]] inline void InitScalar(ScalarAcc& a, const float* post)
{
    for (auto& f : a.v) {
        std::copy_n(post, 3, f);
    }
}

// Block w (16 floats): W(1, o) at o, W(0, o) at 4 + 2o + lane, W(2, o) at
// 10 + 2o + lane; lane 0 the even frame of a pair.
[[gnu::always_inline]] inline void TapScalar(ScalarAcc& a, const float* w, const float* x)
{
    for (int f = 0; f < 8; ++f, x += 3) {
        // The parity of the frame picks one of two neighbouring copies of a weight. For o = 1 an
        // even frame reads w[1], w[6] and w[12], an odd one w[1], w[7] and w[13].
        const int lane = f & 1;
        for (int o = 0; o < 3; ++o) {
            // The order fixes four roundings: product, fused term, addition, fused term. The
            // assembly does the same with fmul, fmla, fadd and fmla, so regrouping any of these
            // lines would break equality with it. The explicit fma calls also leave no separate
            // product and addition for the compiler to fuse.
            float p = x[1] * w[o];
            p = std::fma(x[0], w[4 + 2 * o + lane], p);
            const float t = a.v[f][o] + p;
            a.v[f][o] = std::fma(x[2], w[10 + 2 * o + lane], t);
        }
    }
}

// Hands frames 4 * half to 4 * half + 3 to the post stage in the platform's accumulator layout.
[[gnu::always_inline]] inline lanes4::Acc HalfScalar(const ScalarAcc& a, int half)
{
    lanes4::Acc h;
#if defined(__aarch64__)
    // On aarch64 an accumulator holds one channel over four frames, so the frame-by-channel table
    // is transposed here; elsewhere the rows are copied as they are.
    for (int o = 0; o < 3; ++o) {
        const float l[4] = {a.v[4 * half][o], a.v[4 * half + 1][o], a.v[4 * half + 2][o], a.v[4 * half + 3][o]};
        h.v[o] = vld1q_f32(l);
    }
#else
    for (int f = 0; f < 4; ++f) {
        std::copy_n(a.v[4 * half + f], 3, h.v[f]);
    }
#endif
    return h;
}

#if defined(__aarch64__)
// Twelve accumulators: frame pair P (frames 2P, 2P + 1 of the step), channel o.
struct PairAcc
{
    float32x2_t v[4][3];
};

// Both lanes of a pair get the same bias, as each lane is a separate frame.
[[gnu::always_inline]] inline void InitPairs(PairAcc& a, const float* post)
{
    for (auto& p : a.v) {
        for (int o = 0; o < 3; ++o) {
            p[o] = vdup_n_f32(post[o]);
        }
    }
}

// One tap: the weight block, then per half its two pairs: six channel-1
// products, six channel-0 fused terms, six adds, six channel-2 fused terms.
#define NAM_LAB_HALF(P, Q)                                                                                         \
    "ld3 {v0.2s, v1.2s, v2.2s}, [%[x]], #24\n\t"                                                                 \
    "ld3 {v3.2s, v4.2s, v5.2s}, [%[x]], #24\n\t"                                                                 \
    "fmul v6.2s, v1.2s, v16.s[0]\n\t"                                                                             \
    "fmul v7.2s, v1.2s, v16.s[1]\n\t"                                                                             \
    "fmul v23.2s, v1.2s, v16.s[2]\n\t"                                                                            \
    "fmul v24.2s, v4.2s, v16.s[0]\n\t"                                                                            \
    "fmul v25.2s, v4.2s, v16.s[1]\n\t"                                                                            \
    "fmul v26.2s, v4.2s, v16.s[2]\n\t"                                                                            \
    "fmla v6.2s, v0.2s, v17.2s\n\t"                                                                               \
    "fmla v7.2s, v0.2s, v18.2s\n\t"                                                                               \
    "fmla v23.2s, v0.2s, v19.2s\n\t"                                                                              \
    "fmla v24.2s, v3.2s, v17.2s\n\t"                                                                              \
    "fmla v25.2s, v3.2s, v18.2s\n\t"                                                                              \
    "fmla v26.2s, v3.2s, v19.2s\n\t"                                                                              \
    "fadd %[a" #P "0].2s, %[a" #P "0].2s, v6.2s\n\t"                                                             \
    "fadd %[a" #P "1].2s, %[a" #P "1].2s, v7.2s\n\t"                                                             \
    "fadd %[a" #P "2].2s, %[a" #P "2].2s, v23.2s\n\t"                                                            \
    "fadd %[a" #Q "0].2s, %[a" #Q "0].2s, v24.2s\n\t"                                                            \
    "fadd %[a" #Q "1].2s, %[a" #Q "1].2s, v25.2s\n\t"                                                            \
    "fadd %[a" #Q "2].2s, %[a" #Q "2].2s, v26.2s\n\t"                                                            \
    "fmla %[a" #P "0].2s, v2.2s, v20.2s\n\t"                                                                     \
    "fmla %[a" #P "1].2s, v2.2s, v21.2s\n\t"                                                                     \
    "fmla %[a" #P "2].2s, v2.2s, v22.2s\n\t"                                                                     \
    "fmla %[a" #Q "0].2s, v5.2s, v20.2s\n\t"                                                                     \
    "fmla %[a" #Q "1].2s, v5.2s, v21.2s\n\t"                                                                     \
    "fmla %[a" #Q "2].2s, v5.2s, v22.2s\n\t"

// Adds one tap to all 8 frames. The weights are loaded once and serve both halves, while the frame
// and product registers are reused. x is a by-value copy that the four ld3 loads advance by 24
// bytes each, 96 in all, so the caller's pointer does not move.
[[gnu::always_inline]] inline void TapPairs(PairAcc& a, const float* w, const float* x)
{
    // q16 takes w[0] to w[3], of which the channel-1 products use three lanes; d17 to d19 hold the
    // duplicated channel-0 weights and d20 to d22 those of channel 2. The clobber list names 19 of
    // the 32 vector registers, leaving 13 for the 12 sums, so the sequence can take at most one
    // more. The memory clobber is needed because w and x are passed only as addresses.
    __asm__ __volatile__("ldr q16, [%[w]]\n\t"
                         "ldp d17, d18, [%[w], #16]\n\t"
                         "ldp d19, d20, [%[w], #32]\n\t"
                         "ldp d21, d22, [%[w], #48]\n\t" NAM_LAB_HALF(0, 1) NAM_LAB_HALF(2, 3)
                         : [a00] "+w"(a.v[0][0]), [a01] "+w"(a.v[0][1]), [a02] "+w"(a.v[0][2]),
                           [a10] "+w"(a.v[1][0]), [a11] "+w"(a.v[1][1]), [a12] "+w"(a.v[1][2]),
                           [a20] "+w"(a.v[2][0]), [a21] "+w"(a.v[2][1]), [a22] "+w"(a.v[2][2]),
                           [a30] "+w"(a.v[3][0]), [a31] "+w"(a.v[3][1]), [a32] "+w"(a.v[3][2]), [x] "+r"(x)
                         : [w] "r"(w)
                         : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19", "v20", "v21",
                           "v22", "v23", "v24", "v25", "v26", "memory");
}
#undef NAM_LAB_HALF

// Half 0 joins pairs 0 and 1 into frames 0 to 3, half 1 joins pairs 2 and 3 into frames 4 to 7.
[[gnu::always_inline]] inline lanes4::Acc HalfPairs(const PairAcc& a, int half)
{
    lanes4::Acc h;
    for (int o = 0; o < 3; ++o) {
        h.v[o] = vcombine_f32(a.v[2 * half][o], a.v[2 * half + 1][o]);
    }
    return h;
}
#endif

// Works in steps of 8 frames: sums all K taps, then runs the post stage on two groups of 4.
// kScalar forces the scalar sums on aarch64; elsewhere both settings use them, so the two builds
// of a kernel share one path there.
template <int K, bool kScalar>
[[gnu::always_inline]] inline void Layer(const float* const* taps, const float* post, const float* tap_w,
                                         const float* cond_in, float* skip_acc, const LabRingCursor* next_ring,
                                         const LabRingCursor* head_ring, bool first_layer, float slope,
                                         const LabPrefetchPlan* plan, std::int32_t frames)
{
    if (frames <= 0) {
        return;
    }
    // A partial step is rounded up and still handles 8 frames: 60 frames make 8 steps and touch
    // 64. The drivers therefore need block sizes that are multiples of 8.
    const std::int32_t steps = (frames + 7) / 8;
    for (std::int32_t s = 0; s < steps; ++s) {
        // One set of prefetch offsets is worked out per step and shared by all the hints below.
        const Offsets o = At(plan, s);
#if defined(__aarch64__)
        using Sums = std::conditional_t<kScalar, ScalarAcc, PairAcc>;
#else
        using Sums = ScalarAcc;
#endif
        Sums acc;
        if constexpr (std::is_same_v<Sums, ScalarAcc>) {
            InitScalar(acc, post);
        } else {
#if defined(__aarch64__)
            InitPairs(acc, post);
#endif
        }
        // The hints are spread over the first taps, up to tap 4 for K = 6 and tap 5 for K = 15.
        // They do not affect the sums, but the taps must run in ascending order, since each
        // addition rounds.
        for (int k = 0; k < K; ++k) {
            if (k == 0) {
                Stream(plan, o, 0);
                NextLayer(plan, o);
                Stream(plan, o, 1);
            } else if (k == 1) {
                Stream(plan, o, 2);
                OwnOut(plan, o);
            } else if (k == 3) {
                // Both kernel sizes issue the same two hints at this tap, in opposite order.
                if (K == 6) {
                    NextTaps(plan, o);
                    Stream(plan, o, 3);
                } else {
                    Stream(plan, o, 3);
                    NextTaps(plan, o);
                }
            } else if (k == 4) {
                Stream(plan, o, 4);
                if (K == 6) {
                    Mirror(plan, o);
                    NextOut(plan, o);
                }
            } else if (K == 15 && k == 5) {
                Mirror(plan, o);
                NextOut(plan, o);
            }
            // A step covers 24 floats of each tap, so s = 2 starts 48 floats in, at frame 16. The
            // pointer is not wrapped, so the caller must supply a contiguous block behind each
            // tap.
            const float* x = taps[k] + 24 * static_cast<std::ptrdiff_t>(s);
            if constexpr (std::is_same_v<Sums, ScalarAcc>) {
                TapScalar(acc, tap_w + 16 * k, x);
            } else {
#if defined(__aarch64__)
                TapPairs(acc, tap_w + 16 * k, x);
#endif
            }
        }
        // The post stage starts only after the last tap, when all 8 sums are complete.
        for (int half = 0; half < 2; ++half) {
            lanes4::Acc h;
            if constexpr (std::is_same_v<Sums, ScalarAcc>) {
                h = HalfScalar(acc, half);
            } else {
#if defined(__aarch64__)
                h = HalfPairs(acc, half);
#endif
            }
            // The last argument is the group's first frame in the block: s = 1 and half = 1 give
            // 12. taps and K go along because the last tap is also the residual input.
            Half(h, taps, K, post, cond_in, skip_acc, next_ring, head_ring, first_layer, slope, 8 * s + 4 * half);
        }
    }
}

} // namespace

// Layer is always inlined, so the kernel's body stays inside this section, whose bounds
// lab_section reports for the code warm-up.
__attribute__((section("a2c3_k6s"), aligned(16))) NAM_LAB_KERNEL(a2c3_k6s)
{
    Layer<6, false>(taps, post, tap_w, cond_in, skip_acc, next_ring, head_ring, first_layer, slope, plan, frames);
}

// Has a section apart from the K = 6 kernel so that the driver can warm it later, in the layers
// before it is needed.
__attribute__((section("a2c3_k15s"), aligned(16))) NAM_LAB_KERNEL(a2c3_k15s)
{
    Layer<15, false>(taps, post, tap_w, cond_in, skip_acc, next_ring, head_ring, first_layer, slope, plan, frames);
}

namespace testing {

// Carries no section attribute, so the reference build stays out of the range warmed for a2c3_k6s.
NAM_LAB_KERNEL(a2c3_k6s_scalar)
{
    Layer<6, true>(taps, post, tap_w, cond_in, skip_acc, next_ring, head_ring, first_layer, slope, plan, frames);
}

// Takes the same arguments and the same taps16 layout as a2c3_k15s, so one set of inputs can feed
// both for a direct comparison.
NAM_LAB_KERNEL(a2c3_k15s_scalar)
{
    Layer<15, true>(taps, post, tap_w, cond_in, skip_acc, next_ring, head_ring, first_layer, slope, plan, frames);
}

} // namespace testing

} // namespace nam_lite_fast
