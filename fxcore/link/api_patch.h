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
