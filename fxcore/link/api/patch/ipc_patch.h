#pragma once
// Patch commands of channel 2: init, names, the unit list, store, move,
// rename, auto-save and manual store, edited state, rig volume, comment and
// the settings record of the current patch. Patches 0 to 199; a number
// above is refused (no file written, the current patch unchanged).
#include "common/formats/ipc_message.h"

// 28: u32 patch. The report of a load when it was the current patch, then RES 28 {1, patch}.
void IpcPatch_PatchInit(const IpcMessage* message);
// 29: u32 word. RES 29 UnitListRec (396 bytes).
void IpcPatch_PatchUnitListGet(const IpcMessage* message);
// 30: u32 patch. RES 30 {patch, name[64]} (empty when unreadable or above 199).
void IpcPatch_PatchNameGet(const IpcMessage* message);
// 31: u32 word. RES 31 {current patch, word}.
void IpcPatch_CurrentPatchGet(const IpcMessage* message);
// 32: the auto-save step. RES 32, status 3 when it failed.
void IpcPatch_AutoSaveNow(const IpcMessage* message);
// 64: u32 first. RES 64 {first, n, 200, n x {patch, name[33]}}.
void IpcPatch_PatchNameListGet(const IpcMessage* message);
// 66: u32 word, u32 destination. RES 66 {1, word, destination}; status 3 when
// the store failed (the edit buffer and the current patch then stay).
void IpcPatch_PatchStoreReq(const IpcMessage* message);
// 67: u32 source, destination. RES 67 {1, source, destination}; status 2 when
// the destination is not current afterwards.
void IpcPatch_PatchMove(const IpcMessage* message);
// 68: char name[33]. RES 68 {1, current patch, name[64] as stored}.
void IpcPatch_PatchNameSet(const IpcMessage* message);
// 205: RES 205 {edited}. 206: the manual store; RES 206, status 3 when it failed.
void IpcPatch_PatchEditedGet(const IpcMessage* message);
void IpcPatch_PatchManualStore(const IpcMessage* message);
// 190: u32 level (clamped to 120); 191. Both: NTF 192 {patch level}.
void IpcPatch_RigVolumeSet(const IpcMessage* message);
void IpcPatch_RigVolumeGet(const IpcMessage* message);
// 278: u32 patch, u32 mode, char comment[404]. Mode 0 writes, then reads back;
// RES 278 {ok, patch, comment[404]}.
void IpcPatch_RigComment(const IpcMessage* message);
// 274: RES 274 RigSettingsRec (320 bytes).
void IpcPatch_RigSettingsGet(const IpcMessage* message);
// The patch's pedal settings. 195: optional mode (below 5: stored, the two
// pedal-driven levels back to 100); 196. RES {mode} (a stored 5 or more reads 1).
void IpcPatch_PedalAssignSet(const IpcMessage* message);
void IpcPatch_PedalAssignGet(const IpcMessage* message);
// 197: u32 pedal, heel, toe (stored at most 100; a shorter request reads pedal
// 1); 198: optional pedal (1). RES {pedal, heel, toe}.
void IpcPatch_PedalVolRangeSet(const IpcMessage* message);
void IpcPatch_PedalVolRangeGet(const IpcMessage* message);
// 199: optional value (below 5: the routing assign word); 200. RES {value}.
void IpcPatch_RoutingAssignSet(const IpcMessage* message);
void IpcPatch_RoutingAssignGet(const IpcMessage* message);
