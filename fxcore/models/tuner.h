#pragma once
// Tuner analysis: turns the pitch detector's zero-crossing intervals into a
// note, an octave and a deviation in cents, and for the string tunings into
// the nearest string. Tuner_Analyze runs on the tuner service thread every
// 2 ms; Tuner_Update runs on the tuner poller every 40 ms in tuner mode.
#include "fxcore/core/audio/tuner/tuner_result.h"

#include <cstdint>

struct TunerModeTool;

// One analysis pass over the detector's ring (service thread); the flag is 1
// when the service's cycle called a pitch callback (a shorter interval sum
// then completes a reading).
void Tuner_Analyze(uint32_t pitchCallbackActive);
// Rebuilds the period and threshold tables for the current calibration and
// machine type; safe while Tuner_Analyze runs (published with one store).
void Tuner_BuildNoteTable(void);
// Refreshes the result from the latest analysis (poller, every 40 ms).
void Tuner_Update(void);
// Clears the result (tuner mode on and off).
void Tuner_Reset(void);
TunerResult* Tuner_GetResult(void);
// Copies the 16 sent bytes of the result (each word loaded on its own).
void Tuner_CopyResult(void* dst16);
// Display position (0..128) of a cents index.
uint32_t Tuner_IndexToBar(uint32_t centsIndex);
// Cents of the result; -50 when there is no pitch or the index is above 52.
int32_t Tuner_GetCents(void);
// Clears the interval history and the result; sets the analysis parameters.
void Tuner_ClearHistory(void);
void Tuner_InitParams(void);

// Analysed note (0..11, 12 none), octave index and raw cents index.
uint32_t Tuner_GetNote(void);
uint32_t Tuner_GetOctave(void);
uint32_t Tuner_GetRawCentsIndex(void);

// The operations the tuner-mode poller drives, for TunerMode_SetTool.
const TunerModeTool* Tuner_GetModeTool(void);

// Tests: monotonic clock in ms used by the analysis (null = the real one).
void Tuner_SetClock(uint64_t (*nowMs)(void));
