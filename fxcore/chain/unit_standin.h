#pragma once
// Stand-ins for services that unit install, type change and chain editing
// call and that come with later work. Each leaves this file when its module
// lands; all are weak, so a real module linked meanwhile takes their place:
//   ExpPedal_Disable, ExpPedal_Enable, Engine_RestartWithUnits   patch change
//   SceneState_SnapshotUnit, SceneState_RestoreUnit, SceneState_SwapUnits,
//   SceneState_RefreshUnit, SceneState_ResetUnit, SceneState_ClearModes,
//   SceneState_StoreValue                             scene state (on the patch's scene records)
//   OnOffAssign_MoveUnit, StompMode_SwapUnits         footswitch assignments
//   IrUiInfo_Load, NamUiInfo_Load,
//   RhyLp_ReqStopIfBusy, RhyLp_NotifyMode
//                                                     model libraries, engines and the looper
#include "fxcore/chain/check_effect_overload.h"  // CheckEffectOverload
#include "fxcore/chain/fx_package.h"
#include "fxcore/chain/patch_data.h"
#include "fxcore/chain/special_fsw.h"  // SpecialFsw_*, FxPrm_IsKind1/IsSpecialToggle
#include "fxcore/core/mute.h"   // Mute_Clear
#include "fxcore/core/qfunc.h"  // QFunc_ClearUnit

#include <cstdint>

struct KdnaFile;


void ExpPedal_Disable(void);
void ExpPedal_Enable(void);
void Engine_RestartWithUnits(void);

// The unit's four scene records (scenes 0..3).
void SceneState_SnapshotUnit(uint32_t unit, UnitPrm out[4]);
void SceneState_RestoreUnit(uint32_t unit, const UnitPrm in[4]);
void SceneState_SwapUnits(uint32_t a, uint32_t b);
void SceneState_RefreshUnit(uint32_t unit);
void SceneState_ResetUnit(uint32_t unit);
void SceneState_ClearModes(uint32_t unit);
void SceneState_StoreValue(uint32_t unit, uint32_t record, uint32_t value);

void OnOffAssign_MoveUnit(uint32_t from, uint32_t to);
void StompMode_SwapUnits(uint32_t a, uint32_t b);

const char* IrUiInfo_Load(void);
const char* NamUiInfo_Load(void);
void RhyLp_ReqStopIfBusy(void);
void RhyLp_NotifyMode(uint32_t mode);


// Tests: what the model stand-ins were last told.
struct UnitStandinLog {
    uint32_t looperStops;
    uint32_t looperMode;
};
UnitStandinLog* UnitStandin_Log(void);
