// Plain signal maths: curves, the biquad designer, interpolation and loop
// lengths at a tempo.
#include "fxcore/core/base/dsp_math.h"

#include <cmath>

namespace {

// Turns control positions, tempos and filter settings into values and coefficients. The curves map
// an index to a position from 0 to 1, shape it and scale it to a range, in float or in 32-bit
// fixed point. The loop lengths start from a beat count at 48 kHz, and the filter designer builds
// each response from one prewarped tangent. Nothing is kept between calls.
constexpr float kPi = 3.14159265358979f;

uint64_t Bpm(uint32_t bpm)
{
    return bpm == 0 ? 120u : bpm;
}

float X(uint32_t steps, int32_t index)
{
    // Fewer than two steps leave no span to divide by.
    if (steps < 2)
        return 0.0f;
    return float(index) / float(steps - 1);
}

// Shape f(x) of curves 0..7; false for any other curve.
bool Shape(int32_t curve, float x, float* f)
{
    switch (curve) {
    case 0: *f = x; return true;
    case 1: *f = x * x; return true;
    // Two straight lines meet at x = 0.5, where 1.3 * 0.5 = 0.65; the second climbs 0.35 more to
    // reach 1.
    case 2: *f = x <= 0.5f ? 1.3f * x : 0.65f + 0.7f * (x - 0.5f); return true;
    case 3: *f = std::sqrt(x); return true;
    // The factor is 4/pi, so atan(1) = pi/4 comes out as 1.
    case 4: *f = 1.2732395f * std::atan(x); return true;
    case 5: *f = std::pow(x, 1.41f); return true;
    case 6: *f = x * x * x; return true;
    case 7: *f = std::pow(x, 3.506f); return true;
    default: return false;
    }
}

// Truncation to a 32-bit integer with saturation (a non-number reads 0).
int32_t SatQ31(float v)
{
    if (!(v == v))
        return 0;
    // Out-of-range floats are caught first, since converting them to int32_t is undefined.
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(v);
}

}  // namespace

float DspMath_CurveValue(uint32_t steps, int32_t curve, int32_t index, float endValue, float startValue)
{
    float f;
    if (!Shape(curve, X(steps, index), &f))
        return 0.0f;
    // The last step returns endValue itself, free of rounding in the shape.
    if (steps >= 2 && uint32_t(index) == steps - 1)
        return endValue;
    return startValue + (endValue - startValue) * f;
}

int32_t DspMath_CurveInt(int32_t endValue, int32_t startValue, uint32_t steps, int32_t curve, int32_t index)
{
    if (curve < 0 || curve > 6)
        return 0;
    float x = X(steps, index);
    int32_t q;
    if (curve == 2 && x <= 0.5f) {
        // The factor is 1.3 * 2^31, the curve's slope and the Q31 scale in one; the atan branch
        // does the same with 4/pi.
        q = SatQ31(x * 2791728640.0f);
    } else if (curve == 4) {
        q = SatQ31(std::atan(x) * 2734260992.0f);
    } else {
        float f;
        Shape(curve, x, &f);
        q = SatQ31(f * 2147483648.0f);
    }
    int64_t range = int64_t(endValue) - int64_t(startValue);
    // Full scale saturates at 2^31 - 1, so curve 0 from 0 to 100 ends at 99. From 100 to 0 it does
    // reach 0, as the shift rounds the negative product down to -100.
    int64_t p = (int64_t(q) * range) >> 31;
    if (p == (int64_t(1) << 31))
        p = INT32_MAX;
    return int32_t(uint32_t(startValue) + uint32_t(uint64_t(p)));
}

uint32_t DspMath_TempoToSamples(uint32_t bpm, uint64_t beats, uint64_t maxMs)
{
    // t counts tenths of a sample. One beat at 120 gives 240000, so s = 24000 if maxMs is at least
    // 500; two doublings make 96000, and adding 2^2 - 1 returns 96003.
    uint64_t t = beats * 28800000u / Bpm(bpm);
    while (t > maxMs * 480u)
        t >>= 1;
    uint64_t s = (t + 5) / 10;
    // Zero must leave here, as doubling would never bring it to 72000.
    if (s == 0 || s >= 72000)
        return uint32_t(s);
    uint32_t d = 0;
    while (s < 72000) {
        s <<= 1;
        ++d;
    }
    return uint32_t(s + (uint64_t(1) << d) - 1);
}

int32_t DspMath_TempoToShift(uint32_t bpm, uint32_t beats, uint64_t maxMs)
{
    uint32_t t = uint32_t(uint64_t(beats) * 28800000u / Bpm(bpm));
    int32_t e = 0;
    while (t > maxMs * 480u) {
        t >>= 1;
        --e;
    }
    // The limit is again 72000 samples, in tenths: 240000 doubles twice to 960000 and the result
    // is 2. A t of 0 skips the loop.
    while (t >= 1 && t <= 719999) {
        t <<= 1;
        ++e;
    }
    return e;
}

uint32_t DspMath_FitBeats(uint32_t bpm, uint32_t ms, uint32_t* beats)
{
    uint64_t beat = 2880000u / Bpm(bpm);
    uint64_t lim = uint64_t(ms) * 48u;
    // A tempo above 2880000 makes beat 0, which must not reach the division below.
    if (beat == 0 || lim < beat) {
        *beats = 0;
        return 0;
    }
    // At 120 a beat is 24000 samples; 1300 ms is 62400 samples, so 2 beats fit and 48000 is
    // returned.
    uint64_t k = lim / beat;
    *beats = uint32_t(k);
    return uint32_t(k * beat);
}

void DspMath_BiquadDesign(FxBiquadCoef* out, uint32_t type, int32_t rateMultiplier, float freqHz, float gainDb,
                          float outGainDb, float q)
{
    if (!out)
        return;
    const float fs = 48000.0f * float(rateMultiplier);
    // The factor is ln(10)/20, turning decibels into linear gain: 20 dB gives 10.
    const float g = std::exp(outGainDb * 0.115129255f);
    // Here out is input as well and must already hold a section; a1 and a2 stay, so the poles do
    // not move.
    if (type > 10) {
        out->b0 *= g;
        out->b1 *= g;
        out->b2 *= g;
        return;
    }
    const float V = std::exp(gainDb * 0.115129255f);
    float K = std::tan(kPi * freqHz / fs);
    // For a cut V is below 1 and the corner shifts with it: at -20 dB, V = 0.1, so 1000 Hz is
    // designed as 100 Hz for type 8 and as 10000 Hz for type 9.
    if (type == 8 && gainDb < 0.0f)
        K = std::tan(kPi * freqHz * V / fs);
    else if (type == 9 && gainDb < 0.0f)
        K = std::tan(kPi * freqHz / (fs * V));
    const float K2 = K * K;
    const float N = 1.0f / (K2 + K / q + 1.0f);
    const float p1 = (1.0f - K) / (1.0f + K);   // first-order pole
    const float d1 = -2.0f * (K2 - 1.0f) * N;   // second-order feedback
    const float d2 = (K / q - 1.0f - K2) * N;
    FxBiquadCoef c{};
    // Types 0 and 1 are first-order low-pass and high-pass; 2 and 4 are second-order low-pass, 3
    // and 5 second-order high-pass, 6 band-pass and 7 notch.
    switch (type) {
    case 0:
        c = {g * K / (K + 1.0f), g * K / (K + 1.0f), 0.0f, p1, 0.0f};
        break;
    case 1:
        c = {g / (K + 1.0f), -g / (K + 1.0f), 0.0f, p1, 0.0f};
        break;
    case 2:
    case 4:
        c = {g * K2 * N, 2.0f * g * K2 * N, g * K2 * N, d1, d2};
        break;
    case 3:
    case 5:
        c = {g * N, -2.0f * g * N, g * N, d1, d2};
        break;
    case 6:
        c = {g * (K / q) * N, 0.0f, -g * (K / q) * N, d1, d2};
        break;
    case 7:
        c = {g * (K2 + 1.0f) * N, 2.0f * g * (K2 - 1.0f) * N, g * (K2 + 1.0f) * N, d1, d2};
        break;
    case 8:
        // A high shelf: the gain is g at 0 Hz and g * V at half the sample rate. Type 9 mirrors it
        // as a low shelf.
        c = {g * (V + K) / (K + 1.0f), g * (K - V) / (K + 1.0f), 0.0f, p1, 0.0f};
        break;
    case 9:
        c = {g * (K * V + 1.0f) / (K + 1.0f), g * (K * V - 1.0f) / (K + 1.0f), 0.0f, p1, 0.0f};
        break;
    default:  // 10: peaking
        if (gainDb > 0.0f) {
            c = {g * (K2 + 1.0f + V * K / q) * N, 2.0f * g * (K2 - 1.0f) * N, g * (K2 + 1.0f - V * K / q) * N, d1,
                 d2};
        } else {
            // W is 1/V and sits in the denominator, so a cut is the inverse of the boost by the
            // same decibels, g aside. At 0 dB W is 1 and the response is flat.
            const float W = std::exp(-gainDb * 0.115129255f);
            const float D = K2 + 1.0f + W * K / q;
            c = {g * (K2 + K / q + 1.0f) / D, 2.0f * g * (K2 - 1.0f) / D, g * (K2 + 1.0f - K / q) / D,
                 -2.0f * (K2 - 1.0f) / D, (W * K / q - 1.0f - K2) / D};
        }
        break;
    }
    *out = c;
}

void DspMath_BiquadDefault(FxBiquadCoef* out, uint32_t type, float freqHz, float gainDb, float outGainDb, float q)
{
    DspMath_BiquadDesign(out, type, 1, freqHz, gainDb, outGainDb, q);
}

float DspMath_TableInterp(uint32_t steps, int32_t index, const float* table, uint32_t points)
{
    if (!table || points == 0)
        return 0.0f;
    if (steps < 2 || index <= 0)
        return table[0];
    if (uint32_t(index) >= steps - 1)
        return table[points - 1];
    float pos = float(index) / float(steps - 1) * float(points - 1);
    uint32_t i = uint32_t(pos);
    // Keeps table[i + 1] inside the table when it has one point or rounding lifts pos to the last
    // one.
    if (i + 1 >= points)
        return table[points - 1];
    return table[i] + (pos - float(i)) * (table[i + 1] - table[i]);
}
