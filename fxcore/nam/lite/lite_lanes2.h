#pragma once
// The aarch64 Advanced SIMD bodies of the two-lane families (pairs of frames
// per vector) and of the spread members with their own loop shapes.
#if defined(__aarch64__)
#include "fxcore/nam/lite/lite_layer_body.h"

#include <arm_neon.h>

namespace nam_lite_fast {
} // namespace nam_lite_fast
#endif
