#pragma once
// Host signal maths of the built-in units, lent to every effect package
// through the host table: tempo-synchronised note lengths and rates, and the
// level curves (the plain curves and the biquad designer are in
// core/base/dsp_math.h). No state, no locks: any thread may call them. The
// tempo functions read the current patch's tempo.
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

// Tempo functions. Rows beyond a table read its last row.
uint32_t FxDsp_NoteRate(uint8_t row);                       // 32-bit phase step per sample
uint32_t FxDsp_NoteTime(uint8_t row, uint16_t maxMs);       // 0.01 ms
uint32_t FxDsp_NoteSamples(uint8_t row, uint16_t maxMs);    // samples
uint32_t FxDsp_ValueOrNoteMs(uint32_t value, uint32_t limit, uint16_t maxMs);
uint32_t FxDsp_NoteBeats(uint8_t row);

// 0..1.5 with unity at 80, and 0..2 with unity at 50; through the host's maths entries.
float FxDsp_LevelCurve80(int32_t step, const FxHostApi* api);
float FxDsp_LevelCurve50(int32_t step, const FxHostApi* api);

// Value-to-text: "On" or "Off".
uint32_t FxDsp_OnOffText(uint32_t value, char* dst, uint32_t size);
