// The DAZ rig module.
#include "fxcore/chain/builtin/fx_daz_rig.h"

#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/nam/engines/daz_amp_engine.h"

namespace {

// Runs the shared DAZ steps on the amp engine with the cabinet stage turned on. The wrappers hand
// this table to the shared code; its two cabinet hooks load the filter and settle its history.
const FxDazModel kModel = {DazAmpEngine_Process, DazAmpEngine_Prewarm, FxDazRig_UpdateFilters, true,
                           FxDazRig_SetCabIr, FxDazRig_PrimeCab};

using Table = FxDazTable<FxDazRig_OnOff, FxDazRig_Init, FxDazRig_Process, FxDazRig_SetSwitch, FxDazRig_SetParam>;

}  // namespace

void FxDazRig_GetPackage(FxPackage* package)
{
    FxDaz_GetPackage(package, Table::records);
}

void FxDazRig_Init(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_Init(ctx, api, kModel); }
void FxDazRig_Process(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_Process(ctx, api, kModel); }
void FxDazRig_OnOff(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_OnOff(ctx, api); }
void FxDazRig_SetParam(FxUnitCtx* ctx, FxHostApi* api, uint32_t id) { FxDaz_SetParam(ctx, api, id, kModel); }
void FxDazRig_SetSwitch(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_SetSwitch(ctx, api); }
void FxDazRig_UpdateFilters(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_UpdateFilters(ctx, api, kModel); }

void FxDazRig_SetCabIr(FxUnitCtx* ctx, const float* table, uint32_t length)
{
    if (CabFirState* cab = FxDaz_Cabinet(ctx))
        CabFir_SetIr(cab, table && length == kCabFirTaps ? table : CabFirDefaultTable);
}

void FxDazRig_PrimeCab(FxUnitCtx* ctx)
{
    CabFirState* cab = FxDaz_Cabinet(ctx);
    if (!cab)
        return;
    float zero[64] = {}, out[64] = {};
    DazAmpEngine_Process(DazPool_GetInst(ctx->unit), zero, out, 64);
    float s = 0.0f;
    for (float v : out)
        s += v;
    // The factor is 0.31914893 / 64, so the history gets the mean output times 0.31914893: 64
    // outputs of 1.0 give s = 64 and a value of 0.319. The bounds are ±100 divided by the factor,
    // and a NaN sum fails both comparisons and primes nothing.
    if (s > -20053.334f && s < 20053.334f)
        CabFir_Prime(cab, 0.004986702f * s);
}
