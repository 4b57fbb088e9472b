#pragma once
// Patch selection through the command API: loading a stored patch, the
// selection of command 26 and the report that follows every completed load.
#include "common/ipc_message.h"

#include <cstdint>

// Loads stored patch n into the edit buffer (no previous patch to save).
void API_PatchChange(uint32_t n);
// Under FxEditLock "PatchChange": makes n the current patch, copies the scene
// records, footswitch modes, on/off-assign banks and routing back into the
// patch being left, then loads n with the old number as the previous patch
// (none when it is the same). A number above 199 changes nothing.
void API_PatchChangeLocked(uint32_t n);
// REQ 26 PatchSelectReq (u32 patch): the selection, then the report.
void API_PatchSelect(const IpcMessage* message);
// RES 26 (u32 patch), NTF 27 PatchChanged (scene, pedal assign mode, routing
// assign word, stomp mode) and NTF 134 BpmChanged (tempo).
void API_Ipc_NotifyPatchSelected(uint32_t n);

// Edited state. 0 when auto-save is on; else the snapshot step under
// "EditedQuery" (live state into the edit buffer, compared with the stored copy).
uint32_t API_PatchEditedGet(void);
// The snapshot step regardless of auto-save.
uint32_t API_PatchEditedQuery(void);
// One step of the poller: NTF 204 when the state differs from the last report.
void API_PatchEditedPoll(void);
// Starts the poller: an ordinary thread, a step every 100 ms until power-off.
void API_EditedQueryStart(void);
// Under "ManualSave": snapshot; an edited patch is stored synchronously and,
// on success, becomes the stored copy. 0 or the store's failure.
int32_t API_PatchManualStore(void);
