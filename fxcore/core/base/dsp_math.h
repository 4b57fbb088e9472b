#pragma once
// Plain signal maths shared by the engine, the model tools and the host
// table: parameter curves, the biquad designer, table interpolation and loop
// lengths at a tempo. No state, no locks: any thread may call them.
#include <cstdint>

#include "fxcore/core/base/biquad_coef.h"

// Curves 0..7; x = index / (steps - 1).
float DspMath_CurveValue(uint32_t steps, int32_t curve, int32_t index, float endValue, float startValue);
// Curves 0..6 in Q31; rising ranges end one below endValue.
int32_t DspMath_CurveInt(int32_t endValue, int32_t startValue, uint32_t steps, int32_t curve, int32_t index);

// Biquad designer; types 0..10 (see dsp_math.cpp), above 10 rescales out's numerator.
void DspMath_BiquadDesign(FxBiquadCoef* out, uint32_t type, int32_t rateMultiplier, float freqHz, float gainDb,
                          float outGainDb, float q);
void DspMath_BiquadDefault(FxBiquadCoef* out, uint32_t type, float freqHz, float gainDb, float outGainDb, float q);

float DspMath_TableInterp(uint32_t steps, int32_t index, const float* table, uint32_t points);

// Loop lengths at bpm beats a minute (0 reads as 120), in samples at 48 kHz.
// The beats are halved until they fit maxMs, then doubled until they reach 1.5 s.
uint32_t DspMath_TempoToSamples(uint32_t bpm, uint64_t beats, uint64_t maxMs);
// The power of two those halvings and doublings came to.
int32_t DspMath_TempoToShift(uint32_t bpm, uint32_t beats, uint64_t maxMs);
// The most whole beats that fit ms, in samples (0 when one does not fit);
// *beats takes their count.
uint32_t DspMath_FitBeats(uint32_t bpm, uint32_t ms, uint32_t* beats);
