#pragma once
// The per-eight-frames tail of the AVX2 A2 layer kernels, shared by the ring
// kernels (a2_kernels.cpp) and the plane kernels (a2_planes.cpp): input mix,
// activation, head sum and the 1x1 mix, in the portable path's order, for G
// eight-frame groups side by side (each constant loaded once serves all G).
// k(j) gives constant j of the layer's 18 packed constants as a vector.
#include <immintrin.h>

namespace nam::wavenet::a2_avx2 {

// A constant that serves several groups stays in a register: the compiler
// would otherwise fold one load of it into every use.
template <int G>
inline __attribute__((always_inline)) __m256 Shared(__m256 v)
{
    if constexpr (G > 1) {
        __asm__("" : "+x"(v));
    }
    return v;
}

// In place, sums to activations: the input mix (group g's condition at
// cond + 8 g), then the LeakyReLU.
template <int G, class K>
inline __attribute__((always_inline)) void Activate(__m256 (&z)[G][3], const float* cond, __m256 slope, K k)
{
#pragma GCC unroll 3
    for (int o = 0; o < 3; ++o) {
        const __m256 m = Shared<G>(k(3 + o));
#pragma GCC unroll 2
        for (int g = 0; g < G; ++g) {
            const __m256 zo = _mm256_fmadd_ps(_mm256_loadu_ps(cond + 8 * g), m, z[g][o]);
            z[g][o] = _mm256_max_ps(zo, _mm256_mul_ps(zo, slope));
        }
    }
}

// The head sums so far (group g's channel o at hp + 24 g + 8 o) plus a.
template <int G>
inline __attribute__((always_inline)) void HeadSum(const __m256 (&a)[G][3], const float* hp, bool first,
                                                   __m256 (&h)[G][3])
{
#pragma GCC unroll 2
    for (int g = 0; g < G; ++g) {
#pragma GCC unroll 3
        for (int o = 0; o < 3; ++o) {
            h[g][o] = first ? a[g][o] : _mm256_add_ps(_mm256_loadu_ps(hp + 24 * g + 8 * o), a[g][o]);
        }
    }
}

// In place, the layer inputs x to the next layer's inputs: x + bias + M a.
template <int G, class K>
inline __attribute__((always_inline)) void Mix(const __m256 (&a)[G][3], __m256 (&x)[G][3], K k)
{
#pragma GCC unroll 3
    for (int o = 0; o < 3; ++o) {
        const __m256 b = Shared<G>(k(6 + o));
#pragma GCC unroll 2
        for (int g = 0; g < G; ++g) {
            x[g][o] = _mm256_add_ps(x[g][o], b);
        }
    }
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
#pragma GCC unroll 3
        for (int o = 0; o < 3; ++o) {
            const __m256 m = Shared<G>(k(9 + 3 * o + i));
#pragma GCC unroll 2
            for (int g = 0; g < G; ++g) {
                x[g][o] = _mm256_fmadd_ps(a[g][i], m, x[g][o]);
            }
        }
    }
}

} // namespace nam::wavenet::a2_avx2
