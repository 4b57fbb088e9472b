#pragma once
// What the DAZ rig and DAZ head modules share: their slices and the steps of
// their callbacks. Mono sum -> pre bank -> DAZ engine -> (rig: cabinet) ->
// post bank -> alias suppression -> model level and loudness, mixed with the
// dry input by the on/off gain.
#include <cstdint>

#include "fxcore/chain/builtin/cab_fir.h"
#include "fxcore/chain/builtin/fx_alias_sup.h"
#include "fxcore/chain/builtin/fx_dsp.h"
#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/models/daz/daz_prm.h"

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

// Both modules' 18 parameter records over their own callbacks: on/off,
// init/process, knobs 0..13, the alias suppression switch, knob 15.
template <FxCallbackFn OnOff, FxCallbackFn Init, FxProcessFn Process, FxCallbackFn SetSwitch,
          void (*SetParam)(FxUnitCtx*, FxHostApi*, uint32_t)>
struct FxDazTable {
    template <uint32_t Id>
    static void Knob(FxUnitCtx* ctx, FxHostApi* api)
    {
        SetParam(ctx, api, Id);
    }

    static constexpr FxPrmDesc records[18] = {
        {1, 0, 0, 0, OnOff, nullptr, nullptr, 0, 0},
        {0xFFFFFFFFu, 0, 1, 0, Init, Process, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<0>, nullptr, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<1>, nullptr, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<2>, nullptr, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<3>, nullptr, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<4>, nullptr, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<5>, nullptr, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<6>, nullptr, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<7>, nullptr, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<8>, nullptr, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<9>, nullptr, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<10>, nullptr, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<11>, nullptr, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<12>, nullptr, nullptr, 0, 0},
        {100, 50, 0, 0, Knob<13>, nullptr, nullptr, 0, 0},
        {1, 1, 0, 0, SetSwitch, nullptr, FxDsp_OnOffText, 0, 0},
        {100, 50, 0, 0, Knob<15>, nullptr, nullptr, kPrmFlagLast, 0},
    };
};

// Fills a module's package with its 18 records; null does nothing.
void FxDaz_GetPackage(FxPackage* package, const FxPrmDesc* table);

void FxDaz_Init(FxUnitCtx* ctx, FxHostApi* api, const FxDazModel& model);
void FxDaz_Process(FxUnitCtx* ctx, FxHostApi* api, const FxDazModel& model);
void FxDaz_SetParam(FxUnitCtx* ctx, FxHostApi* api, uint32_t id, const FxDazModel& model);
void FxDaz_UpdateFilters(FxUnitCtx* ctx, FxHostApi* api, const FxDazModel& model);
void FxDaz_SetSwitch(FxUnitCtx* ctx, FxHostApi* api);
void FxDaz_OnOff(FxUnitCtx* ctx, FxHostApi* api);
// The rig's cabinet state in the unit's external-RAM slice, or null.
CabFirState* FxDaz_Cabinet(FxUnitCtx* ctx);
