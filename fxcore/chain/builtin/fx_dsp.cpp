// Host signal maths: curves, note tables, biquad designer and level curves.
#include "fxcore/chain/builtin/fx_dsp.h"

#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/models/rhythm.h"

#include <cmath>
#include <cstring>

const FxNoteRow FxNoteLenTable[kFxNoteLenRows] = {
    {25, 1, 1}, {50, 2, 3}, {25, 3, 2}, {50, 1, 1}, {100, 2, 3}, {50, 3, 2}, {100, 1, 1}, {100, 3, 2},
    {100, 2, 1}, {100, 3, 1}, {100, 4, 1}, {100, 5, 1}, {100, 6, 1}, {100, 7, 1}, {100, 8, 1}, {100, 9, 1},
    {100, 10, 1}, {100, 11, 1}, {100, 12, 1}, {100, 13, 1}, {100, 14, 1}, {100, 15, 1}, {100, 16, 1},
    {100, 17, 1}, {100, 18, 1}, {100, 19, 1}, {100, 20, 1}, {100, 21, 1}, {100, 22, 1}, {100, 23, 1},
    {100, 24, 1}, {100, 25, 1}, {100, 26, 1}, {100, 27, 1}, {100, 28, 1}, {100, 29, 1}, {100, 30, 1},
    {100, 31, 1}, {100, 32, 1}, {100, 33, 1}, {100, 34, 1}, {100, 35, 1}, {100, 36, 1}, {100, 37, 1},
    {100, 38, 1}, {100, 39, 1}, {100, 40, 1}, {100, 41, 1}, {100, 42, 1}, {100, 43, 1}, {100, 44, 1},
    {100, 45, 1}, {100, 46, 1}, {100, 47, 1}, {100, 48, 1}, {100, 49, 1}, {100, 50, 1}, {100, 51, 1},
    {100, 52, 1}, {100, 53, 1}, {100, 54, 1}, {100, 55, 1}, {100, 56, 1}, {100, 57, 1}, {100, 58, 1},
    {100, 59, 1}, {100, 60, 1}, {100, 61, 1}, {100, 62, 1}, {100, 63, 1}, {100, 64, 1}, {0, 0, 0},
};

const FxNoteRow FxNoteRateTable[kFxNoteRateRows] = {
    {125, 1, 1}, {250, 1, 1}, {500, 2, 3}, {250, 3, 2}, {500, 1, 1}, {1000, 2, 3}, {500, 3, 2}, {1000, 1, 1},
    {1000, 3, 2}, {1000, 2, 1}, {1000, 3, 1}, {1000, 4, 1}, {1000, 5, 1}, {1000, 6, 1}, {1000, 7, 1},
    {1000, 8, 1}, {1000, 9, 1}, {1000, 10, 1}, {1000, 11, 1}, {1000, 12, 1}, {1000, 13, 1}, {1000, 14, 1},
    {1000, 15, 1}, {1000, 16, 1}, {1000, 17, 1}, {1000, 18, 1}, {1000, 19, 1}, {1000, 20, 1},
};

namespace {

constexpr float kPi = 3.14159265358979f;

// Rows outside a table read its last row (the end row of the length table).
const FxNoteRow& LenRow(uint32_t row)
{
    return FxNoteLenTable[row < kFxNoteLenRows ? row : kFxNoteLenRows - 1];
}

const FxNoteRow& RateRow(uint32_t row)
{
    return FxNoteRateTable[row < kFxNoteRateRows ? row : kFxNoteRateRows - 1];
}

uint64_t Bpm()
{
    uint32_t bpm = PatchData_GetTempo();
    return bpm == 0 ? 120u : bpm;
}

// Note length in 0.01 ms at the patch tempo, halved until it fits maxMs.
uint64_t NoteTimeFit(const FxNoteRow& r, uint16_t maxMs)
{
    uint64_t t = uint64_t(r.unit) * r.count * 60000u / Bpm();
    t = r.divisor ? t / r.divisor : 0;
    while (t > uint64_t(maxMs) * 100u)
        t >>= 1;
    return t;
}

float X(uint32_t steps, int32_t index)
{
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
    case 2: *f = x <= 0.5f ? 1.3f * x : 0.65f + 0.7f * (x - 0.5f); return true;
    case 3: *f = std::sqrt(x); return true;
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
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(v);
}

}  // namespace

float FxDsp_CurveValue(uint32_t steps, int32_t curve, int32_t index, float endValue, float startValue)
{
    float f;
    if (!Shape(curve, X(steps, index), &f))
        return 0.0f;
    if (steps >= 2 && uint32_t(index) == steps - 1)
        return endValue;
    return startValue + (endValue - startValue) * f;
}

int32_t FxDsp_CurveInt(int32_t endValue, int32_t startValue, uint32_t steps, int32_t curve, int32_t index)
{
    if (curve < 0 || curve > 6)
        return 0;
    float x = X(steps, index);
    int32_t q;
    if (curve == 2 && x <= 0.5f) {
        q = SatQ31(x * 2791728640.0f);
    } else if (curve == 4) {
        q = SatQ31(std::atan(x) * 2734260992.0f);
    } else {
        float f;
        Shape(curve, x, &f);
        q = SatQ31(f * 2147483648.0f);
    }
    int64_t range = int64_t(endValue) - int64_t(startValue);
    int64_t p = (int64_t(q) * range) >> 31;
    if (p == (int64_t(1) << 31))
        p = INT32_MAX;
    return int32_t(uint32_t(startValue) + uint32_t(uint64_t(p)));
}

uint32_t FxDsp_NoteRate(uint8_t row)
{
    const FxNoteRow& r = RateRow(row);
    uint64_t p = uint64_t(r.unit) * r.count * 60000u / Bpm();
    p = r.divisor ? p / r.divisor : 0;
    return p ? uint32_t(89478485333ull / p) : 0u;
}

uint32_t FxDsp_NoteTime(uint8_t row, uint16_t maxMs)
{
    return uint32_t(NoteTimeFit(LenRow(row), maxMs));
}

uint32_t FxDsp_NoteSamples(uint8_t row, uint16_t maxMs)
{
    const FxNoteRow& r = LenRow(row);
    uint64_t t = uint64_t(r.unit) * r.count * 288000u / Bpm();
    t = r.divisor ? t / r.divisor : 0;
    uint64_t s = (t + 5) / 10;
    while (s > uint64_t(maxMs) * 48u)
        s >>= 1;
    return uint32_t(s);
}

uint32_t FxDsp_ValueOrNoteMs(uint32_t value, uint32_t limit, uint16_t maxMs)
{
    if (value <= limit)
        return value;
    uint32_t row = (value - limit - 1) & 0xFFu;
    return uint32_t(NoteTimeFit(LenRow(row), maxMs) / 100u);
}

uint32_t FxDsp_TempoToSamples(uint64_t beats, uint64_t maxMs)
{
    uint64_t t = beats * 28800000u / Bpm();
    while (t > maxMs * 480u)
        t >>= 1;
    uint64_t s = (t + 5) / 10;
    if (s == 0 || s >= 72000)
        return uint32_t(s);
    uint32_t d = 0;
    while (s < 72000) {
        s <<= 1;
        ++d;
    }
    return uint32_t(s + (uint64_t(1) << d) - 1);
}

int32_t FxDsp_TempoToShift(uint32_t beats, uint64_t maxMs)
{
    uint32_t t = uint32_t(uint64_t(beats) * 28800000u / Bpm());
    int32_t e = 0;
    while (t > maxMs * 480u) {
        t >>= 1;
        --e;
    }
    while (t >= 1 && t <= 719999) {
        t <<= 1;
        ++e;
    }
    return e;
}

uint32_t FxDsp_FitBeats(uint32_t ms)
{
    uint64_t beat = 2880000u / Bpm();
    uint64_t lim = uint64_t(ms) * 48u;
    if (beat == 0 || lim < beat) {
        Rhythm_SetTempoFrames(0, 0);
        return 0;
    }
    uint64_t k = lim / beat;
    Rhythm_SetTempoFrames(uint32_t(k * beat), uint32_t(12 * k));
    return uint32_t(k * beat);
}

uint32_t FxDsp_NoteBeats(uint8_t row)
{
    return LenRow(row).count;
}

void FxDsp_BiquadDesign(FxBiquadCoef* out, uint32_t type, int32_t rateMultiplier, float freqHz, float gainDb,
                        float outGainDb, float q)
{
    if (!out)
        return;
    const float fs = 48000.0f * float(rateMultiplier);
    const float g = std::exp(outGainDb * 0.115129255f);
    if (type > 10) {
        out->b0 *= g;
        out->b1 *= g;
        out->b2 *= g;
        return;
    }
    const float V = std::exp(gainDb * 0.115129255f);
    float K = std::tan(kPi * freqHz / fs);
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
            const float W = std::exp(-gainDb * 0.115129255f);
            const float D = K2 + 1.0f + W * K / q;
            c = {g * (K2 + K / q + 1.0f) / D, 2.0f * g * (K2 - 1.0f) / D, g * (K2 + 1.0f - K / q) / D,
                 -2.0f * (K2 - 1.0f) / D, (W * K / q - 1.0f - K2) / D};
        }
        break;
    }
    *out = c;
}

void FxDsp_BiquadDefault(FxBiquadCoef* out, uint32_t type, float freqHz, float gainDb, float outGainDb, float q)
{
    FxDsp_BiquadDesign(out, type, 1, freqHz, gainDb, outGainDb, q);
}

float FxDsp_TableInterp(uint32_t steps, int32_t index, const float* table, uint32_t points)
{
    if (!table || points == 0)
        return 0.0f;
    if (steps < 2 || index <= 0)
        return table[0];
    if (uint32_t(index) >= steps - 1)
        return table[points - 1];
    float pos = float(index) / float(steps - 1) * float(points - 1);
    uint32_t i = uint32_t(pos);
    if (i + 1 >= points)
        return table[points - 1];
    return table[i] + (pos - float(i)) * (table[i + 1] - table[i]);
}

float FxDsp_LevelCurve80(int32_t step, const FxHostApi* api)
{
    if (step <= 80)
        return api->fDiv(api->fFromInt(step), 80.0f);
    return 1.0f + 0.5f * api->fDiv(api->fFromInt(step - 80), 20.0f);
}

float FxDsp_LevelCurve50(int32_t step, const FxHostApi* api)
{
    if (step <= 50)
        return api->fDiv(api->fFromInt(step), 50.0f);
    return 1.0f + api->fDiv(api->fFromInt(step - 50), 50.0f);
}

uint32_t FxDsp_OnOffText(uint32_t value, char* dst, uint32_t size)
{
    if (!dst || int32_t(size) <= 0)
        return 0;
    const char* text = value ? "On" : "Off";
    uint32_t n = uint32_t(std::strlen(text));
    if (n > size - 1)
        n = size - 1;
    std::memcpy(dst, text, n);
    dst[n] = '\0';
    return n;
}
