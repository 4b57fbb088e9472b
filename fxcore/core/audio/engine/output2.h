#pragma once
// Fades of output 2's gain (the send output), as output.h's of output 1.
// Each waits for its ramp.
#include <cstdint>

void Output2_FadeOut(void);  // to 0 over 432 samples
void Output2_FadeIn(void);   // to full scale over 240 samples
// Output 2 faded in while on, faded out otherwise.
void Output2_Follow(uint32_t on);
