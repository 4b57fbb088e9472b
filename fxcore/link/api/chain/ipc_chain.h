#pragma once
// Chain and parameter commands of channel 2, and the reports that they share
// with the MIDI editor's entry points (api_ipc_chain.h).
#include "common/formats/ipc_message.h"

#include <cstdint>

// 15: u32 unit, u32 type id (unit above 13: ignored). RES 15 {unit, parameter
// count, on/off, footswitch indicator}, status 1 when the unit is locked after it.
void IpcChain_EffectTypeChange(const IpcMessage* message);
// 16: u32 unit, i32 index. RES 16 ParamInfoRec (100 bytes), or status 2 without payload.
void IpcChain_ParamInfoGet(const IpcMessage* message);
// 17: u32 unit. RES 17 {unit, parameter count}.
void IpcChain_ParamCountGet(const IpcMessage* message);
// 18: u32 unit, index, value (unit above 13: ignored); 19: u32 unit, index,
// i32 delta. Both: the parameter report (RES 19, RES 22 when the unit's
// on/off changed, RES 19 of the others after a tempo-sync switch).
void IpcChain_ParamValueSet(const IpcMessage* message);
void IpcChain_ParamValueStep(const IpcMessage* message);
// 60: u32 unit, index. RES 60 ParamValueRec (28 bytes).
void IpcChain_ParamValueGet(const IpcMessage* message);
// 21: u32 from, to. RES 21 {code, from, to}: status 0 code 0 for results 0
// and 1, status 2 code 1 for 2, status 2 code 2 otherwise.
void IpcChain_EffectChainMove(const IpcMessage* message);
// 20: u32 unit. The unit emptied (nothing above 13); RES 20 {unit}.
void IpcChain_EffectDelete(const IpcMessage* message);
// 22: u32 unit. The footswitch toggle unless the unit's special kind is 1 or
// 3; RES 22 UnitStateRec either way.
void IpcChain_EffectOnOffToggle(const IpcMessage* message);
// 229, 230: u32 unit. Special-function press or release; RES 229 or 230 UnitStateRec.
void IpcChain_EffectFswPress(const IpcMessage* message);
void IpcChain_EffectFswRelease(const IpcMessage* message);
// 235: u32 unit (0..13), u32 on. RES 22 UnitStateRec.
void IpcChain_EffectOnOffSet(const IpcMessage* message);
// 25: u32 unit. RES 25 {unit, type name[33], short name[33]}.
void IpcChain_UnitInfoGet(const IpcMessage* message);
// 59: u32 unit. RES 59 {unit, type id}.
void IpcChain_UnitTypeGet(const IpcMessage* message);
// 257: optional u32 unit to leave out (14 when shorter). RES 257 EffectLoadRec (344 bytes).
void IpcChain_EffectLoadGet(const IpcMessage* message);

// The edit and its report as commands 15, 18/19 and 235 send it (the caller
// has checked the unit where the command does): the type change with RES 15,
// the parameter set (step false) or step with the parameter report, the
// on/off set with RES 22.
void IpcChain_TypeChangeReport(uint32_t unit, uint32_t type);
void IpcChain_ParamReport(uint32_t unit, uint32_t index, bool step, uint32_t value);
void IpcChain_OnOffSetReport(uint32_t unit, uint32_t on);
