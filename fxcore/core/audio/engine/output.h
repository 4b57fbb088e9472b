#pragma once
// Fades of the two output gains (output 1: the main outputs, output 2: the
// send output, output2.h). Each waits for its ramp.
#include <cstdint>

constexpr int32_t kOutputFadeOutSamples = 432;
constexpr int32_t kOutputFadeInSamples = 240;

void Output_FadeOut(void);   // output 1 to 0 over 432 samples
void Output_FadeIn(void);    // output 1 to full scale over 240 samples
// Output gain which (0 output 1, 1 output 2) to `to` over `samples`.
void Output_Fade(uint32_t which, int32_t to, int32_t samples);
