// The cascade on x86-64 (AVX2) runs up to 24 sections at once along a
// wavefront: at step t section s filters sample t - s, its input being what
// section s - 1 gave one step before. Every lane does the section's own operations
// in their order (products, then four sums left to right, each rounded), so
// the samples equal those of one section after another; this file is built
// without contraction. Elsewhere the sections run one after another.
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

// One pass over up to G·8 sections with their histories in registers. Lane
// l of vector v is section 8v + l of the pass; at step t it filters sample
// t - 8v - l. Histories move on only in lanes that have a sample, which
// matters in the first and last 8G - 1 steps.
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
#pragma GCC unroll 4
    for (int v = 0; v < G; ++v) {
        x1[v] = _mm256_load_ps(h[0][v]);
        x2[v] = _mm256_load_ps(h[1][v]);
        y1[v] = _mm256_load_ps(h[2][v]);
        y2[v] = _mm256_load_ps(h[3][v]);
    }
    const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i last = _mm256_set1_epi32(frames - 1);
    const __m256i none = _mm256_set1_epi32(-1);
    const int lastSection = count - 1;
    const int outVector = lastSection / kLanes;
    const __m256i outLane = _mm256_set1_epi32(lastSection % kLanes);
    const int steps = frames + lastSection;
    for (int t = 0; t < steps; ++t) {
        const bool whole = t >= lastSection && t < frames;
        const __m256 input = _mm256_set1_ps(buf[t < frames ? t : frames - 1]);
        __m256 rot[G];
#pragma GCC unroll 4
        for (int v = 0; v < G; ++v)
            rot[v] = _mm256_permutevar8x32_ps(y1[v], rotate);
        __m256 out = _mm256_setzero_ps();
#pragma GCC unroll 4
        for (int v = G - 1; v >= 0; --v) {
            const __m256 x = _mm256_blend_ps(rot[v], v > 0 ? rot[v - 1] : input, 1);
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
                const __m256i n = _mm256_sub_epi32(_mm256_set1_epi32(t - v * kLanes), lane);
                const __m256 on = _mm256_castsi256_ps(
                    _mm256_andnot_si256(_mm256_cmpgt_epi32(n, last), _mm256_cmpgt_epi32(n, none)));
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
#pragma GCC unroll 4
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
    // Passes of up to 24 sections, one after another over the block.
    for (int first = 0; first < count;) {
        const int n = std::min(count - first, 3 * kLanes);
        if (n > 2 * kLanes)
            RunPass<3>(coef + 5 * first, states + 4 * first, n, buf, frames);
        else if (n > kLanes)
            RunPass<2>(coef + 5 * first, states + 4 * first, n, buf, frames);
        else
            RunPass<1>(coef + 5 * first, states + 4 * first, n, buf, frames);
        first += n;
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
