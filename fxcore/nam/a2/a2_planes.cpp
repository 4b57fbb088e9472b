// The plane kernels of the three-channel A2 models (x86-64, AVX2 + FMA). A
// vector holds eight frames of one channel; the taps read the planes with
// plain loads, so no frame is ever deinterleaved. A layer pass takes up to 64
// frames and runs the outputs of two eight-frame groups at once: their six
// sums stay in registers through all the taps, each plane vector loaded feeds
// all three outputs and each tap weight loaded feeds both groups. Built with
// -ffp-contract=off: every frame sees the portable path's operations in their
// order.
#include "fxcore/nam/a2/a2_planes.h"

#if NAM_A2_PLANES
#include "fxcore/nam/a2/a2_avx2.h"
#endif

#if NAM_A2_PLANES

#include <immintrin.h>

#include <cstddef>
#include <type_traits>

#define A2_INLINE inline __attribute__((always_inline))

namespace nam::wavenet {

namespace {

constexpr int kPass = 64;

A2_INLINE __m256 B(const float* p)
{
    return _mm256_broadcast_ss(p);
}

// Constant k of a layer's wide block: eight copies at 8k.
A2_INLINE __m256 C(const float* cst, int k)
{
    return _mm256_load_ps(cst + 8 * k);
}

// Stores one vector per channel of frames from running position p on: at the
// frame, in the mirror, and wrapped past the ring's end.
A2_INLINE void StorePlanes(const A2PlaneTarget* v, std::int32_t p, __m256 x, __m256 y, __m256 z)
{
    const std::int32_t size = v->planes.size;
    const std::int32_t q = p < size ? p : p - size;
    const std::ptrdiff_t stride = v->planes.stride;
    float* const b = v->planes.base + q;
    const bool mirror = q < v->planes.mirror;
    const bool wrap = q + 8 > size;
    const __m256 f[3] = {x, y, z};
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        _mm256_storeu_ps(b + c * stride, f[c]);
    }
    if (mirror) {
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            _mm256_storeu_ps(b + c * stride + size, f[c]);
        }
    }
    if (wrap) {
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            _mm256_storeu_ps(b + c * stride - size, f[c]);
        }
    }
}

// Calls f with std::integral_constant<int, count> for a count of 1 .. Max.
template <int Max, class F>
A2_INLINE void WithGroups(int count, F f)
{
    if constexpr (Max > 1) {
        if (count < Max) {
            WithGroups<Max - 1>(count, f);
            return;
        }
    }
    f(std::integral_constant<int, Max>());
}

// Tap weights W(o, i) in a packed record: channel 1 at 0..2, channels 0 and 2 in pairs.
constexpr int kTapWeight[3][3] = {{4, 0, 10}, {6, 1, 12}, {8, 2, 14}};

// Eight-frame groups a layer pass runs side by side: their six sums, the
// tap's six plane vectors and three weights fill the sixteen registers.
constexpr int kLayerGroups = 2;

// Calls f with std::bool_constant<b>.
template <class F>
A2_INLINE void WithFlag(bool b, F f)
{
    if (b) {
        f(std::true_type());
    } else {
        f(std::false_type());
    }
}

// Head-sum layout between the kernels of one block: per eight frames 24
// floats, channel 0's eight frames, then channel 1's, then channel 2's.
// Last: the layer writes the head planes (`head`) and no next layer.
template <int K, int G, bool First, bool Last>
A2_INLINE void LayerGroups(const float* planes, std::int32_t plane, const std::int32_t* off, int f0, std::int32_t i0,
                           const float* cst, const float* rec, const float* cond, float* hs,
                           const A2PlaneTarget* next, const A2PlaneTarget* head, __m256 vs)
{
    // The first tap's "bias + u" is the sum's first addition.
    __m256 z[G][3];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
#pragma GCC unroll 3
        for (int o = 0; o < 3; ++o) {
            z[g][o] = C(cst, o);
        }
    }
    const float* p0 = planes + f0;
    // The last tap's plane vectors are the layer's inputs at the pass's frames.
    __m256 x[G][3];
    for (int t = 0; t < K; ++t) {
        const float* w = rec + 16 * t;
        const float* q = p0 + off[t];
#pragma GCC unroll 2
        for (int g = 0; g < G; ++g) {
#pragma GCC unroll 3
            for (int i = 0; i < 3; ++i) {
                x[g][i] = _mm256_loadu_ps(q + i * plane + 8 * g);
            }
        }
#pragma GCC unroll 3
        for (int o = 0; o < 3; ++o) {
            const __m256 w0 = B(w + kTapWeight[o][0]);
            const __m256 w1 = B(w + kTapWeight[o][1]);
            const __m256 w2 = B(w + kTapWeight[o][2]);
#pragma GCC unroll 2
            for (int g = 0; g < G; ++g) {
                __m256 u = _mm256_mul_ps(x[g][1], w1);
                u = _mm256_fmadd_ps(x[g][0], w0, u);
                z[g][o] = _mm256_add_ps(z[g][o], u);
                z[g][o] = _mm256_fmadd_ps(x[g][2], w2, z[g][o]);
            }
        }
    }
    auto k = [cst](int j) { return C(cst, j); };
    a2_avx2::Activate(z, cond + i0, vs, k);
    float* hp = hs + 3 * i0;
    __m256 h[G][3];
    a2_avx2::HeadSum(z, hp, First, h);
#pragma GCC unroll 2
    for (int g = 0; g < G; ++g) {
        if constexpr (Last) {
            StorePlanes(head, head->write_pos + i0 + 8 * g, h[g][0], h[g][1], h[g][2]);
        } else {
#pragma GCC unroll 3
            for (int o = 0; o < 3; ++o) {
                _mm256_storeu_ps(hp + 24 * g + 8 * o, h[g][o]);
            }
        }
    }
    if constexpr (!Last) {
        a2_avx2::Mix(z, x, k);
#pragma GCC unroll 2
        for (int g = 0; g < G; ++g) {
            StorePlanes(next, next->write_pos + i0 + 8 * g, x[g][0], x[g][1], x[g][2]);
        }
    }
}

template <int K>
A2_INLINE void LayerKernel(const A2Planes* src, std::int32_t start, std::int32_t dilation, const float* cst,
                           const float* rec, const float* cond, float* hs, const A2PlaneTarget* next,
                           const A2PlaneTarget* head, bool first, float slope, std::int32_t n)
{
    const __m256 vs = _mm256_set1_ps(slope);
    const std::int32_t mask = src->size - 1;
    std::int32_t off[K];
    for (int base = 0; base < n; base += kPass) {
        const int frames = n - base < kPass ? n - base : kPass;
        for (int t = 0; t < K; ++t) {
            off[t] = (start + t * dilation + base) & mask;
        }
        for (int f0 = 0; f0 < frames; f0 += 8 * kLayerGroups) {
            const int groups = (frames - f0) / 8 < kLayerGroups ? (frames - f0) / 8 : kLayerGroups;
            WithGroups<kLayerGroups>(groups, [&](auto g) {
                WithFlag(first, [&](auto is_first) {
                    WithFlag(head != nullptr, [&](auto is_last) {
                        LayerGroups<K, decltype(g)::value, decltype(is_first)::value, decltype(is_last)::value>(
                            src->base, src->stride, off, f0, base + f0, cst, rec, cond, hs, next, head, vs);
                    });
                });
            });
        }
    }
}

// G groups of eight outputs side by side.
template <int G>
A2_INLINE void HeadGroups(const float* planes, std::int32_t plane, const float* w, __m256 bias, __m256 scale,
                          float* out)
{
    __m256 acc[G];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
        acc[g] = bias;
    }
    for (int t = 0; t < 16; ++t) {
        const __m256 w0 = B(w + 3 * t), w1 = B(w + 3 * t + 1), w2 = B(w + 3 * t + 2);
        const float* h = planes + t;
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            __m256 p = _mm256_mul_ps(_mm256_loadu_ps(h + 2 * plane + 8 * g), w2);
            p = _mm256_fmadd_ps(_mm256_loadu_ps(h + plane + 8 * g), w1, p);
            p = _mm256_fmadd_ps(_mm256_loadu_ps(h + 8 * g), w0, p);
            acc[g] = _mm256_add_ps(acc[g], p);
        }
    }
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
        _mm256_storeu_ps(out + 8 * g, _mm256_mul_ps(acc[g], scale));
    }
}

} // namespace

void a2p_k6t(const A2Planes* source, std::int32_t start, std::int32_t dilation, const float* constants,
             const float* tap_records, const float* condition, float* head_sum, const A2PlaneTarget* next,
             const A2PlaneTarget* head, bool first, float slope, std::int32_t n)
{
    LayerKernel<6>(source, start, dilation, constants, tap_records, condition, head_sum, next, head, first, slope, n);
}

void a2p_k15t(const A2Planes* source, std::int32_t start, std::int32_t dilation, const float* constants,
              const float* tap_records, const float* condition, float* head_sum, const A2PlaneTarget* next,
              const A2PlaneTarget* head, bool first, float slope, std::int32_t n)
{
    LayerKernel<15>(source, start, dilation, constants, tap_records, condition, head_sum, next, head, first, slope,
                    n);
}

void a2p_head(const A2Planes* ring, std::int32_t write_pos, const float* weights, float bias, float scale, float* out,
              std::int32_t n)
{
    const __m256 vb = _mm256_set1_ps(bias);
    const __m256 vs = _mm256_set1_ps(scale);
    for (int base = 0; base < n; base += kPass) {
        const int frames = n - base < kPass ? n - base : kPass;
        // The window's 15 older frames stay inside the planes' mirror.
        const float* planes = ring->base + ((write_pos - n + base - 15) & (ring->size - 1));
        WithGroups<8>(frames / 8, [&](auto g) {
            HeadGroups<decltype(g)::value>(planes, ring->stride, weights, vb, vs, out + base);
        });
    }
}

void a2p_input(const float* x, const float* rechannel, const A2PlaneTarget* target, std::int32_t n)
{
    const __m256 r0 = B(rechannel), r1 = B(rechannel + 1), r2 = B(rechannel + 2);
    for (int g = 0; g < n; g += 8) {
        const __m256 v = _mm256_loadu_ps(x + g);
        StorePlanes(target, target->write_pos + g, _mm256_mul_ps(v, r0), _mm256_mul_ps(v, r1), _mm256_mul_ps(v, r2));
    }
}

} // namespace nam::wavenet

#endif // NAM_A2_PLANES
