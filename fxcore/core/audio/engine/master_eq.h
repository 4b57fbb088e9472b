#pragma once
// The master EQ stage: four biquad bands in series over both channels of the
// main buffer, blended with its input by the EQ enable gain.
#include "fxcore/core/base/biquad_coef.h"

// Per period, on the audio thread.
void MasterEq_Process(void);
// The four bands' coefficients (low .. high), written through the hand-off.
FxBiquadCoef* MasterEq_GetCoefs(void);
// Unity coefficients and cleared states (the output stage's reset).
void MasterEq_Reset(void);
