#pragma once
// The DAZ rig module: arch 1 models (an amp model and its 1024-tap cabinet)
// on the DAZ amp engine.
#include <cstdint>

#include "fxcore/chain/builtin/fx_daz.h"

// Package getter (record count 18).
void FxDazRig_GetPackage(FxPackage* package);

void FxDazRig_Init(FxUnitCtx* ctx, FxHostApi* api);
void FxDazRig_Process(FxUnitCtx* ctx, FxHostApi* api);
void FxDazRig_OnOff(FxUnitCtx* ctx, FxHostApi* api);
void FxDazRig_SetParam(FxUnitCtx* ctx, FxHostApi* api, uint32_t id);
void FxDazRig_SetSwitch(FxUnitCtx* ctx, FxHostApi* api);
// Deferred slot 7: one knob smoothing step, re-armed while knobs move.
void FxDazRig_UpdateFilters(FxUnitCtx* ctx, FxHostApi* api);
// A table of exactly 1024 values becomes the cabinet filter, anything else
// the built-in one.
void FxDazRig_SetCabIr(FxUnitCtx* ctx, const float* table, uint32_t length);
// Fills the cabinet history with the amp model's scaled output for silence,
// when that lies within ±100.
void FxDazRig_PrimeCab(FxUnitCtx* ctx);
