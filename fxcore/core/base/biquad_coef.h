#pragma once
// One biquad section in added-feedback form:
// y = b0·x + b1·x1 + b2·x2 + a1·y1 + a2·y2.
struct FxBiquadCoef {
    float b0, b1, b2, a1, a2;
};
