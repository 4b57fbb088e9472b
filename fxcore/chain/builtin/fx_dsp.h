#pragma once
// Host signal maths lent to every effect package through the host table:
// parameter curves, tempo-synchronised note lengths and rates, the biquad
// designer, table interpolation and level curves. No state, no locks: any
// thread may call them. The tempo functions read the current patch's tempo.
#include <cstdint>

#include "fxcore/chain/abi/fx_package.h"

// Note lengths in hundredths of a beat: 71 rows {unit, count, divisor} and an
// all-zero end row. Note rates in thousandths of a beat: 28 rows, no end row.
constexpr uint32_t kFxNoteLenRows = 72;
constexpr uint32_t kFxNoteRateRows = 28;
struct FxNoteRow {
    uint16_t unit, count, divisor;
};
extern const FxNoteRow FxNoteLenTable[kFxNoteLenRows];
extern const FxNoteRow FxNoteRateTable[kFxNoteRateRows];

// Curves 0..7; x = index / (steps - 1).
float FxDsp_CurveValue(uint32_t steps, int32_t curve, int32_t index, float endValue, float startValue);
// Curves 0..6 in Q31; rising ranges end one below endValue.
int32_t FxDsp_CurveInt(int32_t endValue, int32_t startValue, uint32_t steps, int32_t curve, int32_t index);

// Tempo functions. Rows beyond a table read its last row.
uint32_t FxDsp_NoteRate(uint8_t row);                       // 32-bit phase step per sample
uint32_t FxDsp_NoteTime(uint8_t row, uint16_t maxMs);       // 0.01 ms
uint32_t FxDsp_NoteSamples(uint8_t row, uint16_t maxMs);    // samples
uint32_t FxDsp_ValueOrNoteMs(uint32_t value, uint32_t limit, uint16_t maxMs);
uint32_t FxDsp_TempoToSamples(uint64_t beats, uint64_t maxMs);
int32_t FxDsp_TempoToShift(uint32_t beats, uint64_t maxMs);
uint32_t FxDsp_FitBeats(uint32_t ms);
uint32_t FxDsp_NoteBeats(uint8_t row);

// Biquad designer; types 0..10 (see fx_dsp.cpp), above 10 rescales out's numerator.
void FxDsp_BiquadDesign(FxBiquadCoef* out, uint32_t type, int32_t rateMultiplier, float freqHz, float gainDb,
                        float outGainDb, float q);
void FxDsp_BiquadDefault(FxBiquadCoef* out, uint32_t type, float freqHz, float gainDb, float outGainDb, float q);

float FxDsp_TableInterp(uint32_t steps, int32_t index, const float* table, uint32_t points);
// 0..1.5 with unity at 80, and 0..2 with unity at 50; through the host's maths entries.
float FxDsp_LevelCurve80(int32_t step, const FxHostApi* api);
float FxDsp_LevelCurve50(int32_t step, const FxHostApi* api);

// Value-to-text: "On" or "Off".
uint32_t FxDsp_OnOffText(uint32_t value, char* dst, uint32_t size);
