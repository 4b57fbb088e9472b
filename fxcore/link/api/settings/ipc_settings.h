#pragma once
// Settings commands of channel 2: the Set/Get/Changed triplets (N, N + 1,
// N + 2) and the level commands 3 and 11 to 14.
#include "common/formats/ipc_message.h"

// Set N: u32 value (4 bytes or more); stores and applies it, then NTF N + 2
// with the value held. 75 with 0 sends NTF 222 first.
void IpcSettings_TripletSet(const IpcMessage* message);
// Get N + 1: NTF N + 2 with the value held.
void IpcSettings_TripletGet(const IpcMessage* message);
// 3: u32 master level step; NTF 228 with the level's text (12 bytes).
void IpcSettings_MasterLvlSet(const IpcMessage* message);
// 11 to 14: u32 value; stored, the nominal levels re-applied, the record
// stored; RES with the value as received.
void IpcSettings_StdLvlSet(const IpcMessage* message);
