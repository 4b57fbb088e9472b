#pragma once
// The x86-64 block kernels of the three-channel A2 models on channel planes:
// the model keeps each ring also as three planes, which these kernels read
// and write instead of the interleaved ring (a2_kernels.h keeps the ring
// kernels, which other drivers call). Each frame sees the operations of the
// portable path in their order (a2_fast_model.h). n is a multiple of 8.
// Two sets: eight lanes (AVX2 + FMA) and sixteen (AVX-512), taken at run
// time where the processor has AVX-512.
#include "fxcore/nam/a2/a2_kernels.h"

#include <cstdint>

#if NAM_A2_VECTOR && !defined(__aarch64__)
#define NAM_A2_PLANES 1
#else
#define NAM_A2_PLANES 0
#endif

namespace nam::wavenet {

// A ring's planes: plane c at base + c * stride, frame j at j, frames
// 0 .. mirror - 1 again at size + j; eight spare frames before and after.
struct A2Planes
{
    float* base;
    std::int32_t stride;
    std::int32_t size;
    std::int32_t mirror;
};

#if NAM_A2_PLANES
// Writes to planes at running position `write_pos` (before this block).
struct A2PlaneTarget
{
    A2Planes planes;
    std::int32_t write_pos;
};

// A layer: taps t = 0 .. k - 1 read frames start + t * dilation on (masked);
// constants: the 18 packed constants with eight copies each; tap_records as
// the ring kernels take them; head_sum: 3 n floats. Exactly one of next and
// head is set.
using A2PlaneLayerKernel = void (*)(const A2Planes* source, std::int32_t start, std::int32_t dilation,
                                    const float* constants, const float* tap_records, const float* condition,
                                    float* head_sum, const A2PlaneTarget* next, const A2PlaneTarget* head, bool first,
                                    float slope, std::int32_t n);

struct A2PlaneKernels
{
    A2PlaneLayerKernel k6t;
    A2PlaneLayerKernel k15t;
    // The head over the n frames before `write_pos` (already advanced).
    void (*head)(const A2Planes* ring, std::int32_t write_pos, const float* weights, float bias, float scale,
                 float* out, std::int32_t n);
    // Rechannels the block's n samples into frames at the target.
    void (*input)(const float* x, const float* rechannel, const A2PlaneTarget* target, std::int32_t n);
};

// The set for this processor (sixteen lanes unless a test keeps them off,
// a2_allow_wide in a2_fast_testing.h).
const A2PlaneKernels& a2p_kernels();

// The sixteen-lane set; only for processors with AVX-512 (a2_planes_avx512.cpp).
extern const A2PlaneKernels a2p_lanes16;
#endif

} // namespace nam::wavenet
