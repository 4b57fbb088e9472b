// Tap-pass layer kernels: one pass over the block per tap into conv_acc, then
// a last pass with the newest tap, mixin, LeakyReLU, skip sum and 1x1. On
// aarch64 every pass takes 4 frames at a time with de-interleaving loads; the
// operations per frame are those of the frame-by-frame form, in its order.
#include "fxcore/nam/lite/lite_model.h"
#include "fxcore/nam/lite/lite_tap_run.h"
#include "fxcore/nam/lite/namprof.h"

#include <cmath>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace nam_lite_fast {

namespace {

#if defined(__aarch64__)
// Handles whole groups of four frames and returns how many frames it did; the caller passes the
// remainder to TapRun. The sequence of product, fused add, base and final fused add must match
// TapRun, or results would depend on where a block is split.
int TapVector(const LiteLayer& L, const float* x, int k, float* acc, int n)
{
    const float* w = L.raw_taps.data() + 9 * k;
    int f = 0;
    for (; f + 4 <= n; f += 4) {
        const float32x4x3_t r = vld3q_f32(x + 3 * f);
        float32x4x3_t out;
        // For tap 0 acc still holds values from an earlier pass, so it is not loaded and the bias
        // serves as the base.
        const float32x4x3_t prev = k == 0 ? float32x4x3_t{} : vld3q_f32(acc + 3 * f);
        for (int o = 0; o < 3; ++o) {
            float32x4_t u = vmulq_n_f32(r.val[1], w[3 + o]);
            u = vfmaq_n_f32(u, r.val[0], w[o]);
            const float32x4_t base = k == 0 ? vdupq_n_f32(L.raw_bias[o]) : prev.val[o];
            out.val[o] = vfmaq_n_f32(vaddq_f32(u, base), r.val[2], w[6 + o]);
        }
        vst3q_f32(acc + 3 * f, out);
    }
    return f;
}

// Updates head_sum and residual in place: residual enters as the layer's input and leaves as its
// output. Like TapVector it returns the frames done, leaving up to three for LastRun.
int LastVector(const LiteLayer& L, const float* x, const float* cond, const float* acc, float* head_sum,
               float* residual, int n)
{
    const float* w = L.raw_taps.data() + 9 * (L.kernel_size - 1);
    const float* U = L.raw_w1x1;
    const float32x4_t zero = vdupq_n_f32(0.0f);
    int f = 0;
    for (; f + 4 <= n; f += 4) {
        const float32x4x3_t r = vld3q_f32(x + 3 * f);
        const float32x4x3_t c = vld3q_f32(acc + 3 * f);
        float32x4x3_t hs = vld3q_f32(head_sum + 3 * f);
        float32x4x3_t y = vld3q_f32(residual + 3 * f);
        const float32x4_t u = vld1q_f32(cond + f);
        float32x4_t a[3];
        for (int o = 0; o < 3; ++o) {
            float32x4_t t = vmulq_n_f32(r.val[1], w[3 + o]);
            t = vfmaq_n_f32(t, r.val[0], w[o]);
            float32x4_t z = vfmaq_n_f32(vaddq_f32(t, c.val[o]), r.val[2], w[6 + o]);
            z = vfmaq_n_f32(z, u, L.raw_mixin[o]);
            // Lanes below zero take the scaled value and the others keep z, the same choice as
            // LiteLeaky.
            a[o] = vbslq_f32(vcltq_f32(z, zero), vmulq_n_f32(z, kLiteSlope), z);
            hs.val[o] = vaddq_f32(hs.val[o], a[o]);
        }
        // Runs after all three activations are known, because each output channel mixes a[0], a[1]
        // and a[2].
        for (int o = 0; o < 3; ++o) {
            float32x4_t v = vaddq_f32(vdupq_n_f32(L.raw_b1x1[o]), y.val[o]);
            v = vfmaq_n_f32(v, a[0], U[o]);
            v = vfmaq_n_f32(v, a[1], U[3 + o]);
            y.val[o] = vfmaq_n_f32(v, a[2], U[6 + o]);
        }
        vst3q_f32(head_sum + 3 * f, hs);
        vst3q_f32(residual + 3 * f, y);
    }
    return f;
}
#endif

// K must equal the layer's kernel_size: the loop here covers taps 0 to K - 2, while the last pass
// picks its weights from kernel_size - 1.
template <int K, bool kVector>
void TapPass(LiteModel* m, int l, const float* cond, int n, NamProfBlock* timing)
{
    LiteLayer& L = m->layers[l];
    if (n > 0) {
        // The ring already holds this block, so its first frame lies n before write_pos. P may be
        // negative; the mask brings it back into range.
        const std::int32_t P = L.write_pos - n;
        float* acc = m->conv_acc.data();
        for (int k = 0; k < K - 1; ++k) {
            // Tap 0 is the oldest. With K 6, dilation 3, write_pos 10, n 64 and mask 1023, P is
            // -54 and tap 0 starts at -69 & 1023 = 955. Only the start is masked, so the n frames
            // may run on into the mirror, which must be valid.
            const float* x = L.ring.data() + 3 * static_cast<std::ptrdiff_t>((P - (K - 1 - k) * L.dilation) & L.ring_mask);
            int f0 = 0;
#if defined(__aarch64__)
            if constexpr (kVector) {
                f0 = TapVector(L, x, k, acc, n);
            }
#endif
            TapRun(L, x + 3 * f0, k, acc + 3 * f0, n - f0);
        }
        if (timing) {
            namprof_mark(timing, &timing->taps[l]);
        }
        const float* x = L.ring.data() + 3 * static_cast<std::ptrdiff_t>(P & L.ring_mask);
        int f0 = 0;
#if defined(__aarch64__)
        if constexpr (kVector) {
            f0 = LastVector(L, x, cond, acc, m->head_sum.data(), m->residual.data(), n);
        }
#endif
        // Finishes the frames the vector pass left, or the whole block when f0 stayed 0.
        LastRun(L, x + 3 * f0, cond + f0, acc + 3 * f0, m->head_sum.data() + 3 * f0, m->residual.data() + 3 * f0,
                n - f0);
    } else if (timing) {
        // An empty block still marks the taps field, so both fields of the layer are marked in
        // either case.
        namprof_mark(timing, &timing->taps[l]);
    }
    if (timing) {
        namprof_mark(timing, &timing->last[l]);
    }
}

} // namespace

void lite_tap_pass_k6(LiteModel* model, int layer, const float* cond, int n, NamProfBlock* timing)
{
    TapPass<6, true>(model, layer, cond, n, timing);
}

void lite_tap_pass_k15(LiteModel* model, int layer, const float* cond, int n, NamProfBlock* timing)
{
    TapPass<15, true>(model, layer, cond, n, timing);
}

// Computes out from frame first on and leaves earlier entries alone, so it can finish a partly
// done block. The head ring's position must already lie past the block.
void lite_head_scalar(LiteModel* m, float* out, int n, int first)
{
    const std::int32_t Q = m->head_ring_pos - n;
    const float* ring = m->head_ring.data();
    const float* w = m->head_weights;
    for (int t = first; t < n; ++t) {
        float acc = m->head_bias;
        for (int j = 0; j < kLiteHeadTaps; ++j) {
            // Tap 0 reads 15 frames back and tap 15 the current frame. Each index is masked
            // separately, so no mirror is needed here.
            const float* h = ring + 3 * static_cast<std::ptrdiff_t>((Q + t - 15 + j) & m->head_ring_mask);
            float s = w[3 * j + 2] * h[2];
            s = std::fma(w[3 * j + 1], h[1], s);
            s = std::fma(w[3 * j], h[0], s);
            acc = acc + s;
        }
        out[t] = m->head_scale * acc;
    }
}

namespace testing {
// Runs the frame-by-frame arithmetic for the whole block on every platform, as a reference for the
// vector form. Any kernel size other than 15 is treated as 6.
void tap_pass_portable(LiteModel* model, int layer, const float* cond, int n, NamProfBlock* timing)
{
    if (model->layers[layer].kernel_size == 15) {
        TapPass<15, false>(model, layer, cond, n, timing);
    } else {
        TapPass<6, false>(model, layer, cond, n, timing);
    }
}
} // namespace testing

} // namespace nam_lite_fast
