// Layer and head kernels of the three-channel A2 models, eight frames per
// iteration. aarch64: Advanced SIMD, two-lane vectors in the layer kernels
// (four frame pairs x three channels) and four-lane vectors in the head.
// x86-64 (AVX2 + FMA): one eight-lane vector per channel holds the eight
// frames. Either way each frame sees exactly the operations, in the order, of
// the portable path; this file is built with -ffp-contract=off.
#include "fxcore/nam/a2/a2_kernels.h"
#include "fxcore/nam/a2/a2_fast.h"

#include <cstring>
#include <type_traits>

#if defined(__aarch64__)
#include <arm_neon.h>
#elif NAM_A2_VECTOR
#include "fxcore/nam/a2/a2_lanes.h"

#include <immintrin.h>
#endif

#define A2_SECTION(name) __attribute__((section(#name), noinline))
#define A2_INLINE inline __attribute__((always_inline))

extern "C" {
extern const char __start_a2c3_k6t[] __attribute__((weak));
extern const char __stop_a2c3_k6t[] __attribute__((weak));
extern const char __start_a2c3_k15t[] __attribute__((weak));
extern const char __stop_a2c3_k15t[] __attribute__((weak));
extern const char __start_a2c3_head[] __attribute__((weak));
extern const char __stop_a2c3_head[] __attribute__((weak));
}

namespace nam::wavenet {

alignas(64) const unsigned char a2_dummy_line[64] = {};

A2CodeExtent a2_code_extent_k6t()
{
    return {__start_a2c3_k6t, __stop_a2c3_k6t};
}
A2CodeExtent a2_code_extent_k15t()
{
    return {__start_a2c3_k15t, __stop_a2c3_k15t};
}
A2CodeExtent a2_code_extent_head()
{
    return {__start_a2c3_head, __stop_a2c3_head};
}

void a2_rewind(float* ring, int size, int mirror_frames, int start, int count)
{
    if (count <= 0) {
        return;
    }
    const int end = start + count;
    for (int j = start; j < end && j < size; ++j) {
        if (j < mirror_frames) {
            std::memcpy(ring + 3 * (j + size), ring + 3 * j, 3 * sizeof(float));
        }
    }
    for (int j = start < size ? size : start; j < end; ++j) {
        std::memcpy(ring + 3 * (j - size), ring + 3 * j, 3 * sizeof(float));
    }
}

#if NAM_A2_VECTOR

namespace {

#if defined(__aarch64__)
A2_INLINE const char* Addr(std::uint64_t v)
{
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(v));
}

// Per iteration j: two lines of every plan entry, one stage ahead.
A2_INLINE void PlanPrefetch(const std::uint64_t* e, int j)
{
    for (int k = 0; k < 5; ++k) {
        const char* p = Addr(e[k]) + 96 * j;
        __builtin_prefetch(p, 0, 3);
        __builtin_prefetch(p + 64, 0, 3);
    }
    const std::uint64_t o5 = 128u * j < e[9] ? 128u * j : e[9];
    __builtin_prefetch(Addr(e[5]) + o5, 0, 3);
    __builtin_prefetch(Addr(e[5]) + o5 + 64, 0, 3);
    const std::uint64_t o11 = 128u * j < e[12] ? 128u * j : e[12];
    __builtin_prefetch(Addr(e[11]) + o11, 0, 3);
    __builtin_prefetch(Addr(e[11]) + o11 + 64, 0, 3);
    for (int k = 6; k < 8; ++k) {
        const char* p = Addr(e[k]) + 96 * j;
        __builtin_prefetch(p, 1, 3);
        __builtin_prefetch(p + 64, 1, 3);
    }
    const std::uint64_t o8 = 96u * j < e[10] ? 96u * j : e[10];
    __builtin_prefetch(Addr(e[8]) + o8, 1, 3);
    __builtin_prefetch(Addr(e[8]) + o8 + 64, 1, 3);
}
#endif

// The group-store rule: four frames (12 floats) at running position p.
template <class Store>
A2_INLINE void GroupStore(const A2RingView* v, std::int32_t p, Store store)
{
    const std::int32_t size = v->ring_size;
    const std::int32_t q = p < size ? p : p - size;
    store(v->ring + 3 * q);
    if (q < v->max_buffer_size) {
        store(v->ring + 3 * (size + q));
    }
    if (p < size && size <= p + 3) {
        a2_rewind(v->ring, size, v->max_buffer_size, p, 4);
    }
}

#if defined(__aarch64__)

A2_INLINE void StoreGroup(const A2RingView* v, std::int32_t p, float32x4x3_t f)
{
    GroupStore(v, p, [&](float* d) { vst3q_f32(d, f); });
}

template <int K>
A2_INLINE void LayerKernel(const float* const* taps, const float* cst, const float* rec, const float* cond,
                           float* hs, const A2RingView* next, const A2RingView* head, bool first, float slope,
                           const A2PrefetchPlan* plan, std::int32_t n)
{
    if (n <= 0) {
        return;
    }
    std::uint64_t e[13];
    std::memcpy(e, plan->entry, sizeof(e));
    const float* tp[K];
    for (int t = 0; t < K; ++t) {
        tp[t] = taps[t];
    }
    const float32x2_t vs = vdup_n_f32(slope);
    const float32x2_t c0 = vld1_f32(cst + 0), c1 = vld1_f32(cst + 2), c2 = vld1_f32(cst + 4);
    const float32x2_t m0 = vld1_f32(cst + 6), m1 = vld1_f32(cst + 8), m2 = vld1_f32(cst + 10);
    const float32x2_t b0 = vld1_f32(cst + 12), b1 = vld1_f32(cst + 14), b2 = vld1_f32(cst + 16);
    const float32x2_t M00 = vld1_f32(cst + 18), M01 = vld1_f32(cst + 20), M02 = vld1_f32(cst + 22);
    const float32x2_t M10 = vld1_f32(cst + 24), M11 = vld1_f32(cst + 26), M12 = vld1_f32(cst + 28);
    const float32x2_t M20 = vld1_f32(cst + 30), M21 = vld1_f32(cst + 32), M22 = vld1_f32(cst + 34);
    for (int j = 0; 8 * j < n; ++j) {
        const int i0 = 8 * j;
        float32x2_t z[4][3];
        float32x2x3_t x[4];
        PlanPrefetch(e, j);
#pragma GCC unroll 16
        for (int t = 0; t < K; ++t) {
            const float* w = rec + 16 * t;
            const float32x4_t col1 = vld1q_f32(w);
            const float32x2_t w00 = vld1_f32(w + 4), w10 = vld1_f32(w + 6), w20 = vld1_f32(w + 8);
            const float32x2_t w02 = vld1_f32(w + 10), w12 = vld1_f32(w + 12), w22 = vld1_f32(w + 14);
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                const float32x2x3_t r = vld3_f32(tp[t] + 3 * (i0 + 2 * k));
                float32x2_t u0 = vmul_laneq_f32(r.val[1], col1, 0);
                float32x2_t u1 = vmul_laneq_f32(r.val[1], col1, 1);
                float32x2_t u2 = vmul_laneq_f32(r.val[1], col1, 2);
                u0 = vfma_f32(u0, r.val[0], w00);
                u1 = vfma_f32(u1, r.val[0], w10);
                u2 = vfma_f32(u2, r.val[0], w20);
                z[k][0] = vadd_f32(t == 0 ? c0 : z[k][0], u0);
                z[k][1] = vadd_f32(t == 0 ? c1 : z[k][1], u1);
                z[k][2] = vadd_f32(t == 0 ? c2 : z[k][2], u2);
                z[k][0] = vfma_f32(z[k][0], r.val[2], w02);
                z[k][1] = vfma_f32(z[k][1], r.val[2], w12);
                z[k][2] = vfma_f32(z[k][2], r.val[2], w22);
                if (t == K - 1) {
                    x[k] = r;
                }
            }
        }
        float32x2_t a[4][3], h[4][3], y[4][3];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const float32x2_t cv = vld1_f32(cond + i0 + 2 * k);
            z[k][0] = vfma_f32(z[k][0], cv, m0);
            z[k][1] = vfma_f32(z[k][1], cv, m1);
            z[k][2] = vfma_f32(z[k][2], cv, m2);
            for (int o = 0; o < 3; ++o) {
                a[k][o] = vmax_f32(z[k][o], vmul_f32(z[k][o], vs));
                float* hp = hs + 24 * j + 6 * k + 2 * o;
                h[k][o] = first ? a[k][o] : vadd_f32(vld1_f32(hp), a[k][o]);
                if (!head) {
                    vst1_f32(hp, h[k][o]);
                }
            }
            if (next) {
                y[k][0] = vadd_f32(x[k].val[0], b0);
                y[k][1] = vadd_f32(x[k].val[1], b1);
                y[k][2] = vadd_f32(x[k].val[2], b2);
                y[k][0] = vfma_f32(y[k][0], a[k][0], M00);
                y[k][1] = vfma_f32(y[k][1], a[k][0], M10);
                y[k][2] = vfma_f32(y[k][2], a[k][0], M20);
                y[k][0] = vfma_f32(y[k][0], a[k][1], M01);
                y[k][1] = vfma_f32(y[k][1], a[k][1], M11);
                y[k][2] = vfma_f32(y[k][2], a[k][1], M21);
                y[k][0] = vfma_f32(y[k][0], a[k][2], M02);
                y[k][1] = vfma_f32(y[k][1], a[k][2], M12);
                y[k][2] = vfma_f32(y[k][2], a[k][2], M22);
            }
        }
        if (head) {
            for (int g = 0; g < 2; ++g) {
                float32x4x3_t f;
                for (int o = 0; o < 3; ++o) {
                    f.val[o] = vcombine_f32(h[2 * g][o], h[2 * g + 1][o]);
                }
                StoreGroup(head, head->write_pos + i0 + 4 * g, f);
            }
        }
        if (next) {
            for (int g = 0; g < 2; ++g) {
                float32x4x3_t f;
                for (int o = 0; o < 3; ++o) {
                    f.val[o] = vcombine_f32(y[2 * g][o], y[2 * g + 1][o]);
                }
                StoreGroup(next, next->write_pos + i0 + 4 * g, f);
            }
        }
    }
}

} // namespace

A2_SECTION(a2c3_head) void a2c3_head(const A2HeadView* view, std::int32_t read_limit, float* out, std::int32_t n)
{
    if (n <= 0) {
        return;
    }
    const float* w = view->weights;
    const float32x4_t bias = vdupq_n_f32(view->bias);
    const float32x4_t scale = vdupq_n_f32(view->scale);
    const std::int32_t wp = *view->write_pos;
    float local[3 * 24];
    for (int g = 0; g < n; g += 8) {
        const std::int32_t start = (wp - n + g - 15) & view->ring_mask;
        const float* win = view->ring + 3 * start;
        if (!(start + 22 < read_limit)) {
            for (int i = 0; i < 23; ++i) {
                std::memcpy(local + 3 * i, view->ring + 3 * ((start + i) & view->ring_mask), 3 * sizeof(float));
            }
            win = local;
        }
        float32x4_t lo = bias, hi = bias;
#pragma GCC unroll 16
        for (int t = 0; t < 16; ++t) {
            const float32x4x3_t a = vld3q_f32(win + 3 * t);
            const float32x4x3_t b = vld3q_f32(win + 3 * (t + 4));
            float32x4_t pa = vmulq_n_f32(a.val[2], w[3 * t + 2]);
            float32x4_t pb = vmulq_n_f32(b.val[2], w[3 * t + 2]);
            pa = vfmaq_n_f32(pa, a.val[1], w[3 * t + 1]);
            pb = vfmaq_n_f32(pb, b.val[1], w[3 * t + 1]);
            pa = vfmaq_n_f32(pa, a.val[0], w[3 * t]);
            pb = vfmaq_n_f32(pb, b.val[0], w[3 * t]);
            lo = vaddq_f32(lo, pa);
            hi = vaddq_f32(hi, pb);
        }
        vst1q_f32(out + g, vmulq_f32(lo, scale));
        vst1q_f32(out + g + 4, vmulq_f32(hi, scale));
    }
}

void a2c3_input_group(const float* x, const float* rechannel, const A2RingView* view, std::int32_t p)
{
    const float32x4_t v = vld1q_f32(x);
    float32x4x3_t f;
    f.val[0] = vmulq_n_f32(v, rechannel[0]);
    f.val[1] = vmulq_n_f32(v, rechannel[1]);
    f.val[2] = vmulq_n_f32(v, rechannel[2]);
    StoreGroup(view, p, f);
}

#else // x86-64, AVX2 + FMA

// Eight frames (24 floats) into one vector per channel, frames 0..7 in order.
A2_INLINE void Deinterleave8(const float* p, __m256& x, __m256& y, __m256& z)
{
    __m256 m03 = _mm256_castps128_ps256(_mm_loadu_ps(p));
    __m256 m14 = _mm256_castps128_ps256(_mm_loadu_ps(p + 4));
    __m256 m25 = _mm256_castps128_ps256(_mm_loadu_ps(p + 8));
    m03 = _mm256_insertf128_ps(m03, _mm_loadu_ps(p + 12), 1);
    m14 = _mm256_insertf128_ps(m14, _mm_loadu_ps(p + 16), 1);
    m25 = _mm256_insertf128_ps(m25, _mm_loadu_ps(p + 20), 1);
    const __m256 xy = _mm256_shuffle_ps(m14, m25, _MM_SHUFFLE(2, 1, 3, 2));
    const __m256 yz = _mm256_shuffle_ps(m03, m14, _MM_SHUFFLE(1, 0, 2, 1));
    x = _mm256_shuffle_ps(m03, xy, _MM_SHUFFLE(2, 0, 3, 0));
    y = _mm256_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0));
    z = _mm256_shuffle_ps(yz, m25, _MM_SHUFFLE(3, 0, 3, 1));
}

// The inverse: r03/r14/r25 hold frames 0..3 in their low halves, 4..7 in the high.
A2_INLINE void Interleave8(__m256 x, __m256 y, __m256 z, __m256& r03, __m256& r14, __m256& r25)
{
    const __m256 rxy = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 ryz = _mm256_shuffle_ps(y, z, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 rzx = _mm256_shuffle_ps(z, x, _MM_SHUFFLE(3, 1, 2, 0));
    r03 = _mm256_shuffle_ps(rxy, rzx, _MM_SHUFFLE(2, 0, 2, 0));
    r14 = _mm256_shuffle_ps(ryz, rxy, _MM_SHUFFLE(3, 1, 2, 0));
    r25 = _mm256_shuffle_ps(rzx, ryz, _MM_SHUFFLE(3, 1, 3, 1));
}

A2_INLINE void StoreGroup(const A2RingView* v, std::int32_t p, __m128 a, __m128 b, __m128 c)
{
    GroupStore(v, p, [&](float* d) {
        _mm_storeu_ps(d, a);
        _mm_storeu_ps(d + 4, b);
        _mm_storeu_ps(d + 8, c);
    });
}

A2_INLINE void StoreEight(const A2RingView* v, std::int32_t p, __m256 x, __m256 y, __m256 z)
{
    __m256 r03, r14, r25;
    Interleave8(x, y, z, r03, r14, r25);
    StoreGroup(v, p, _mm256_castps256_ps128(r03), _mm256_castps256_ps128(r14), _mm256_castps256_ps128(r25));
    StoreGroup(v, p + 4, _mm256_extractf128_ps(r03, 1), _mm256_extractf128_ps(r14, 1),
               _mm256_extractf128_ps(r25, 1));
}

A2_INLINE __m256 B(const float* p)
{
    return _mm256_broadcast_ss(p);
}

// Head-sum layout between the kernels of one block: per iteration 24 floats,
// channel 0's eight frames, then channel 1's, then channel 2's.
//
// Each frame takes the operations of the portable path in their order; only
// the loops are turned around: for a run of up to eight iterations the taps
// are the outer loop, so a tap's nine weights stay in registers and the
// iterations' sums (kept on the stack) are independent chains. The plan's
// data prefetches are left out here: measured, they only cost time.
constexpr int kRun = 8;

template <int K>
A2_INLINE void LayerKernel(const float* const* taps, const float* cst, const float* rec, const float* cond,
                           float* hs, const A2RingView* next, const A2RingView* head, bool first, float slope,
                           const A2PrefetchPlan* plan, std::int32_t n)
{
    if (n <= 0) {
        return;
    }
    (void)plan; // the hardware prefetchers of these cores follow the streams
    const float* tp[K];
    for (int t = 0; t < K; ++t) {
        tp[t] = taps[t];
    }
    const __m256 vs = _mm256_set1_ps(slope);
    alignas(32) float zb[kRun * 24];
    alignas(32) float xb[kRun * 24];
    for (int base = 0; base < n; base += 8 * kRun) {
        const int iters = (n - base) / 8 < kRun ? (n - base) / 8 : kRun;
        auto tap = [&](int t, auto first_tap) {
            const float* w = rec + 16 * t;
            const __m256 w01 = B(w + 0), w11 = B(w + 1), w21 = B(w + 2);
            const __m256 w00 = B(w + 4), w10 = B(w + 6), w20 = B(w + 8);
            const __m256 w02 = B(w + 10), w12 = B(w + 12), w22 = B(w + 14);
            const float* src = tp[t] + 3 * base;
            for (int i = 0; i < iters; ++i) {
                float* z = zb + 24 * i;
                __m256 r0, r1, r2;
                Deinterleave8(src + 24 * i, r0, r1, r2);
                __m256 u0 = _mm256_mul_ps(r1, w01);
                __m256 u1 = _mm256_mul_ps(r1, w11);
                __m256 u2 = _mm256_mul_ps(r1, w21);
                u0 = _mm256_fmadd_ps(r0, w00, u0);
                u1 = _mm256_fmadd_ps(r0, w10, u1);
                u2 = _mm256_fmadd_ps(r0, w20, u2);
                __m256 z0, z1, z2;
                if constexpr (decltype(first_tap)::value) {
                    z0 = _mm256_add_ps(B(cst + 0), u0);
                    z1 = _mm256_add_ps(B(cst + 2), u1);
                    z2 = _mm256_add_ps(B(cst + 4), u2);
                } else {
                    z0 = _mm256_add_ps(_mm256_load_ps(z), u0);
                    z1 = _mm256_add_ps(_mm256_load_ps(z + 8), u1);
                    z2 = _mm256_add_ps(_mm256_load_ps(z + 16), u2);
                }
                _mm256_store_ps(z, _mm256_fmadd_ps(r2, w02, z0));
                _mm256_store_ps(z + 8, _mm256_fmadd_ps(r2, w12, z1));
                _mm256_store_ps(z + 16, _mm256_fmadd_ps(r2, w22, z2));
                if (t == K - 1) {
                    _mm256_store_ps(xb + 24 * i, r0);
                    _mm256_store_ps(xb + 24 * i + 8, r1);
                    _mm256_store_ps(xb + 24 * i + 16, r2);
                }
            }
        };
        tap(0, std::true_type());
        for (int t = 1; t < K; ++t) {
            tap(t, std::false_type());
        }
        for (int i = 0; i < iters; ++i) {
            const int j = base / 8 + i;
            const int i0 = 8 * j;
            const float* z = zb + 24 * i;
            auto k = [cst](int c) { return B(cst + 2 * c); };
            __m256 a[1][3] = {{_mm256_load_ps(z), _mm256_load_ps(z + 8), _mm256_load_ps(z + 16)}};
            a2_lanes::Activate<a2_lanes::Lanes8>(a, cond + i0, vs, k);
            float* hp = hs + 24 * j;
            __m256 h[1][3];
            a2_lanes::HeadSum<a2_lanes::Lanes8>(a, hp, 24, 8, first, h);
            if (head) {
                StoreEight(head, head->write_pos + i0, h[0][0], h[0][1], h[0][2]);
            } else {
#pragma GCC unroll 3
                for (int o = 0; o < 3; ++o) {
                    _mm256_storeu_ps(hp + 8 * o, h[0][o]);
                }
            }
            if (next) {
                const float* x = xb + 24 * i;
                __m256 y[1][3] = {{_mm256_load_ps(x), _mm256_load_ps(x + 8), _mm256_load_ps(x + 16)}};
                a2_lanes::Mix<a2_lanes::Lanes8>(a, y, k);
                StoreEight(next, next->write_pos + i0, y[0][0], y[0][1], y[0][2]);
            }
        }
    }
}

} // namespace

A2_SECTION(a2c3_head) void a2c3_head(const A2HeadView* view, std::int32_t read_limit, float* out, std::int32_t n)
{
    if (n <= 0) {
        return;
    }
    const float* w = view->weights;
    const __m256 bias = _mm256_set1_ps(view->bias);
    const __m256 scale = _mm256_set1_ps(view->scale);
    const std::int32_t wp = *view->write_pos;
    alignas(32) float local[3 * 24];
    alignas(32) float plane[3][24];
    for (int g = 0; g < n; g += 8) {
        const std::int32_t start = (wp - n + g - 15) & view->ring_mask;
        const float* win = view->ring + 3 * start;
        if (!(start + 22 < read_limit)) {
            for (int i = 0; i < 23; ++i) {
                std::memcpy(local + 3 * i, view->ring + 3 * ((start + i) & view->ring_mask), 3 * sizeof(float));
            }
            std::memset(local + 69, 0, 3 * sizeof(float));
            win = local;
        }
        for (int b = 0; b < 3; ++b) {
            __m256 h0, h1, h2;
            Deinterleave8(win + 24 * b, h0, h1, h2);
            _mm256_store_ps(plane[0] + 8 * b, h0);
            _mm256_store_ps(plane[1] + 8 * b, h1);
            _mm256_store_ps(plane[2] + 8 * b, h2);
        }
        __m256 y = bias;
#pragma GCC unroll 16
        for (int t = 0; t < 16; ++t) {
            __m256 p = _mm256_mul_ps(_mm256_loadu_ps(plane[2] + t), B(w + 3 * t + 2));
            p = _mm256_fmadd_ps(_mm256_loadu_ps(plane[1] + t), B(w + 3 * t + 1), p);
            p = _mm256_fmadd_ps(_mm256_loadu_ps(plane[0] + t), B(w + 3 * t), p);
            y = _mm256_add_ps(y, p);
        }
        _mm256_storeu_ps(out + g, _mm256_mul_ps(y, scale));
    }
}

void a2c3_input_group(const float* x, const float* rechannel, const A2RingView* view, std::int32_t p)
{
    const __m128 v = _mm_loadu_ps(x);
    const __m128 f0 = _mm_mul_ps(v, _mm_set1_ps(rechannel[0]));
    const __m128 f1 = _mm_mul_ps(v, _mm_set1_ps(rechannel[1]));
    const __m128 f2 = _mm_mul_ps(v, _mm_set1_ps(rechannel[2]));
    // Frames 0..3 interleaved, through the eight-frame form's low halves.
    __m256 r03, r14, r25;
    Interleave8(_mm256_castps128_ps256(f0), _mm256_castps128_ps256(f1), _mm256_castps128_ps256(f2), r03, r14,
                r25);
    StoreGroup(view, p, _mm256_castps256_ps128(r03), _mm256_castps256_ps128(r14), _mm256_castps256_ps128(r25));
}

#endif

A2_SECTION(a2c3_k6t)
void a2c3_k6t(const float* const* taps, const float* constants, const float* tap_records, const float* condition,
              float* head_sum, const A2RingView* next, const A2RingView* head, bool first, float slope,
              const A2PrefetchPlan* plan, std::int32_t n)
{
    LayerKernel<6>(taps, constants, tap_records, condition, head_sum, next, head, first, slope, plan, n);
}

A2_SECTION(a2c3_k15t)
void a2c3_k15t(const float* const* taps, const float* constants, const float* tap_records, const float* condition,
               float* head_sum, const A2RingView* next, const A2RingView* head, bool first, float slope,
               const A2PrefetchPlan* plan, std::int32_t n)
{
    LayerKernel<15>(taps, constants, tap_records, condition, head_sum, next, head, first, slope, plan, n);
}

#endif // NAM_A2_VECTOR

} // namespace nam::wavenet
