#include "fxcore/nam/lite/nam23.h"

#include <cmath>
#include <cstring>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace nam_lite_fast {

// Steps of 8 outputs over the 23 frames they need, read in place (through
// the mirrored tail) or, where the tail is too short, from a local copy.
// Per output: tap sums c2 w2, + c1 w1, + c0 w0 (fused), added oldest first
// to the bias, then scaled.
__attribute__((section("nam23_head"))) void nam23_head(const LiteModel* model, float* out, std::int32_t frames)
{
    const std::int32_t N = model->head_ring_length;
    const std::int32_t mask = model->head_ring_mask;
    const std::int32_t M = model->buffer_frames();
    const float* ring = model->head_ring.data();
    const float* W = model->head_weights;
    float local[23 * 3];
    for (std::int32_t t = 0; t < frames; t += 8) {
        const std::int32_t s = (model->head_ring_pos - frames + t - 15) & mask;
        const float* x = ring + 3 * static_cast<std::ptrdiff_t>(s);
        if (s + 22 >= N + M) {
            for (int i = 0; i < 23; ++i) {
                std::memcpy(local + 3 * i, ring + 3 * static_cast<std::ptrdiff_t>((s + i) & mask), 3 * sizeof(float));
            }
            x = local;
        }
#if defined(__aarch64__)
        // Two vectors of 4 outputs; tap k of output i reads frame i + k.
        for (int i = 0; i < 8; i += 4) {
            float32x4_t acc = vdupq_n_f32(model->head_bias);
            for (int k = 0; k < kLiteHeadTaps; ++k) {
                const float32x4x3_t c = vld3q_f32(x + 3 * (i + k));
                float32x4_t p = vmulq_n_f32(c.val[2], W[3 * k + 2]);
                p = vfmaq_n_f32(p, c.val[1], W[3 * k + 1]);
                p = vfmaq_n_f32(p, c.val[0], W[3 * k]);
                acc = vaddq_f32(acc, p);
            }
            vst1q_f32(out + t + i, vmulq_n_f32(acc, model->head_scale));
        }
#else
        for (int i = 0; i < 8; ++i) {
            float acc = model->head_bias;
            for (int k = 0; k < kLiteHeadTaps; ++k) {
                const float* c = x + 3 * (i + k);
                float p = c[2] * W[3 * k + 2];
                p = std::fma(c[1], W[3 * k + 1], p);
                p = std::fma(c[0], W[3 * k], p);
                acc = acc + p;
            }
            out[t + i] = acc * model->head_scale;
        }
#endif
    }
}

} // namespace nam_lite_fast
