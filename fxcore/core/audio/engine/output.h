#pragma once
// Fades of the two output gains (output 1: the main outputs, output 2: the
// send output). Each waits for its ramp.
#include <cstdint>

void Output_FadeOut(void);   // output 1 to 0 over 432 samples
void Output_FadeIn(void);    // output 1 to full scale over 240 samples
void Output2_FadeOut(void);
void Output2_FadeIn(void);
// Output 2 faded in while on, faded out otherwise.
void Output2_Follow(uint32_t on);
