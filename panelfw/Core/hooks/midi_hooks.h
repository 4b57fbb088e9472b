#pragma once
// Calls into Parts not built yet (file access over SysEx, PlayStudio,
// NamCapture, the library lists). Until they
// land these no-op stand-ins answer what a test sets and count the calls;
// their issues replace them one by one with the same names.
#include "panelfw/Core/MIDDLE/Interface/usb_func.h"

#include <cstdint>

struct MidiPort;

void FileTransferSysEx_Handle(MidiPort* port, const uint8_t* message, int32_t count);
uint32_t PlayStudio_IsActive(void);
void PlayStudio_ExitByDisconnect(void);
void RigSet_ResetEcho(void);
void RigSet_NotifyStateChange(void);
void EfxEditor_NotifyScene(uint32_t scene);
// Editor-side echoes and answers (Parts 8.143, 8.146, 8.148): the payload as it came.
void RigSet_TxFswAssign(const uint8_t* payload, uint32_t length);
void RigSet_TxParamSlot(const uint8_t* payload, uint32_t length);
void RigSet_TxOnOffCtrl(const uint8_t* payload, uint32_t length);
void EfxEditor_NotifyChain(const uint8_t* payload, uint32_t length);
void RigSet_TxRigVolume(const uint8_t* payload, uint32_t length);
void RigSet_TxRigCopyMove(const uint8_t* payload, uint32_t length);
void RigSet_TxProgramCopyMove(const uint8_t* payload, uint32_t length);
void RigSet_TxRigName(const uint8_t* payload, uint32_t length);
void RigSet_TxProgramName(const uint8_t* payload, uint32_t length);
void RigSet_TxFswMode(uint32_t mode, uint32_t answered);
void RigSet_TxEfxDelete(uint32_t unit, uint32_t done);
void RigSet_TxEfxMove(uint32_t from, uint32_t to, uint32_t moved);
void EfxEditor_NotifyProgram(uint32_t patch);
void RigSet_CountBpmRead(void);
// 1 when the editor's pending store took the answer.
uint32_t EfxEditor_SavePatchResult(uint32_t ok);
void RigSet_TxStompAssign(uint32_t footswitch, uint32_t unit, uint32_t assigned);
void EfxEditor_NotifyParam(uint32_t unit, uint32_t parameter, uint32_t value, const char* text);
// 1 when the editor's pending request took the report.
uint32_t EfxList_CategoryAnswer(const uint8_t* report, uint32_t length);
void RigSet_TxSceneVolume(const uint8_t* payload, uint32_t length);
void RigSet_TxBpm(const uint8_t* payload, uint32_t length);
void RigSet_TxPedalAssign(const uint8_t* payload, uint32_t length);
void RigSet_TxPedalRange(const uint8_t* payload, uint32_t length);
void RigSet_PedalRangeAnswer(const uint8_t* payload, uint32_t length);
void RigSet_TxRigDelete(const uint8_t* payload, uint32_t length);
void RigSet_TxRigComment(const uint8_t* payload, uint32_t length);
void RigSet_SettingsAnswer(const uint8_t* payload, uint32_t length);
void EfxList_IrResult(const uint8_t* payload, uint32_t length);
void EfxList_NamResult(const uint8_t* payload, uint32_t length);
void EfxList_DazResult(const uint8_t* payload, uint32_t length);
void EfxList_ApplyResult(const uint8_t* payload, uint32_t length);
void EfxList_ChangeResult(const uint8_t* payload, uint32_t length);
void EfxList_SyncResult(const uint8_t* payload, uint32_t length);
void EfxList_UsageDone(const uint8_t* payload, uint32_t length);
void EfxList_UsageData(const uint8_t* payload, uint32_t length);
void EfxEditor_StoreResult(const uint8_t* payload, uint32_t length);

void RigSet_TxRoutingAssign(uint32_t function, uint32_t answered);
void EfxList_EditedChanged(uint32_t edited);
// 1 when the editor's pending request took the answer.
uint32_t EfxList_EditedAnswer(uint32_t edited);
// The editor commands of PlayStudio (0x53), NamCapture (0x57) and the
// library and effect lists (0x54-0x56, 0x58 0x10/0x12/0x14, 0x59, 0x5B,
// 0x5D, 0x5F, 0x63).
void PlayStudio_Handle(MidiPort* port, const uint8_t* message, int32_t count);
void NamCapture_Handle(MidiPort* port, const uint8_t* message, int32_t count);
void EfxList_Handle(MidiPort* port, const uint8_t* message, int32_t count);

// Test control: the answer of a query hook by name, calls by name.
void MidiHooks_Set(const char* name, uint32_t value);
uint32_t MidiHooks_Count(const char* name);
// Tests: counts a call of a real function under the name of its row.
void MidiHooks_Note(const char* name);
void MidiHooks_Reset(void);
