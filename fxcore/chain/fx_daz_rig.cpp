// The DAZ rig module.
#include "fxcore/chain/fx_daz_rig.h"

#include "fxcore/chain/fx_dsp.h"
#include "fxcore/models/daz_pool.h"
#include "fxcore/nam/daz_amp_engine.h"

namespace {

// Presents the DAZ effect that includes a cabinet stage, using the same 18-record layout and
// shared FxDaz_* functions as the head module. Its kModel differs in the engine functions, the
// true flag and two extra hooks, FxDazRig_SetCabIr and FxDazRig_PrimeCab. Both hooks work on the
// CabFirState that FxDaz_Cabinet returns for the unit, and do nothing when there is none.
const FxDazModel kModel = {DazAmpEngine_Process, DazAmpEngine_Prewarm, FxDazRig_UpdateFilters, true,
                           FxDazRig_SetCabIr, FxDazRig_PrimeCab};

template <uint32_t Id>
void SetParam(FxUnitCtx* ctx, FxHostApi* api)
{
    FxDazRig_SetParam(ctx, api, Id);
}

// Record order is the parameter numbering: records 0 and 1 are on/off and init with process, and
// parameter n follows at n + 2.
const FxPrmDesc kTable[18] = {
    {1, 0, 0, 0, FxDazRig_OnOff, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, FxDazRig_Init, FxDazRig_Process, nullptr, 0, 0},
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
    {1, 1, 0, 0, FxDazRig_SetSwitch, nullptr, FxDsp_OnOffText, 0, 0},
    {100, 50, 0, 0, SetParam<15>, nullptr, nullptr, kPrmFlagLast, 0},
};

}  // namespace

void FxDazRig_GetPackage(FxPackage* package)
{
    if (!package)
        return;
    package->count = 18;
    package->table = kTable;
    package->special = nullptr;
}

void FxDazRig_Init(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_Init(ctx, api, kModel); }
void FxDazRig_Process(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_Process(ctx, api, kModel); }
void FxDazRig_OnOff(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_OnOff(ctx, api); }
void FxDazRig_SetParam(FxUnitCtx* ctx, FxHostApi* api, uint32_t id) { FxDaz_SetParam(ctx, api, id, kModel); }
void FxDazRig_SetSwitch(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_SetSwitch(ctx, api); }
void FxDazRig_UpdateFilters(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_UpdateFilters(ctx, api, kModel); }

void FxDazRig_SetCabIr(FxUnitCtx* ctx, const float* table, uint32_t length)
{
    // A null table, or one whose length is not kCabFirTaps, selects CabFirDefaultTable instead, so
    // a wrong-sized response is not handed to the filter.
    if (CabFirState* cab = FxDaz_Cabinet(ctx))
        CabFir_SetIr(cab, table && length == kCabFirTaps ? table : CabFirDefaultTable);
}

void FxDazRig_PrimeCab(FxUnitCtx* ctx)
{
    CabFirState* cab = FxDaz_Cabinet(ctx);
    if (!cab)
        return;
    // Runs 64 zero samples through the unit's engine, so that whatever comes out is the level the
    // amp gives at silence.
    float zero[64] = {}, out[64] = {};
    DazAmpEngine_Process(DazPool_GetInst(ctx->unit), zero, out, 64);
    float s = 0.0f;
    for (float v : out)
        s += v;
    // The factor times 64 is about 0.319, so the primed value is 0.319 times the mean output. A
    // sum of 1000 primes with about 4.99, and the limits keep the value within about 100 either
    // way. A NaN sum fails both comparisons and skips priming.
    if (s > -20053.334f && s < 20053.334f)
        CabFir_Prime(cab, 0.004986702f * s);
}
