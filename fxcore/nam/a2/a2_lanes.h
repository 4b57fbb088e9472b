#pragma once
// The x86-64 lane sets of the A2 kernels and the per-group tail of a layer
// they share (the ring kernels in a2_kernels.cpp, the plane kernels in
// a2_planes.inc): input mix, activation, head sum and the 1x1 mix, in the
// portable path's order, for G groups of frames side by side (each constant
// loaded once serves all G). A vector holds one channel of a group's frames.
// A lane set is used only in sources built for it: Lanes8 with AVX2 + FMA,
// Lanes16 with AVX-512.
#include <immintrin.h>

#define A2_LANES_INLINE inline __attribute__((always_inline))

namespace nam::wavenet::a2_lanes {

#if defined(__AVX2__) && defined(__FMA__)
// Eight frames; a group is always whole (`part` is ignored).
struct Lanes8
{
    using R = __m256;
    static constexpr int kLanes = 8;
    static A2_LANES_INLINE R Load(const float* p, bool = false) { return _mm256_loadu_ps(p); }
    static A2_LANES_INLINE void Store(float* p, R v, bool = false) { _mm256_storeu_ps(p, v); }
    // The lanes below `count`, and from lane `from` on: all eight here (the
    // planes have eight spare frames around them).
    static A2_LANES_INLINE void StoreFirst(float* p, R v, int, bool = false) { _mm256_storeu_ps(p, v); }
    static A2_LANES_INLINE void StoreFrom(float* p, R v, int, bool = false) { _mm256_storeu_ps(p, v); }
    static A2_LANES_INLINE R Splat(const float* p) { return _mm256_broadcast_ss(p); }
    // A constant held as eight copies (32-byte aligned).
    static A2_LANES_INLINE R Copies(const float* p) { return _mm256_load_ps(p); }
    static A2_LANES_INLINE R Set(float v) { return _mm256_set1_ps(v); }
    static A2_LANES_INLINE R Add(R a, R b) { return _mm256_add_ps(a, b); }
    static A2_LANES_INLINE R Mul(R a, R b) { return _mm256_mul_ps(a, b); }
    static A2_LANES_INLINE R Fma(R a, R b, R c) { return _mm256_fmadd_ps(a, b, c); }
    static A2_LANES_INLINE R Max(R a, R b) { return _mm256_max_ps(a, b); }
    static A2_LANES_INLINE R Keep(R v)
    {
        __asm__("" : "+x"(v));
        return v;
    }
};
#endif

#if defined(__AVX512F__)
// Sixteen frames; a `part` group has only its first eight.
struct Lanes16
{
    using R = __m512;
    static constexpr int kLanes = 16;
    static A2_LANES_INLINE __mmask16 Lanes(bool part) { return part ? 0x00FF : 0xFFFF; }
    static A2_LANES_INLINE R Load(const float* p, bool part = false)
    {
        return part ? _mm512_maskz_loadu_ps(0x00FF, p) : _mm512_loadu_ps(p);
    }
    static A2_LANES_INLINE void Store(float* p, R v, bool part = false)
    {
        if (part) {
            _mm512_mask_storeu_ps(p, 0x00FF, v);
        } else {
            _mm512_storeu_ps(p, v);
        }
    }
    // Only the lanes below `count` (> 0), and only those from lane `from`
    // (1 .. 15) on: the planes' spare frames hold eight.
    static A2_LANES_INLINE void StoreFirst(float* p, R v, int count, bool part = false)
    {
        const unsigned below = count >= 16 ? 0xFFFFu : (1u << count) - 1u;
        _mm512_mask_storeu_ps(p, static_cast<__mmask16>(below & Lanes(part)), v);
    }
    static A2_LANES_INLINE void StoreFrom(float* p, R v, int from, bool part = false)
    {
        _mm512_mask_storeu_ps(p, static_cast<__mmask16>((0xFFFFu << from) & Lanes(part)), v);
    }
    static A2_LANES_INLINE R Splat(const float* p) { return _mm512_set1_ps(*p); }
    static A2_LANES_INLINE R Copies(const float* p) { return _mm512_set1_ps(*p); }
    static A2_LANES_INLINE R Set(float v) { return _mm512_set1_ps(v); }
    static A2_LANES_INLINE R Add(R a, R b) { return _mm512_add_ps(a, b); }
    static A2_LANES_INLINE R Mul(R a, R b) { return _mm512_mul_ps(a, b); }
    static A2_LANES_INLINE R Fma(R a, R b, R c) { return _mm512_fmadd_ps(a, b, c); }
    // All lanes through the zero-masked form: the plain one trips the
    // compiler's uninitialised-value warning.
    static A2_LANES_INLINE R Max(R a, R b) { return _mm512_maskz_max_ps(0xFFFF, a, b); }
    static A2_LANES_INLINE R Keep(R v)
    {
        __asm__("" : "+v"(v));
        return v;
    }
};
#endif

// A constant that serves several groups stays in a register: the compiler
// would otherwise fold one load of it into every use.
template <class V, int G>
A2_LANES_INLINE typename V::R Shared(typename V::R v)
{
    if constexpr (G > 1) {
        v = V::Keep(v);
    }
    return v;
}

// In place, sums to activations: the input mix (group g's condition at
// cond + kLanes g), then the LeakyReLU. k(j) gives constant j of the layer's
// 18 packed constants as a vector; `part`: the last group is a part one.
template <class V, int G, class K>
A2_LANES_INLINE void Activate(typename V::R (&z)[G][3], const float* cond, typename V::R slope, K k,
                              bool part = false)
{
#pragma GCC unroll 3
    for (int o = 0; o < 3; ++o) {
        const typename V::R m = Shared<V, G>(k(3 + o));
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            const typename V::R zo = V::Fma(V::Load(cond + V::kLanes * g, part && g == G - 1), m, z[g][o]);
            z[g][o] = V::Max(zo, V::Mul(zo, slope));
        }
    }
}

// The head sums so far (group g's channel o at hp + group g + channel o)
// plus a.
template <class V, int G>
A2_LANES_INLINE void HeadSum(const typename V::R (&a)[G][3], const float* hp, int group, int channel, bool first,
                             typename V::R (&h)[G][3], bool part = false)
{
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
#pragma GCC unroll 3
        for (int o = 0; o < 3; ++o) {
            h[g][o] = first ? a[g][o] : V::Add(V::Load(hp + group * g + channel * o, part && g == G - 1), a[g][o]);
        }
    }
}

// In place, the layer inputs x to the next layer's inputs: x + bias + M a.
template <class V, int G, class K>
A2_LANES_INLINE void Mix(const typename V::R (&a)[G][3], typename V::R (&x)[G][3], K k)
{
#pragma GCC unroll 3
    for (int o = 0; o < 3; ++o) {
        const typename V::R b = Shared<V, G>(k(6 + o));
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            x[g][o] = V::Add(x[g][o], b);
        }
    }
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
#pragma GCC unroll 3
        for (int o = 0; o < 3; ++o) {
            const typename V::R m = Shared<V, G>(k(9 + 3 * o + i));
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g) {
                x[g][o] = V::Fma(a[g][i], m, x[g][o]);
            }
        }
    }
}

} // namespace nam::wavenet::a2_lanes
