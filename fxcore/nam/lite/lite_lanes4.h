#pragma once
// Per-lane arithmetic of a layer over groups of 4 interleaved frames, shared
// by the hand-scheduled kernels. Per lane: s = b; per tap, oldest first,
// p = x1 w1, p += x0 w0 (fused), s += p, s += x2 w2 (fused); z = s + cond m
// (fused); leaky activation; the skip sum; y = c + x, then the three fused
// 1x1 terms. Everything is always inlined, so each kernel's code stays in its
// own section. `post` is the 6-row block: b, m, R(0, .), R(1, .), R(2, .), c
// (4 floats a row); a tap block holds W(i, o) at 3i + o.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace nam_lite_fast::lanes4 {

#if defined(__aarch64__)
struct Acc
{
    float32x4_t v[3];
};

[[gnu::always_inline]] inline Acc Bias(const float* post)
{
    return Acc{{vdupq_n_f32(post[0]), vdupq_n_f32(post[1]), vdupq_n_f32(post[2])}};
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

// Mixin, activation, skip sums into h and (with x, the residual frames) the
// layer's output into y, both interleaved. skip null: the first layer.
[[gnu::always_inline]] inline void Post(const Acc& acc, const float* post, float slope, const float* cond,
                                        const float* skip, const float* x, float* h, float* y)
{
    const float32x4_t c = vld1q_f32(cond);
    float32x4x3_t a;
    float32x4x3_t sum;
    const float32x4x3_t old = skip != nullptr ? vld3q_f32(skip) : float32x4x3_t{};
    for (int o = 0; o < 3; ++o) {
        const float32x4_t z = vfmaq_n_f32(acc.v[o], c, post[4 + o]);
        a.val[o] = vbslq_f32(vcgeq_f32(z, vdupq_n_f32(0.0f)), z, vmulq_n_f32(z, slope));
        sum.val[o] = skip != nullptr ? vaddq_f32(a.val[o], old.val[o]) : a.val[o];
    }
    vst3q_f32(h, sum);
    if (x != nullptr) {
        const float32x4x3_t r = vld3q_f32(x);
        float32x4x3_t out;
        for (int o = 0; o < 3; ++o) {
            float32x4_t v = vaddq_f32(vdupq_n_f32(post[20 + o]), r.val[o]);
            v = vfmaq_n_f32(v, a.val[0], post[8 + o]);
            v = vfmaq_n_f32(v, a.val[1], post[12 + o]);
            out.val[o] = vfmaq_n_f32(v, a.val[2], post[16 + o]);
        }
        vst3q_f32(y, out);
    }
}
#else
struct Acc
{
    float v[4][3];
};

[[gnu::always_inline]] inline Acc Bias(const float* post)
{
    Acc a;
    for (auto& f : a.v) {
        std::copy_n(post, 3, f);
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

[[gnu::always_inline]] inline void Post(const Acc& acc, const float* post, float slope, const float* cond,
                                        const float* skip, const float* x, float* h, float* y)
{
    for (int f = 0; f < 4; ++f) {
        float a[3];
        for (int o = 0; o < 3; ++o) {
            const float z = std::fma(cond[f], post[4 + o], acc.v[f][o]);
            a[o] = z >= 0.0f ? z : z * slope;
            h[3 * f + o] = skip != nullptr ? a[o] + skip[3 * f + o] : a[o];
        }
        if (x != nullptr) {
            for (int o = 0; o < 3; ++o) {
                float v = post[20 + o] + x[3 * f + o];
                v = std::fma(a[0], post[8 + o], v);
                v = std::fma(a[1], post[12 + o], v);
                y[3 * f + o] = std::fma(a[2], post[16 + o], v);
            }
        }
    }
}
#endif

// Input stage of one group: in[0..3] into cond, frame j of v = in[j] times
// each rechannel weight (no bias).
[[gnu::always_inline]] inline void Rechannel(const float* in, const float* r, float* cond, float* v)
{
    for (int j = 0; j < 4; ++j) {
        const float x = in[j];
        cond[j] = x;
        v[3 * j] = x * r[0];
        v[3 * j + 1] = x * r[1];
        v[3 * j + 2] = x * r[2];
    }
}

// Stores the 4 frames of v (12 floats) at logical index p of a ring of N
// frames with a mirrored tail of M: once at w, again in the mirror (or at w
// once more), and repair(data, N, M, p) for a group that ran past the end.
template <class Repair>
[[gnu::always_inline]] inline void StoreGroup(float* data, std::int32_t N, std::int32_t M, std::int32_t p,
                                              const float* v, Repair repair)
{
    const std::int32_t w = p < N ? p : p - N;
    std::memcpy(data + 3 * static_cast<std::ptrdiff_t>(w), v, 12 * sizeof(float));
    const std::int32_t again = w < M ? w + N : w;
    std::memcpy(data + 3 * static_cast<std::ptrdiff_t>(again), v, 12 * sizeof(float));
    if (p < N && N <= p + 3) {
        repair(data, N, M, p);
    }
}

} // namespace nam_lite_fast::lanes4
