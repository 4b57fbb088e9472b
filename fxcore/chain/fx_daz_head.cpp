// The DAZ head module.
#include "fxcore/chain/fx_daz_head.h"

#include "fxcore/chain/fx_dsp.h"
#include "fxcore/nam/daz_head_engine.h"

namespace {

// Presents one effect to the host as an 18-record parameter table and passes its callbacks on to
// the shared FxDaz_* functions. FxDazHead_GetPackage hands out kTable, whose records point at the
// FxDazHead_* wrappers or at SetParam. The wrappers that depend on the engine add kModel, which
// names the engine's process, prewarm and filter functions. The false flag and the two null
// pointers stand where the rig's model has true and its cabinet hooks.
const FxDazModel kModel = {DazHeadEngine_Process, DazHeadEngine_Prewarm, FxDazHead_UpdateFilters, false, nullptr,
                           nullptr};

// A table callback receives no parameter number, so each Id gets its own instantiation with the
// number built in.
template <uint32_t Id>
void SetParam(FxUnitCtx* ctx, FxHostApi* api)
{
    FxDazHead_SetParam(ctx, api, Id);
}

// User parameter n sits in record n + 2, so SetParam<15> is record 17. Parameter 14 is the switch
// in record 16 and has its own callback.
const FxPrmDesc kTable[18] = {
    {1, 0, 0, 0, FxDazHead_OnOff, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, FxDazHead_Init, FxDazHead_Process, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<0>, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<1>, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<2>, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<3>, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<4>, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<5>, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<6>, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<7>, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<8>, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<9>, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<10>, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<11>, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<12>, nullptr, nullptr, 0, 0},
    {100, 50, 0, 0, SetParam<13>, nullptr, nullptr, 0, 0},
    {1, 1, 0, 0, FxDazHead_SetSwitch, nullptr, FxDsp_OnOffText, 0, 0},
    {100, 50, 0, 0, SetParam<15>, nullptr, nullptr, kPrmFlagLast, 0},
};

}  // namespace

void FxDazHead_GetPackage(FxPackage* package)
{
    // The count set below must equal the length of kTable, because readers bound their record
    // index with it.
    if (!package)
        return;
    package->count = 18;
    package->table = kTable;
    package->special = nullptr;
}

void FxDazHead_Init(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_Init(ctx, api, kModel); }
void FxDazHead_Process(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_Process(ctx, api, kModel); }
void FxDazHead_OnOff(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_OnOff(ctx, api); }
void FxDazHead_SetParam(FxUnitCtx* ctx, FxHostApi* api, uint32_t id) { FxDaz_SetParam(ctx, api, id, kModel); }
void FxDazHead_SetSwitch(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_SetSwitch(ctx, api); }
void FxDazHead_UpdateFilters(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_UpdateFilters(ctx, api, kModel); }
