#pragma once
// One biquad section run over a block in place.
#include <cstdint>

#include "fxcore/core/base/biquad_coef.h"

// The coefficients are taken once for the block; st is the section's history
// {x1, x2, y1, y2}, carried from block to block.
inline void BiquadSection_Run(const FxBiquadCoef c, float* st, float* buf, int32_t frames)
{
    float x1 = st[0], x2 = st[1], y1 = st[2], y2 = st[3];
    for (int32_t i = 0; i < frames; ++i) {
        const float x = buf[i];
        const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 + c.a1 * y1 + c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        buf[i] = y;
    }
    st[0] = x1;
    st[1] = x2;
    st[2] = y1;
    st[3] = y2;
}
