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
#if defined(__SSE2__)
                const __m128 vwr = _mm_loadu_ps(wr + k), vwi = _mm_loadu_ps(wi + k);
                const __m128 br = _mm_loadu_ps(pb), bi = _mm_loadu_ps(qb);
                const __m128 tr = _mm_sub_ps(_mm_mul_ps(vwr, br), _mm_mul_ps(vwi, bi));
                const __m128 ti = _mm_add_ps(_mm_mul_ps(vwr, bi), _mm_mul_ps(vwi, br));
                const __m128 ar = _mm_loadu_ps(pa), ai = _mm_loadu_ps(qa);
                _mm_storeu_ps(pb, _mm_sub_ps(ar, tr));
                _mm_storeu_ps(qb, _mm_sub_ps(ai, ti));
                _mm_storeu_ps(pa, _mm_add_ps(ar, tr));
                _mm_storeu_ps(qa, _mm_add_ps(ai, ti));
#else
                const float32x4_t vwr = vld1q_f32(wr + k), vwi = vld1q_f32(wi + k);
                const float32x4_t br = vld1q_f32(pb), bi = vld1q_f32(qb);
                const float32x4_t tr = vsubq_f32(vmulq_f32(vwr, br), vmulq_f32(vwi, bi));
                const float32x4_t ti = vaddq_f32(vmulq_f32(vwr, bi), vmulq_f32(vwi, br));
                const float32x4_t ar = vld1q_f32(pa), ai = vld1q_f32(qa);
                vst1q_f32(pb, vsubq_f32(ar, tr));
                vst1q_f32(qb, vsubq_f32(ai, ti));
                vst1q_f32(pa, vaddq_f32(ar, tr));
                vst1q_f32(qa, vaddq_f32(ai, ti));
#endif
            }
        }
        return;
    }
#endif
    Radix2_StageScalar(re, im, n, m, wr, wi);
}
