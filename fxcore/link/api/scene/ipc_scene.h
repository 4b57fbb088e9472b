#pragma once
// Scene (program) and footswitch commands of channel 2: scene reads and edits,
// scene levels, scene slots, on/off-assign banks and stomp mode.
#include "common/formats/ipc_message.h"

void IpcScene_CurrentSceneGet(const IpcMessage* message);       // 34: RES 34 {scene}
void IpcScene_SceneStateIndexSet(const IpcMessage* message);    // 36: u32 index (below 3); no reply
// 37: u32 unit, scene, mode. RES 22 when the unit's on/off changed, then RES 37 {unit, scene, mode now}.
void IpcScene_SceneUnitModeSet(const IpcMessage* message);
void IpcScene_SceneUnitModeGet(const IpcMessage* message);      // 38: RES 38 {unit, mode}
void IpcScene_SceneUnitModeListGet(const IpcMessage* message);  // 39: RES 39 {unit, 4 modes}
void IpcScene_SceneNameListGet(const IpcMessage* message);      // 65: RES 65 {patch, 4, 4 names[33]}
void IpcScene_ProgramCopy(const IpcMessage* message);           // 69: RES 69 {1, src, dst}
void IpcScene_ProgramMove(const IpcMessage* message);           // 70: RES 70 {1, src, dst}
void IpcScene_ProgramNameSet(const IpcMessage* message);        // 71: RES 71 {1, scene, name[64]}
void IpcScene_SceneVolumeSet(const IpcMessage* message);        // 241: NTF 243 {scene, level}
void IpcScene_SceneVolumeGet(const IpcMessage* message);        // 242 (8 bytes): NTF 243
void IpcScene_SceneSlotModeSet(const IpcMessage* message);      // 40: RES 40 {slot, mode now}
void IpcScene_SceneSlotModeGet(const IpcMessage* message);      // 41: RES 41 {slot, mode}
// 62, 63: u32 slot. RES {current scene, on/off-assign indicator}.
void IpcScene_SceneFswPress(const IpcMessage* message);
void IpcScene_SceneFswRelease(const IpcMessage* message);
void IpcScene_OnOffAssignSet(const IpcMessage* message);        // 42: add or remove; RES 42 {bank, unit, mask}
void IpcScene_OnOffAssignGet(const IpcMessage* message);        // 43: RES 43 {mask}
void IpcScene_OnOffAssignRemove(const IpcMessage* message);     // 44: RES 44 {bank, unit, mask}
void IpcScene_OnOffAssignPress(const IpcMessage* message);      // 45: no reply
void IpcScene_OnOffAssignRelease(const IpcMessage* message);    // 46: no reply
void IpcScene_StompModeSet(const IpcMessage* message);          // 250: optional mode; RES 250 {mode}
void IpcScene_StompModeGet(const IpcMessage* message);          // 251: RES 251 {mode}
// 252: u32 footswitch, unit. RES 252 {footswitch, mask}, then one per other changed footswitch.
void IpcScene_StompAssignSet(const IpcMessage* message);
void IpcScene_StompAssignGet(const IpcMessage* message);        // 253: RES 253 {footswitch, mask}
void IpcScene_StompAssignClear(const IpcMessage* message);      // 254: RES 254 {footswitch, mask}
