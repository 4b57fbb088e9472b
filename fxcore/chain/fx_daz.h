#pragma once
// What the DAZ rig and DAZ head modules share: their slices and the steps of
// their callbacks. Mono sum -> pre bank -> DAZ engine -> (rig: cabinet) ->
// post bank -> alias suppression -> model level and loudness, mixed with the
// dry input by the on/off gain.
#include <cstdint>

#include "fxcore/chain/cab_fir.h"
#include "fxcore/chain/fx_alias_sup.h"
#include "fxcore/chain/fx_package.h"
#include "fxcore/models/daz_prm.h"

// The unit's coefficient slice.
struct FxDazCoe {
    float mix;        // word 0: on/off crossfade
    uint32_t unused;  // word 1
    float level;      // the model's plain level parameter
    float word3;      // words 3 and 4 (the host's fade gain): not read here
    float hostFade;
    float loudness;   // the model file's loudness correction
    float fade;       // while the alias suppression switch changes
    DazParamState dazState;
    FxAliasSupParams aliasSup;
};

// The unit's data slice.
struct FxDazData {
    DazFilterBank bank;
    FxAliasSupState aliasState;
};

// The engine side of one of the two modules.
struct FxDazModel {
    void (*process)(int instance, const float* input, float* output, int frames);
    void (*prewarm)(int instance);
    FxCallbackFn update;  // the module's deferred filter update
    bool cabinet;         // the rig's 1024-tap cabinet stage
    // Rig: the cabinet filter from the model's table, and its history settled.
    void (*setCabIr)(FxUnitCtx* ctx, const float* table, uint32_t length);
    void (*primeCab)(FxUnitCtx* ctx);
};

void FxDaz_Init(FxUnitCtx* ctx, FxHostApi* api, const FxDazModel& model);
void FxDaz_Process(FxUnitCtx* ctx, FxHostApi* api, const FxDazModel& model);
void FxDaz_SetParam(FxUnitCtx* ctx, FxHostApi* api, uint32_t id, const FxDazModel& model);
void FxDaz_UpdateFilters(FxUnitCtx* ctx, FxHostApi* api, const FxDazModel& model);
void FxDaz_SetSwitch(FxUnitCtx* ctx, FxHostApi* api);
void FxDaz_OnOff(FxUnitCtx* ctx, FxHostApi* api);
// The rig's cabinet state in the unit's external-RAM slice, or null.
CabFirState* FxDaz_Cabinet(FxUnitCtx* ctx);
