// The cascade on x86-64 (AVX2) runs up to 48 sections at once along a
// wavefront: at step t section s filters sample t - s, its input being what
// section s - 1 gave one step before. Every lane does the section's own
// operations in their order (products, then four sums left to right, each
// rounded), so the samples equal those of one section after another; this
// file is built without contraction. Elsewhere the sections run one after
// another.
#include "fxcore/models/daz/biquad_cascade.h"

#include "fxcore/core/audio/biquad_section.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>
#define BIQUAD_CASCADE_AVX2 1
#endif

#if BIQUAD_CASCADE_AVX2

namespace {

constexpr int kLanes = 8;
// A whole bank in one pass: the step waits for the section hand-over, not for
// the work, so a wider pass is nearly free even where its histories spill.
constexpr int kPassVectors = kBiquadCascadeMax / kLanes;

// The inputs of a vector's sections: lane l takes lane l - 1 of y, lane 0
// lane 7 of before (two in-lane shuffles: a lane-crossing permute is slower).
inline __attribute__((always_inline)) __m256 Feed(__m256 y, __m256 before)
{
    const __m256 halves = _mm256_permute2f128_ps(y, before, 0x03);  // before's upper half, y's lower
    return _mm256_castsi256_ps(_mm256_alignr_epi8(_mm256_castps_si256(y), _mm256_castps_si256(halves), 12));
}

// One pass over up to G·8 sections with their histories in registers. Lane
// l of vector v is section s = 8v + l of the pass; at step t it filters
// sample t - s. A vector none of whose lanes has a sample is skipped; one
// whose lanes all have one takes the plain step; otherwise only the lanes
// with a sample move on.
template <int G>
void RunPass(const float* coef, float* states, int count, float* buf, int frames)
{
    alignas(32) float c[5][G][kLanes] = {};
    alignas(32) float h[4][G][kLanes] = {};
    for (int s = 0; s < count; ++s) {
        for (int k = 0; k < 5; ++k)
            c[k][s / kLanes][s % kLanes] = coef[5 * s + k];
        for (int k = 0; k < 4; ++k)
            h[k][s / kLanes][s % kLanes] = states[4 * s + k];
    }
    __m256 x1[G], x2[G], y1[G], y2[G];
#pragma GCC unroll 8
    for (int v = 0; v < G; ++v) {
        x1[v] = _mm256_load_ps(h[0][v]);
        x2[v] = _mm256_load_ps(h[1][v]);
        y1[v] = _mm256_load_ps(h[2][v]);
        y2[v] = _mm256_load_ps(h[3][v]);
    }
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i end = _mm256_set1_epi32(frames);
    const __m256i none = _mm256_set1_epi32(-1);
    const int lastSection = count - 1;
    const int outVector = lastSection / kLanes;
    const __m256i outLane = _mm256_set1_epi32(lastSection % kLanes);
    const int steps = frames + lastSection;
    for (int t = 0; t < steps; ++t) {
        const __m256 input = _mm256_set1_ps(buf[t < frames ? t : frames - 1]);
        __m256 out = _mm256_setzero_ps();
        // From the last vector down: each reads its feeder's output of the step before.
#pragma GCC unroll 8
        for (int v = G - 1; v >= 0; --v) {
            const int first = t - kLanes * v;  // lane 0's sample
            if (first < 0 || first - (kLanes - 1) >= frames)
                continue;
            const bool whole = first - (kLanes - 1) >= 0 && first < frames;
            const __m256 x = Feed(y1[v], v > 0 ? y1[v - 1] : input);
            __m256 y = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(c[0][v]), x),
                                     _mm256_mul_ps(_mm256_load_ps(c[1][v]), x1[v]));
            y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_load_ps(c[2][v]), x2[v]));
            y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_load_ps(c[3][v]), y1[v]));
            y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_load_ps(c[4][v]), y2[v]));
            if (whole) {
                x2[v] = x1[v];
                x1[v] = x;
                y2[v] = y1[v];
                y1[v] = y;
            } else {
                const __m256i n = _mm256_sub_epi32(_mm256_set1_epi32(first), lane);
                const __m256 on =
                    _mm256_castsi256_ps(_mm256_and_si256(_mm256_cmpgt_epi32(end, n), _mm256_cmpgt_epi32(n, none)));
                x2[v] = _mm256_blendv_ps(x2[v], x1[v], on);
                x1[v] = _mm256_blendv_ps(x1[v], x, on);
                y2[v] = _mm256_blendv_ps(y2[v], y1[v], on);
                y1[v] = _mm256_blendv_ps(y1[v], y, on);
            }
            if (v == outVector)
                out = y1[v];
        }
        const int n = t - lastSection;
        if (n >= 0)
            _mm_store_ss(buf + n, _mm256_castps256_ps128(_mm256_permutevar8x32_ps(out, outLane)));
    }
#pragma GCC unroll 8
    for (int v = 0; v < G; ++v) {
        _mm256_store_ps(h[0][v], x1[v]);
        _mm256_store_ps(h[1][v], x2[v]);
        _mm256_store_ps(h[2][v], y1[v]);
        _mm256_store_ps(h[3][v], y2[v]);
    }
    for (int s = 0; s < count; ++s)
        for (int k = 0; k < 4; ++k)
            states[4 * s + k] = h[k][s / kLanes][s % kLanes];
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
    // The whole bank in one pass.
    static_assert(kPassVectors * kLanes >= kBiquadCascadeMax);
    switch ((count + kLanes - 1) / kLanes) {
    case 1: RunPass<1>(coef, states, count, buf, frames); break;
    case 2: RunPass<2>(coef, states, count, buf, frames); break;
    case 3: RunPass<3>(coef, states, count, buf, frames); break;
    case 4: RunPass<4>(coef, states, count, buf, frames); break;
    case 5: RunPass<5>(coef, states, count, buf, frames); break;
    default: RunPass<6>(coef, states, count, buf, frames); break;
    }
}

#else

void BiquadCascade_Run(const float* coef, float* states, int32_t count, float* buf, int32_t frames)
{
    count = std::min(count, kBiquadCascadeMax);
    for (int32_t s = 0; s < count; ++s) {
        const float* c = coef + 5 * s;
        BiquadSection_Run(FxBiquadCoef{c[0], c[1], c[2], c[3], c[4]}, states + 4 * s, buf, frames);
    }
}

#endif
