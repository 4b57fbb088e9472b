#pragma once
// Radix-2 decimation-in-time butterfly stages over split real and imaginary
// arrays, with the twiddles of each stage stored contiguously. Every path
// computes the same butterfly in the same order (separate multiplies and
// adds, no fused operations), so the vector and scalar results are identical:
//   t = w·b (tr = wr·br − wi·bi, ti = wr·bi + wi·br); b = a − t; a = a + t.
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#define RADIX2_VECTORS 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define RADIX2_VECTORS 1
#else
#define RADIX2_VECTORS 0
#endif

#if RADIX2_VECTORS
// Four floats in one vector, with the four operations the vector paths use.
#if defined(__SSE2__)
using Radix2_V4 = __m128;
inline Radix2_V4 Radix2_Load(const float* p) { return _mm_loadu_ps(p); }
inline void Radix2_Store(float* p, Radix2_V4 v) { _mm_storeu_ps(p, v); }
inline Radix2_V4 Radix2_Add(Radix2_V4 a, Radix2_V4 b) { return _mm_add_ps(a, b); }
inline Radix2_V4 Radix2_Sub(Radix2_V4 a, Radix2_V4 b) { return _mm_sub_ps(a, b); }
inline Radix2_V4 Radix2_Mul(Radix2_V4 a, Radix2_V4 b) { return _mm_mul_ps(a, b); }
#else
using Radix2_V4 = float32x4_t;
inline Radix2_V4 Radix2_Load(const float* p) { return vld1q_f32(p); }
inline void Radix2_Store(float* p, Radix2_V4 v) { vst1q_f32(p, v); }
inline Radix2_V4 Radix2_Add(Radix2_V4 a, Radix2_V4 b) { return vaddq_f32(a, b); }
inline Radix2_V4 Radix2_Sub(Radix2_V4 a, Radix2_V4 b) { return vsubq_f32(a, b); }
inline Radix2_V4 Radix2_Mul(Radix2_V4 a, Radix2_V4 b) { return vmulq_f32(a, b); }
#endif
#endif

// One butterfly.
inline void Radix2_Butterfly(float* re, float* im, int a, int b, float wr, float wi)
{
    const float br = re[b], bi = im[b];
    const float tr = wr * br - wi * bi;
    const float ti = wr * bi + wi * br;
    const float ar = re[a], ai = im[a];
    re[b] = ar - tr;
    im[b] = ai - ti;
    re[a] = ar + tr;
    im[a] = ai + ti;
}

// One stage of span m over n points, scalar.
inline void Radix2_StageScalar(float* re, float* im, int n, int m, const float* wr, const float* wi)
{
    const int half = m >> 1;
    for (int j = 0; j < n; j += m)
        for (int k = 0; k < half; ++k)
            Radix2_Butterfly(re, im, j + k, j + k + half, wr[k], wi[k]);
}

// One stage of span m over n points, four butterflies at a time where the
// half span allows it.
inline void Radix2_Stage(float* re, float* im, int n, int m, const float* wr, const float* wi)
{
    const int half = m >> 1;
#if RADIX2_VECTORS
    if (half >= 4) {
        for (int j = 0; j < n; j += m) {
            for (int k = 0; k < half; k += 4) {
                float* pa = re + j + k;
                float* qa = im + j + k;
                float* pb = pa + half;
                float* qb = qa + half;
                const Radix2_V4 vwr = Radix2_Load(wr + k), vwi = Radix2_Load(wi + k);
                const Radix2_V4 br = Radix2_Load(pb), bi = Radix2_Load(qb);
                const Radix2_V4 tr = Radix2_Sub(Radix2_Mul(vwr, br), Radix2_Mul(vwi, bi));
                const Radix2_V4 ti = Radix2_Add(Radix2_Mul(vwr, bi), Radix2_Mul(vwi, br));
                const Radix2_V4 ar = Radix2_Load(pa), ai = Radix2_Load(qa);
                Radix2_Store(pb, Radix2_Sub(ar, tr));
                Radix2_Store(qb, Radix2_Sub(ai, ti));
                Radix2_Store(pa, Radix2_Add(ar, tr));
                Radix2_Store(qa, Radix2_Add(ai, ti));
            }
        }
        return;
    }
#endif
    Radix2_StageScalar(re, im, n, m, wr, wi);
}
