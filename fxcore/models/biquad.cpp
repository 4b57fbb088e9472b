// Peaking and shelving sections after the usual bilinear cookbook designs.
#include "fxcore/models/biquad.h"

#include <algorithm>
#include <cmath>

// Computes normalised second-order filter coefficients from a type, frequency, q and gain, writing
// them into five floats owned by the caller. Inputs that cannot give a filter end in the
// pass-through section, so the array is usable after each call with a non-null pointer.
void Biquad_Reset(float* coef)
{
    if (!coef)
        return;
    coef[0] = 1.0f;
    coef[1] = coef[2] = coef[3] = coef[4] = 0.0f;
}

void Biquad_Design(float* coef, int32_t type, float freq, float q, float gainDb, float sampleRate)
{
    if (!coef)
        return;
    // Written as a negation so that a NaN rate is caught too.
    if (!(sampleRate > 0.0f)) {
        Biquad_Reset(coef);
        return;
    }
    // A is the square root of the linear gain: 12 dB gives about 2, and the peak of type 0 reaches
    // A * A, about 4.
    const float A = std::pow(10.0f, gainDb / 40.0f);
    // The upper limit, 23520 Hz at 48000, stays below half the rate, where the sine would reach 0.
    const float f = std::min(std::max(freq, 1.0f), 0.49f * sampleRate);
    const float w = 2.0f * 3.14159265358979f * f / sampleRate;
    const float cs = std::cos(w);
    const float sn = std::sin(w);
    float b0, b1, b2, a0, a1, a2;
    switch (type) {
    case 0: {
        const float alpha = sn * 0.5f / std::max(q, 0.001f);
        b0 = 1.0f + alpha * A;
        b1 = -2.0f * cs;
        b2 = 1.0f - alpha * A;
        a0 = 1.0f + alpha / A;
        a1 = -2.0f * cs;
        a2 = 1.0f - alpha / A;
        break;
    }
    case 1: {
        const float s = std::sqrt(A) * std::sqrt(2.0f) * sn;
        b0 = A * ((A + 1.0f) - (A - 1.0f) * cs + s);
        b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cs);
        b2 = A * ((A + 1.0f) - (A - 1.0f) * cs - s);
        a0 = (A + 1.0f) + (A - 1.0f) * cs + s;
        a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cs);
        a2 = (A + 1.0f) + (A - 1.0f) * cs - s;
        break;
    }
    case 2: {
        const float s = std::sqrt(A) * std::sqrt(2.0f) * sn;
        b0 = A * ((A + 1.0f) + (A - 1.0f) * cs + s);
        b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cs);
        b2 = A * ((A + 1.0f) + (A - 1.0f) * cs - s);
        a0 = (A + 1.0f) - (A - 1.0f) * cs + s;
        a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cs);
        a2 = (A + 1.0f) - (A - 1.0f) * cs - s;
        break;
    }
    default:
        Biquad_Reset(coef);
        return;
    }
    if (a0 == 0.0f) {
        Biquad_Reset(coef);
        return;
    }
    coef[0] = b0 / a0;
    coef[1] = b1 / a0;
    coef[2] = b2 / a0;
    // The sign is flipped because users of the section add the feedback terms.
    coef[3] = -a1 / a0;
    coef[4] = -a2 / a0;
}
