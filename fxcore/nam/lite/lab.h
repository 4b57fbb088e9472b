#pragma once
// Methods 25 to 28: the lab block drivers and their layer kernels, each in a
// code section of its own. The cursor, plan and head records are the A2
// path's; the 64-bit fixed-order kernels read the layer's duplicated taps.
#include "fxcore/nam/a2/a2_fast.h"
#include "fxcore/nam/a2/a2_kernels.h"
#include "fxcore/nam/lite/lite_model.h"
#include "fxcore/nam/lite/nam23.h"

#include <cstdint>

namespace nam_lite_fast {

// Where a call writes into a ring: {data, length, pos, mirror}.
using LabRingCursor = nam::wavenet::A2RingView;
// 13 words: streams 0-4, next_layer, own_out, next_out, next_out_mirror,
// next_layer_limit, next_out_mirror_limit, next_taps, next_taps_limit.
using LabPrefetchPlan = nam::wavenet::A2PrefetchPlan;

enum LabPlanWord : int {
    kLabStreams = 0,
    kLabNextLayer = 5,
    kLabOwnOut = 6,
    kLabNextOut = 7,
    kLabNextOutMirror = 8,
    kLabNextLayerLimit = 9,
    kLabNextOutMirrorLimit = 10,
    kLabNextTaps = 11,
    kLabNextTapsLimit = 12,
};

// The line every absent target and every warm-up of method 26 aims at.
const unsigned char* lab_dummy();

// One layer (K = 6 or 15): taps[K] frame pointers oldest first (the last is
// the residual), post the 6-row post block, tap_w 12-float tap blocks (the
// 64-bit kernels: the layer's taps16), the skip sum into head_ring when given
// (else back into skip_acc, which first_layer does not read), with next_ring
// the layer's output. 18 prefetches a step (20 for the 64-bit kernels).
#define NAM_LAB_KERNEL(name)                                                                                       \
    void name(const float* const* taps, const float* post, const float* tap_w, const float* cond_in,            \
              float* skip_acc, const LabRingCursor* next_ring, const LabRingCursor* head_ring, bool first_layer, \
              float slope, const LabPrefetchPlan* plan, std::int32_t frames)
NAM_LAB_KERNEL(a2c3_k6);
NAM_LAB_KERNEL(a2c3_k15);
NAM_LAB_KERNEL(a2c3_k6s);
NAM_LAB_KERNEL(a2c3_k15s);

using LabLayerKernel = void (*)(const float* const*, const float*, const float*, const float*, float*,
                                const LabRingCursor*, const LabRingCursor*, bool, float, const LabPrefetchPlan*,
                                std::int32_t);

// Drivers: frames a multiple of 8 up to the buffer size, rings interleaved
// with valid mirrors. lab: methods 25 (warm_up) and 26; lab2: 27; lab3: 28.
void a2c3_drv_lab(LiteModel* model, const float* in, float* out, std::int32_t frames, bool warm_up);
void a2c3_drv_lab2(LiteModel* model, const float* in, float* out, std::int32_t frames);
void a2c3_drv_lab3(LiteModel* model, const float* in, float* out, std::int32_t frames);

// The plan of layer `layer`'s call from the positions as they stand; lab2
// and lab3 fill all 13 words, lab words 0 to 10 (11 and 12 dummy and 0).
enum class LabDriver { Lab = 0, Lab2 = 1, Lab3 = 2 };
void lab_plan(const LiteModel* model, LabDriver driver, std::int32_t layer, std::int32_t frames,
              LabPrefetchPlan* plan);

// Section bounds ({dummy, 0} when empty or unknown).
enum class LabSection { DrvLab, DrvLab2, DrvLab3, K6, K15, K6s, K15s, K6t, K15t, Head };
CodeRange lab_section(LabSection which);

namespace testing {
// The scalar build of the 64-bit kernels (same per-lane order, same hints):
// what the assembly form must equal.
NAM_LAB_KERNEL(a2c3_k6s_scalar);
NAM_LAB_KERNEL(a2c3_k15s_scalar);
} // namespace testing

} // namespace nam_lite_fast
