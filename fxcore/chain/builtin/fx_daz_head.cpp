// The DAZ head module.
#include "fxcore/chain/builtin/fx_daz_head.h"

#include "fxcore/nam/engines/daz_head_engine.h"

namespace {

// Runs the shared DAZ steps on the head engine. This table holds the engine's process and prewarm
// entries and has no cabinet, hence the null hooks; the wrappers pass it on wherever a shared step
// needs the engine side.
const FxDazModel kModel = {DazHeadEngine_Process, DazHeadEngine_Prewarm, FxDazHead_UpdateFilters, false, nullptr,
                           nullptr};

using Table = FxDazTable<FxDazHead_OnOff, FxDazHead_Init, FxDazHead_Process, FxDazHead_SetSwitch, FxDazHead_SetParam>;

}  // namespace

void FxDazHead_GetPackage(FxPackage* package)
{
    FxDaz_GetPackage(package, Table::records);
}

void FxDazHead_Init(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_Init(ctx, api, kModel); }
void FxDazHead_Process(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_Process(ctx, api, kModel); }
void FxDazHead_OnOff(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_OnOff(ctx, api); }
void FxDazHead_SetParam(FxUnitCtx* ctx, FxHostApi* api, uint32_t id) { FxDaz_SetParam(ctx, api, id, kModel); }
void FxDazHead_SetSwitch(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_SetSwitch(ctx, api); }
// kModel's update member points back here, so the shared code can queue this same step.
void FxDazHead_UpdateFilters(FxUnitCtx* ctx, FxHostApi* api) { FxDaz_UpdateFilters(ctx, api, kModel); }
