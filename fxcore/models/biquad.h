#pragma once
// Biquad sections of the model host: the designer that the DAZ filter banks and
// the NAM tone stack use. A section is five floats {b0, b1, b2, a1, a2} in
// added-feedback form (y = b0·x + b1·x1 + b2·x2 + a1·y1 + a2·y2).
#include <cstdint>

// Types: 0 peaking, 1 low shelf, 2 high shelf (slope 1). The frequency is held
// to 1 Hz .. 0.49·sampleRate; other types or a rate ≤ 0 give pass-through.
void Biquad_Design(float* coef, int32_t type, float freq, float q, float gainDb, float sampleRate);
// Pass-through {1, 0, 0, 0, 0}.
void Biquad_Reset(float* coef);
