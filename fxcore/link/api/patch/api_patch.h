#pragma once
// Patch selection through the command API: loading a stored patch, the
// selection of command 26 and the report that follows every completed load.
#include "common/formats/ipc_message.h"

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

// Patch edits (patches 0 to 199; a number above 199 changes nothing and fails).
// Snapshot, pack and queue the edit buffer as patch `patch`, wait until the
// data store is idle; only when every write succeeded is `patch` made current
// and loaded. 0, or -1 with the edit buffer and the current number unchanged.
// `word` is the requester's (the panel's source patch), not used here.
int32_t API_PatchStore(uint32_t word, uint32_t patch);
// Moves patch src to dst, shifting those between, dst becoming current; a
// source other than the current patch is loaded from dst. On failure the
// previous current patch stays. 0 or -1.
int32_t API_PatchMove(uint32_t src, uint32_t dst);
// With auto-save on or another patch: an empty patch named "Empty" is stored
// as `patch` (and loaded when current); else the edit buffer becomes the empty
// patch without a file. 0 or -1.
int32_t API_PatchInit(uint32_t patch);
// A non-empty name (up to 32 characters) into the current patch, keeping only
// name characters and telling the MIDI editors of each; then the auto-save step.
void API_PatchNameSet(const char* name);
// Names from the edit buffer (current patch) or the stored file (33 bytes).
void API_PatchNameGet(uint32_t patch, char name[33]);
void API_SceneNameGet(uint32_t patch, uint32_t scene, char name[33]);
uint32_t API_CurrentPatchGet(void);
// Clamped to 0..120; when it differs, under "API_Function": the patch level,
// the engine's patch gain ramp, the MIDI editors told.
void API_RigVolumeSet(uint32_t level);
int32_t API_AutoSaveStep(void);
// The patch comment (at most 400 characters, up to the first NUL): the edit
// buffer of the current patch (then the auto-save step), else the stored file
// (loaded, changed and stored again; a file that cannot be read is left
// alone). 0, or -1 (a number above 199, an unreadable or unwritten file).
int32_t API_PatchCommentSet(uint32_t patch, const char* text);
// The comment into out (401 bytes, NUL-terminated); 0, or -1 with out empty.
int32_t API_PatchCommentGet(uint32_t patch, char out[401]);
