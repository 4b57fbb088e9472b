#pragma once
// A cascade of biquad sections run over a block in place: the same samples
// as BiquadSection_Run section after section.
#include <cstdint>

constexpr int32_t kBiquadCascadeMax = 48;  // sections

// coef: five floats per section (b0, b1, b2, a1, a2); states: four per
// section (x1, x2, y1, y2), carried from block to block. count above
// kBiquadCascadeMax runs the first kBiquadCascadeMax.
void BiquadCascade_Run(const float* coef, float* states, int32_t count, float* buf, int32_t frames);
// Tests: false keeps the cascade off its AVX-512 pass, true (the start) lets
// it take it where the processor has one.
void BiquadCascade_AllowWide(bool allow);
