#pragma once
// The IR cabinet module: the built-in package of every unit that holds an IR
// catalogue entry. Mono sum -> low and high tone sections -> 2048-tap
// convolution, blended with the dry stereo input by balance, volume and the
// on/off crossfade.
#include <cstdint>

#include "fxcore/chain/abi/fx_package.h"

// The unit's coefficient slice.
struct FxIrCoe {
    float mix;       // word 0: on/off crossfade, 1 effect, 0 dry
    uint32_t unused; // word 1
    float volume;
    float irGain;    // word 3: faded in after activation
    float hostFade;  // word 4: the host's fade gain
    FxBiquadCoef low;
    FxBiquadCoef high;
    float balWet;
    float balDry;
    float lowFreqBelow50, lowFreqFrom50;
    float lowQ;
    uint32_t lowType;
    float highFreqBelow50, highFreqFrom50;
};

// The unit's data slice: x1, x2, y1, y2 of the low, then the high section.
struct FxIrData {
    float low[4];
    float high[4];
};

// External RAM: the impulse response, then the convolution state.
constexpr uint32_t kFxIrStateOffset = 8192;

// Package getter (record count 6).
void FxIr_GetPackage(FxPackage* package);

void FxIr_Init(FxUnitCtx* ctx, FxHostApi* api);
void FxIr_Process(FxUnitCtx* ctx, FxHostApi* api);
void FxIr_OnOff(FxUnitCtx* ctx, FxHostApi* api);
void FxIr_SetLow(FxUnitCtx* ctx, FxHostApi* api);
void FxIr_SetHigh(FxUnitCtx* ctx, FxHostApi* api);
void FxIr_SetBalance(FxUnitCtx* ctx, FxHostApi* api);
void FxIr_SetVolume(FxUnitCtx* ctx, FxHostApi* api);
// Deferred: fades the convolved signal in.
void FxIr_IrGainOn(FxUnitCtx* ctx, FxHostApi* api);
// "-100" .. "0" .. "+100".
uint32_t FxIr_BalanceText(uint32_t value, char* dst, uint32_t size);
// "-60.0dB" .. "0.0dB" .. "+6.0dB".
uint32_t FxIr_VolumeText(uint32_t value, char* dst, uint32_t size);
