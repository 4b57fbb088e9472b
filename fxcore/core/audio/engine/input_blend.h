#pragma once
// Fixed-point conditioning of a codec input pair: DC blockers, one biquad per
// channel and the blend of the hot left channel into the right channel above
// the left channel's clipping zone. The result is inverted in polarity.
#include <cstdint>

// 0: the first capture pair; 1: the second pair as the loop units use it;
// 2: the second pair as the second-input stage uses it.
constexpr uint32_t kInputBlendPaths = 3;

void InputBlend_Init(void);
// Processes 64 frames of left and right in place; both channels get the result.
void InputBlend_Process(uint32_t path, int32_t* left, int32_t* right);
// Clears one path's filter states, envelope and peak hold.
void InputBlend_ResetPath(uint32_t path);
int32_t InputBlend_GetHold(uint32_t path);
