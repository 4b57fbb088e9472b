// The cascade on x86-64 (AVX2, or AVX-512 where the processor has it) runs
// up to 48 sections at once along a wavefront: at step t section s filters
// sample t - K·s, its input being what section s - 1 gave K steps before (K
// is 1 or 2). Every lane does the section's own operations in their order
// (products, then four sums left to right, each rounded), so the samples
// equal those of one section after another; this file is built without
// contraction. Elsewhere the sections run one after another.
#include "fxcore/models/daz/biquad_cascade.h"

#include "fxcore/core/audio/dsp/biquad_section.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>
#define BIQUAD_CASCADE_AVX2 1
#endif

#if BIQUAD_CASCADE_AVX2

namespace {

constexpr int kLanes = 8;

// The inputs of a vector's sections: lane l takes lane l - 1 of y, lane 0
// lane 7 of before (two in-lane shuffles: a lane-crossing permute is slower).
inline __attribute__((always_inline)) __m256 Feed(__m256 y, __m256 before)
{
    const __m256 halves = _mm256_permute2f128_ps(y, before, 0x03);  // before's upper half, y's lower
    return _mm256_castsi256_ps(_mm256_alignr_epi8(_mm256_castps_si256(y), _mm256_castps_si256(halves), 12));
}

// Histories of eight sections ({x1, x2, y1, y2} each) to four vectors of
// eight lanes and back: two 4x4 transposes in the halves.
inline __attribute__((always_inline)) void LoadHistory(const float* st, __m256 h[4])
{
    const __m256 r0 = _mm256_loadu_ps(st), r1 = _mm256_loadu_ps(st + 8);
    const __m256 r2 = _mm256_loadu_ps(st + 16), r3 = _mm256_loadu_ps(st + 24);
    const __m256 u0 = _mm256_permute2f128_ps(r0, r2, 0x20), u1 = _mm256_permute2f128_ps(r0, r2, 0x31);
    const __m256 u2 = _mm256_permute2f128_ps(r1, r3, 0x20), u3 = _mm256_permute2f128_ps(r1, r3, 0x31);
    const __m256 t0 = _mm256_unpacklo_ps(u0, u1), t1 = _mm256_unpacklo_ps(u2, u3);
    const __m256 t2 = _mm256_unpackhi_ps(u0, u1), t3 = _mm256_unpackhi_ps(u2, u3);
    h[0] = _mm256_shuffle_ps(t0, t1, 0x44);
    h[1] = _mm256_shuffle_ps(t0, t1, 0xEE);
    h[2] = _mm256_shuffle_ps(t2, t3, 0x44);
    h[3] = _mm256_shuffle_ps(t2, t3, 0xEE);
}

inline __attribute__((always_inline)) void StoreHistory(const __m256 h[4], float* st)
{
    const __m256 t0 = _mm256_unpacklo_ps(h[0], h[1]), t1 = _mm256_unpacklo_ps(h[2], h[3]);
    const __m256 t2 = _mm256_unpackhi_ps(h[0], h[1]), t3 = _mm256_unpackhi_ps(h[2], h[3]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t1, 0x44), u1 = _mm256_shuffle_ps(t0, t1, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t2, t3, 0x44), u3 = _mm256_shuffle_ps(t2, t3, 0xEE);
    _mm256_storeu_ps(st, _mm256_permute2f128_ps(u0, u1, 0x20));
    _mm256_storeu_ps(st + 8, _mm256_permute2f128_ps(u2, u3, 0x20));
    _mm256_storeu_ps(st + 16, _mm256_permute2f128_ps(u0, u1, 0x31));
    _mm256_storeu_ps(st + 24, _mm256_permute2f128_ps(u2, u3, 0x31));
}

// One pass over up to G·8 sections with their histories in registers. Lane
// l of vector v is section s = 8v + l of the pass; at step t it filters
// sample t - K·s, its input being what section s - 1 gave K steps before
// (with K = 2 its y2: the hand-over has two steps to arrive). A vector none
// of whose lanes has a sample is skipped. Before its first sample a lane
// keeps its history. Past its last one, with K = 1 it keeps it too; with
// K = 2 it runs on (the step after hands the last sample over), its history
// kept from the step that took that sample.
template <int G, int K>
void RunPass(const float* coef, float* states, int count, float* buf, int frames)
{
    alignas(32) float c[5][G][kLanes];
    alignas(32) float h[4][G][kLanes];
    __m256 x1[G], x2[G], y1[G], y2[G];
    const __m256i five = _mm256_setr_epi32(0, 5, 10, 15, 20, 25, 30, 35);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
#pragma GCC unroll 8
    for (int v = 0; v < G; ++v) {
        const int n = std::min(count - kLanes * v, kLanes);  // sections of the vector
        const __m256 in = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane));
        for (int k = 0; k < 5; ++k)
            _mm256_store_ps(c[k][v], _mm256_mask_i32gather_ps(_mm256_setzero_ps(), coef + 5 * kLanes * v + k, five,
                                                              in, 4));
        __m256 r[4];
        if (n == kLanes) {
            LoadHistory(states + 4 * kLanes * v, r);
        } else {
            float part[4 * kLanes] = {};
            std::copy(states + 4 * kLanes * v, states + 4 * kLanes * v + 4 * n, part);
            LoadHistory(part, r);
        }
        x1[v] = r[0];
        x2[v] = r[1];
        y1[v] = r[2];
        y2[v] = r[3];
        if (K > 1) {
            for (int k = 0; k < 4; ++k)
                _mm256_store_ps(h[k][v], r[k]);
        }
    }
    constexpr int kSpan = K * (kLanes - 1);  // lane 0's sample less lane 7's
    const __m256i laneK = _mm256_mullo_epi32(lane, _mm256_set1_epi32(K));
    const __m256i end = _mm256_set1_epi32(frames);
    const __m256i last = _mm256_set1_epi32(frames - 1);
    const __m256i none = _mm256_set1_epi32(-1);
    const int lastSection = count - 1;
    const int outVector = lastSection / kLanes;
    const __m256i outLane = _mm256_set1_epi32(lastSection % kLanes);
    const int steps = frames + K * lastSection;
    for (int t = 0; t < steps; ++t) {
        const __m256 input = _mm256_set1_ps(buf[t < frames ? t : frames - 1]);
        __m256 out = _mm256_setzero_ps();
        // From the last vector down: each reads its feeder before the feeder moves on.
#pragma GCC unroll 8
        for (int v = G - 1; v >= 0; --v) {
            const int first = t - K * kLanes * v;  // lane 0's sample
            if (first < 0 || first - kSpan >= frames + K - 1)
                continue;
            const __m256 x = K > 1 ? Feed(y2[v], v > 0 ? y2[v - 1] : input) : Feed(y1[v], v > 0 ? y1[v - 1] : input);
            __m256 y = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(c[0][v]), x),
                                     _mm256_mul_ps(_mm256_load_ps(c[1][v]), x1[v]));
            y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_load_ps(c[2][v]), x2[v]));
            y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_load_ps(c[3][v]), y1[v]));
            y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_load_ps(c[4][v]), y2[v]));
            const __m256i n = _mm256_sub_epi32(_mm256_set1_epi32(first), laneK);
            const bool started = first - kSpan >= 0;
            const bool running = K > 1 || first < frames;
            if (started && running) {
                x2[v] = x1[v];
                x1[v] = x;
                y2[v] = y1[v];
                y1[v] = y;
            } else {
                __m256i m = _mm256_cmpgt_epi32(n, none);
                if (K == 1)
                    m = _mm256_and_si256(m, _mm256_cmpgt_epi32(end, n));
                const __m256 on = _mm256_castsi256_ps(m);
                x2[v] = _mm256_blendv_ps(x2[v], x1[v], on);
                x1[v] = _mm256_blendv_ps(x1[v], x, on);
                y2[v] = _mm256_blendv_ps(y2[v], y1[v], on);
                y1[v] = _mm256_blendv_ps(y1[v], y, on);
            }
            if (K > 1 && first >= frames - 1 && first - kSpan <= frames - 1) {
                // The lanes that took their last sample keep this history.
                const __m256 done = _mm256_castsi256_ps(_mm256_cmpeq_epi32(n, last));
                _mm256_store_ps(h[0][v], _mm256_blendv_ps(_mm256_load_ps(h[0][v]), x1[v], done));
                _mm256_store_ps(h[1][v], _mm256_blendv_ps(_mm256_load_ps(h[1][v]), x2[v], done));
                _mm256_store_ps(h[2][v], _mm256_blendv_ps(_mm256_load_ps(h[2][v]), y1[v], done));
                _mm256_store_ps(h[3][v], _mm256_blendv_ps(_mm256_load_ps(h[3][v]), y2[v], done));
            }
            if (v == outVector)
                out = y;
        }
        const int n = t - K * lastSection;
        if (n >= 0)
            _mm_store_ss(buf + n, _mm256_castps256_ps128(_mm256_permutevar8x32_ps(out, outLane)));
    }
#pragma GCC unroll 8
    for (int v = 0; v < G; ++v) {
        __m256 r[4] = {x1[v], x2[v], y1[v], y2[v]};
        if (K > 1) {
            for (int k = 0; k < 4; ++k)
                r[k] = _mm256_load_ps(h[k][v]);
        }
        const int n = std::min(count - kLanes * v, kLanes);
        if (n == kLanes) {
            StoreHistory(r, states + 4 * kLanes * v);
        } else {
            float part[4 * kLanes];
            StoreHistory(r, part);
            std::copy(part, part + 4 * n, states + 4 * kLanes * v);
        }
    }
}

#define BIQUAD_AVX512 __attribute__((target("avx512f")))

// Strided rows of up to sixteen sections to vectors and back, by
// permutes of whole rows. Lane j of the k-th vector is p[W·j + k]; the
// index vectors keep only their low bits, so one serves every source.
template <int W>
BIQUAD_AVX512 inline void Columns16(const float* p, int n, __m512 out[W])
{
    __m512 r[W];
    const int total = W * n;
    for (int m = 0; m < W; ++m) {
        const int left = std::clamp(total - 16 * m, 0, 16);
        r[m] = _mm512_maskz_loadu_ps(__mmask16((1u << left) - 1u), p + 16 * m);
    }
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int k = 0; k < W; ++k) {
        const __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(lane, _mm512_set1_epi32(W)), _mm512_set1_epi32(k));
        __m512 v = _mm512_permutex2var_ps(r[0], at, r[1]);
        if (W > 2) {
            const __mmask16 upper = _mm512_cmpgt_epi32_mask(at, _mm512_set1_epi32(31));
            v = _mm512_mask_mov_ps(v, upper, _mm512_permutex2var_ps(r[2], at, r[W > 3 ? 3 : 2]));
        }
        if (W > 4) {
            const __mmask16 top = _mm512_cmpgt_epi32_mask(at, _mm512_set1_epi32(63));
            v = _mm512_mask_mov_ps(v, top, _mm512_maskz_permutexvar_ps(0xFFFF, at, r[W - 1]));
        }
        out[k] = v;
    }
}

// The histories back: {x1, x2, y1, y2} of the first n lanes to st.
BIQUAD_AVX512 inline void Rows16(const __m512 h[4], int n, float* st)
{
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Element e of row m is section 4m + e / 4, value e % 4: from h[0] or h[1]
    // (the odd values the second source), or likewise h[2] or h[3].
    const __mmask16 high = 0xCCCC;
    const int total = 4 * n;
    for (int m = 0; m < 4; ++m) {
        const __m512i at = _mm512_add_epi32(
            _mm512_add_epi32(_mm512_slli_epi32(_mm512_and_si512(lane, _mm512_set1_epi32(1)), 4),
                             _mm512_srli_epi32(lane, 2)),
            _mm512_set1_epi32(4 * m));
        const __m512 r = _mm512_mask_mov_ps(_mm512_permutex2var_ps(h[0], at, h[1]), high,
                                            _mm512_permutex2var_ps(h[2], at, h[3]));
        const int left = std::clamp(total - 16 * m, 0, 16);
        _mm512_mask_storeu_ps(st + 16 * m, __mmask16((1u << left) - 1u), r);
    }
}

// The same pass sixteen sections to a vector where the processor has
// AVX-512 (the histories and the work of a 48-section bank stay in its 32
// registers); always with the two-step hand-over: three vectors leave the
// sections' recurrences setting the pace. Lane l takes lane l - 1 of y2,
// lane 0 lane 15 of the vector before, in one lane shift.
template <int G>
BIQUAD_AVX512 void RunPass16(const float* coef, float* states, int count, float* buf,
                             int frames)
{
    constexpr int kWide = 16;
    constexpr int K = 2;
    __m512 c[5][G], h[4][G];
    __m512 x1[G], x2[G], y1[G], y2[G];
#pragma GCC unroll 4
    for (int v = 0; v < G; ++v) {
        const int n = std::min(count - kWide * v, kWide);
        __m512 r[5];
        Columns16<5>(coef + 5 * kWide * v, n, r);
        for (int k = 0; k < 5; ++k)
            c[k][v] = r[k];
        Columns16<4>(states + 4 * kWide * v, n, r);
        for (int k = 0; k < 4; ++k)
            h[k][v] = r[k];
        x1[v] = h[0][v];
        x2[v] = h[1][v];
        y1[v] = h[2][v];
        y2[v] = h[3][v];
    }
    constexpr int kSpan = K * (kWide - 1);
    const __m512i laneK = _mm512_slli_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), 1);
    const __m512i last = _mm512_set1_epi32(frames - 1);
    const __m512i none = _mm512_set1_epi32(-1);
    const int lastSection = count - 1;
    const int outVector = lastSection / kWide;
    const __m512i outLane = _mm512_set1_epi32(lastSection % kWide);
    const int steps = frames + K * lastSection;
    for (int t = 0; t < steps; ++t) {
        const __m512 input = _mm512_set1_ps(buf[t < frames ? t : frames - 1]);
        __m512 out = _mm512_setzero_ps();
#pragma GCC unroll 4
        for (int v = G - 1; v >= 0; --v) {
            const int first = t - K * kWide * v;
            if (first < 0 || first - kSpan >= frames + K - 1)
                continue;
            const __m512 x = _mm512_castsi512_ps(_mm512_maskz_alignr_epi32(
                0xFFFF, _mm512_castps_si512(y2[v]), _mm512_castps_si512(v > 0 ? y2[v - 1] : input), 15));
            __m512 y = _mm512_add_ps(_mm512_mul_ps(c[0][v], x), _mm512_mul_ps(c[1][v], x1[v]));
            y = _mm512_add_ps(y, _mm512_mul_ps(c[2][v], x2[v]));
            y = _mm512_add_ps(y, _mm512_mul_ps(c[3][v], y1[v]));
            y = _mm512_add_ps(y, _mm512_mul_ps(c[4][v], y2[v]));
            const __m512i n = _mm512_sub_epi32(_mm512_set1_epi32(first), laneK);
            if (first - kSpan >= 0) {
                x2[v] = x1[v];
                x1[v] = x;
                y2[v] = y1[v];
                y1[v] = y;
            } else {
                const __mmask16 on = _mm512_cmpgt_epi32_mask(n, none);
                x2[v] = _mm512_mask_mov_ps(x2[v], on, x1[v]);
                x1[v] = _mm512_mask_mov_ps(x1[v], on, x);
                y2[v] = _mm512_mask_mov_ps(y2[v], on, y1[v]);
                y1[v] = _mm512_mask_mov_ps(y1[v], on, y);
            }
            if (first >= frames - 1 && first - kSpan <= frames - 1) {
                // The lanes that took their last sample keep this history.
                const __mmask16 done = _mm512_cmpeq_epi32_mask(n, last);
                h[0][v] = _mm512_mask_mov_ps(h[0][v], done, x1[v]);
                h[1][v] = _mm512_mask_mov_ps(h[1][v], done, x2[v]);
                h[2][v] = _mm512_mask_mov_ps(h[2][v], done, y1[v]);
                h[3][v] = _mm512_mask_mov_ps(h[3][v], done, y2[v]);
            }
            if (v == outVector)
                out = y;
        }
        const int n = t - K * lastSection;
        if (n >= 0)
            buf[n] = _mm512_cvtss_f32(_mm512_maskz_permutexvar_ps(0xFFFF, outLane, out));
    }
#pragma GCC unroll 4
    for (int v = 0; v < G; ++v) {
        const __m512 kept[4] = {h[0][v], h[1][v], h[2][v], h[3][v]};
        Rows16(kept, std::min(count - kWide * v, kWide), states + 4 * kWide * v);
    }
}

std::atomic<bool> s_WideAllowed{true};

bool HasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f");
    return has && s_WideAllowed.load(std::memory_order_relaxed);
}

}  // namespace

void BiquadCascade_Run(const float* coef, float* states, int32_t count, float* buf, int32_t frames)
{
    count = std::min(count, kBiquadCascadeMax);
    if (count < 1 || frames <= 0)
        return;
    if (count == 1) {
        BiquadSection_Run(FxBiquadCoef{coef[0], coef[1], coef[2], coef[3], coef[4]}, states, buf, frames);
        return;
    }
    // The whole bank in one pass. Up to two vectors the sections' own
    // recurrences set the pace and the two-step hand-over pays; wider, the
    // work does, and the hand-over of one step takes fewer steps.
    static_assert(6 * kLanes >= kBiquadCascadeMax);
    // With AVX-512 a bank wider than one eight-lane vector runs sixteen
    // sections to a vector, all in registers.
    if (count > kLanes && HasAvx512()) {
        switch ((count + 15) / 16) {
        case 1: RunPass16<1>(coef, states, count, buf, frames); break;
        case 2: RunPass16<2>(coef, states, count, buf, frames); break;
        default: RunPass16<3>(coef, states, count, buf, frames); break;
        }
        return;
    }
    switch ((count + kLanes - 1) / kLanes) {
    case 1: RunPass<1, 2>(coef, states, count, buf, frames); break;
    case 2: RunPass<2, 2>(coef, states, count, buf, frames); break;
    case 3: RunPass<3, 1>(coef, states, count, buf, frames); break;
    case 4: RunPass<4, 1>(coef, states, count, buf, frames); break;
    case 5: RunPass<5, 1>(coef, states, count, buf, frames); break;
    default: RunPass<6, 1>(coef, states, count, buf, frames); break;
    }
}

void BiquadCascade_AllowWide(bool allow)
{
    s_WideAllowed.store(allow, std::memory_order_relaxed);
}

#else

void BiquadCascade_AllowWide(bool) {}

void BiquadCascade_Run(const float* coef, float* states, int32_t count, float* buf, int32_t frames)
{
    count = std::min(count, kBiquadCascadeMax);
    for (int32_t s = 0; s < count; ++s) {
        const float* c = coef + 5 * s;
        BiquadSection_Run(FxBiquadCoef{c[0], c[1], c[2], c[3], c[4]}, states + 4 * s, buf, frames);
    }
}

#endif
