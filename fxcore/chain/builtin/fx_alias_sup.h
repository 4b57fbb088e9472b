#pragma once
// Alias suppression at the end of a model path: while the side signal (the
// module's mono input) has most of its power above about 1 kHz, the model
// output fades over to a 1 kHz high-passed copy of itself (100 ms), and back
// (50 ms) when the side signal is low-dominated again.
#include <cstdint>

#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/core/base/biquad_coef.h"

// In the module's coefficient slice.
struct FxAliasSupParams {
    FxBiquadCoef hp;   // second-order high-pass, 1000 Hz
    float floor;       // blend approached while high-dominated
    float lpB0, lpB1, lpA1;  // first-order low-pass, 1000 Hz, splits the side signal
    float powIn, powPole;    // power smoothing (5 ms)
    float ratio;             // share of low-band power that counts as low-dominated
    float rateUp, rateDown;  // per-sample blend rates towards 1 and towards floor
    uint32_t enable;
};

// In the module's data slice.
struct FxAliasSupState {
    float hx1, hx2, hy1, hy2;  // high-pass history
    float sPrev, lpPrev;       // side signal and its low-pass
    float pLow, pAll;          // smoothed powers
    float g;                   // blend: 1 passes the model output unchanged
};

void FxAliasSup_Init(FxAliasSupParams* params, FxAliasSupState* state, int32_t enable);
// Control thread, with the model path faded out: the new enable and the
// cleared state reach the audio thread between two periods.
void FxAliasSup_SetEnable(FxAliasSupParams* params, FxAliasSupState* state, int32_t enable);
// Control thread, a module's switch record: a new position is taken with the
// module's fade word ramped to 0 around it and back to 1; the present one
// does nothing.
void FxAliasSup_Switch(FxHostApi* api, float* fade, FxAliasSupParams* params, FxAliasSupState* state, uint32_t on);
// Audio thread: filters buffer in place; nothing while disabled.
void FxAliasSup_Process(const FxAliasSupParams* params, FxAliasSupState* state, float* buffer, const float* side,
                        int32_t frames);
