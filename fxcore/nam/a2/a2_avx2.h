#pragma once
// The per-eight-frames tail of the AVX2 A2 layer kernels, shared by the ring
// kernels (a2_kernels.cpp) and the plane kernels (a2_planes.cpp): input mix,
// activation, head sum and the 1x1 mix, in the portable path's order. k(j)
// gives constant j of the layer's 18 packed constants as a vector.
#include <immintrin.h>

namespace nam::wavenet::a2_avx2 {

template <class K>
inline __attribute__((always_inline)) void Activate(const __m256 (&z)[3], __m256 cv, __m256 slope, K k,
                                                    __m256 (&a)[3])
{
#pragma GCC unroll 3
    for (int o = 0; o < 3; ++o) {
        const __m256 zo = _mm256_fmadd_ps(cv, k(3 + o), z[o]);
        a[o] = _mm256_max_ps(zo, _mm256_mul_ps(zo, slope));
    }
}

// The head sums so far at hp (three vectors, one per channel) plus a.
inline __attribute__((always_inline)) void HeadSum(const __m256 (&a)[3], const float* hp, bool first, __m256 (&h)[3])
{
#pragma GCC unroll 3
    for (int o = 0; o < 3; ++o) {
        h[o] = first ? a[o] : _mm256_add_ps(_mm256_loadu_ps(hp + 8 * o), a[o]);
    }
}

// The next layer's input: x + bias + M a.
template <class K>
inline __attribute__((always_inline)) void Mix(const __m256 (&a)[3], const __m256 (&x)[3], K k, __m256 (&y)[3])
{
#pragma GCC unroll 3
    for (int o = 0; o < 3; ++o) {
        y[o] = _mm256_add_ps(x[o], k(6 + o));
    }
    for (int i = 0; i < 3; ++i) {
    #pragma GCC unroll 3
    for (int o = 0; o < 3; ++o) {
            y[o] = _mm256_fmadd_ps(a[i], k(9 + 3 * o + i), y[o]);
        }
    }
}

} // namespace nam::wavenet::a2_avx2
