#pragma once
// The NAM amp module: the built-in package of every unit that holds a NAM
// catalogue entry. Mono sum -> input gain -> NAM engine -> alias suppression
// -> bass, middle and treble -> DC blocker -> volume and model level, mixed
// with the dry input by the on/off gain.
#include <cstdint>

#include "fxcore/chain/builtin/fx_alias_sup.h"
#include "fxcore/chain/abi/fx_package.h"

// The unit's coefficient slice.
struct FxNamCoe {
    float mix;       // word 0: on/off crossfade
    uint32_t unused; // word 1
    float volume;    // word 2
    float word3;     // word 3, and word 4 the host's fade gain: not read here
    float hostFade;
    float level;     // the model's loudness correction
    float input;     // input gain
    float fade;      // while the alias suppression switch changes
    FxAliasSupParams aliasSup;
    FxBiquadCoef bass, middle, treble;
};

// The unit's data slice.
struct FxNamData {
    FxAliasSupState aliasState;
    float tone[3][4];  // x1, x2, y1, y2 of bass, middle, treble
    float dcX1, dcY1;
};

// Package getter (record count 18).
void FxNam_GetPackage(FxPackage* package);

void FxNam_Init(FxUnitCtx* ctx, FxHostApi* api);
void FxNam_Process(FxUnitCtx* ctx, FxHostApi* api);
void FxNam_OnOff(FxUnitCtx* ctx, FxHostApi* api);
void FxNam_SetInput(FxUnitCtx* ctx, FxHostApi* api);
void FxNam_SetVolume(FxUnitCtx* ctx, FxHostApi* api);
void FxNam_SetBass(FxUnitCtx* ctx, FxHostApi* api);
void FxNam_SetMiddle(FxUnitCtx* ctx, FxHostApi* api);
void FxNam_SetTreble(FxUnitCtx* ctx, FxHostApi* api);
void FxNam_SetSwitch(FxUnitCtx* ctx, FxHostApi* api);
// Band 0 bass, 1 middle, 2 treble, from the band's current value.
void FxNam_ApplyTone(FxUnitCtx* ctx, FxHostApi* api, uint32_t band);
// "0.0dB", "+12.5dB", "-20.0dB" for 0..400.
uint32_t FxNam_InputText(uint32_t value, char* dst, uint32_t size);
