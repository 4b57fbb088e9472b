#pragma once
// The DAZ head module: arch 2 and 3 models (no cabinet) on the DAZ head engine.
#include <cstdint>

#include "fxcore/chain/builtin/fx_daz.h"

// Package getter (record count 18).
void FxDazHead_GetPackage(FxPackage* package);

void FxDazHead_Init(FxUnitCtx* ctx, FxHostApi* api);
void FxDazHead_Process(FxUnitCtx* ctx, FxHostApi* api);
void FxDazHead_OnOff(FxUnitCtx* ctx, FxHostApi* api);
void FxDazHead_SetParam(FxUnitCtx* ctx, FxHostApi* api, uint32_t id);
void FxDazHead_SetSwitch(FxUnitCtx* ctx, FxHostApi* api);
// Deferred slot 7: one knob smoothing step, re-armed while knobs move.
void FxDazHead_UpdateFilters(FxUnitCtx* ctx, FxHostApi* api);
