// Host signal maths of the built-in units: note tables at the patch tempo,
// level curves and the on/off text.
#include "fxcore/chain/builtin/fx_dsp.h"

#include "fxcore/chain/patch/patch_data.h"

#include <cstring>

// Turns table rows and the patch tempo into times, sample counts and phase steps, and knob steps
// into gains. A row stands for unit * count / divisor. The tempo conversions pick a clamped row,
// scale it by the tempo in 64-bit integers and divide by the divisor; lengths are then halved
// until they fit the caller's limit.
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

// Unlike the length table this one ends in a real row, so an index of 28 or more gives a 20-beat
// cycle.
const FxNoteRow FxNoteRateTable[kFxNoteRateRows] = {
    {125, 1, 1}, {250, 1, 1}, {500, 2, 3}, {250, 3, 2}, {500, 1, 1}, {1000, 2, 3}, {500, 3, 2}, {1000, 1, 1},
    {1000, 3, 2}, {1000, 2, 1}, {1000, 3, 1}, {1000, 4, 1}, {1000, 5, 1}, {1000, 6, 1}, {1000, 7, 1},
    {1000, 8, 1}, {1000, 9, 1}, {1000, 10, 1}, {1000, 11, 1}, {1000, 12, 1}, {1000, 13, 1}, {1000, 14, 1},
    {1000, 15, 1}, {1000, 16, 1}, {1000, 17, 1}, {1000, 18, 1}, {1000, 19, 1}, {1000, 20, 1},
};

namespace {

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
    // The end row has divisor 0 and gives length 0 instead of a division by zero.
    t = r.divisor ? t / r.divisor : 0;
    // At 120 BPM {100, 1, 1} is 50000, or 500 ms; a 300 ms limit halves it once to 25000. A limit
    // of 0 ends at 0.
    while (t > uint64_t(maxMs) * 100u)
        t >>= 1;
    return t;
}

}  // namespace

uint32_t FxDsp_NoteRate(uint8_t row)
{
    const FxNoteRow& r = RateRow(row);
    uint64_t p = uint64_t(r.unit) * r.count * 60000u / Bpm();
    p = r.divisor ? p / r.divisor : 0;
    // p is the cycle in microseconds and the constant is 2^32 * 1000000 / 48000, so one cycle
    // wraps the phase once at 48 kHz. One beat at 120 BPM has p = 500000 and a step of 178956.
    return p ? uint32_t(89478485333ull / p) : 0u;
}

uint32_t FxDsp_NoteTime(uint8_t row, uint16_t maxMs)
{
    return uint32_t(NoteTimeFit(LenRow(row), maxMs));
}

uint32_t FxDsp_NoteSamples(uint8_t row, uint16_t maxMs)
{
    const FxNoteRow& r = LenRow(row);
    // Tenths of a sample at 48 kHz, so that the + 5 below rounds to nearest: one beat at 120 BPM
    // is 240000, or 24000 samples.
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
    // Values above limit count rows from limit + 1: with limit 2000, 2007 picks row 6, one beat,
    // so 500 ms at 120 BPM if maxMs allows it.
    uint32_t row = (value - limit - 1) & 0xFFu;
    return uint32_t(NoteTimeFit(LenRow(row), maxMs) / 100u);
}

uint32_t FxDsp_NoteBeats(uint8_t row)
{
    return LenRow(row).count;
}

float FxDsp_LevelCurve80(int32_t step, const FxHostApi* api)
{
    if (step <= 80)
        return api->fDiv(api->fFromInt(step), 80.0f);
    // Steeper past unity: 90 gives 1.25 and 100 gives 1.5.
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
    // A short buffer cuts the text: size 3 stores "Of" and returns 2.
    if (n > size - 1)
        n = size - 1;
    std::memcpy(dst, text, n);
    dst[n] = '\0';
    return n;
}
