#pragma once
// The frame-by-frame arithmetic of one tap pass and of the last pass, over one
// linear run of ring frames. Every other form of these passes (vector forms,
// split reads) computes exactly these operations in this order.
#include "fxcore/nam/lite/lite_model.h"

#include <cmath>

namespace nam_lite_fast {

inline float LiteLeaky(float z)
{
    return z < 0.0f ? kLiteSlope * z : z;
}

// count frames of tap k from x into acc; tap 0 starts from the bias.
inline void TapRun(const LiteLayer& L, const float* x, int k, float* acc, int count)
{
    const float* w = L.raw_taps.data() + 9 * k;
    for (int f = 0; f < count; ++f) {
        const float* r = x + 3 * f;
        for (int o = 0; o < 3; ++o) {
            const float base = k == 0 ? L.raw_bias[o] : acc[3 * f + o];
            acc[3 * f + o] = std::fma(w[6 + o], r[2], std::fma(w[o], r[0], w[3 + o] * r[1]) + base);
        }
    }
}

// count frames of the newest tap, mixin, activation, skip sum and 1x1.
inline void LastRun(const LiteLayer& L, const float* x, const float* cond, const float* acc, float* head_sum,
                    float* residual, int count)
{
    const float* w = L.raw_taps.data() + 9 * (L.kernel_size - 1);
    const float* U = L.raw_w1x1;
    for (int f = 0; f < count; ++f) {
        const float* r = x + 3 * f;
        float a[3];
        for (int o = 0; o < 3; ++o) {
            const float z = std::fma(L.raw_mixin[o], cond[f],
                                     std::fma(w[6 + o], r[2], std::fma(w[o], r[0], w[3 + o] * r[1]) + acc[3 * f + o]));
            a[o] = LiteLeaky(z);
            head_sum[3 * f + o] = head_sum[3 * f + o] + a[o];
        }
        for (int o = 0; o < 3; ++o) {
            float* y = residual + 3 * f + o;
            *y = std::fma(U[6 + o], a[2], std::fma(U[3 + o], a[1], std::fma(U[o], a[0], L.raw_b1x1[o] + *y)));
        }
    }
}

} // namespace nam_lite_fast
