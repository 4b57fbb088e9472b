#pragma once
// What the reply handlers share: the payload readers (their UI calls take
// GuiMutex with GuiLock_Call), and the handlers themselves (ApiRes_* for
// answers, ApiNtf_* for notifications), which ApiReply_Init puts into the
// channel-2 table.
#include "panelfw/Core/gui_lock.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/ui_calls.h"

#include <cstdint>

// 1 when r holds at least `minimum` payload bytes (0: any, even none) and, for
// a response, its status is 0.
bool Reply_Ok(const IpcMsgRef* r, uint32_t minimum);
// The low 16 bits of a response's status (0 for notifications).
uint32_t Reply_Status(const IpcMsgRef* r);
// Payload word i.
uint32_t Reply_Word(const IpcMsgRef* r, uint32_t i);
// A NUL-terminated copy of at most n bytes of the payload at off, without
// trailing spaces when trim.
void Reply_Text(const IpcMsgRef* r, uint32_t off, uint32_t n, char* out, uint32_t size, bool trim);
// A popup of kind 0 on the right display (takes GuiMutex).
void Reply_Popup(const char* title, const char* text, const PopupButton* buttons, uint32_t count);

// The setting notifications: command and listener id.
struct ReplySetting {
    uint32_t cmd;
    uint32_t id;
};
constexpr uint32_t kReplySettingCount = 39;
extern const ReplySetting kReplySettings[kReplySettingCount];

// system.cpp: link, start-up, versions, board, settings, tempo, bypass, tuner, looper, level, Bluetooth, capture
void ApiNtf_StartupDone(const IpcMsgRef* r);
void ApiRes_BoardId(const IpcMsgRef* r);
void ApiRes_FwChecksum(const IpcMsgRef* r);
void ApiRes_RomCheckTime(const IpcMsgRef* r);
void ApiRes_NandErase(const IpcMsgRef* r);
void ApiNtf_SettingChanged(const IpcMsgRef* r);
void ApiNtf_Bpm(const IpcMsgRef* r);
void ApiNtf_AllBypass(const IpcMsgRef* r);
void ApiNtf_TunerResult(const IpcMsgRef* r);
void ApiNtf_MasterLevel(const IpcMsgRef* r);
void ApiNtf_BtOnResult(const IpcMsgRef* r);
void ApiNtf_BusyEnd(const IpcMsgRef* r);
void ApiNtf_BtLocalName(const IpcMsgRef* r);
void ApiNtf_BtStatus(const IpcMsgRef* r);
void ApiNtf_FactoryResetDone(const IpcMsgRef* r);
void ApiNtf_NamCapture(const IpcMsgRef* r);
void ApiNtf_EffectListChanged(const IpcMsgRef* r);
void ApiRes_SystemVersion(const IpcMsgRef* r);
void ApiRes_FsblVersion(const IpcMsgRef* r);
void ApiRes_FipVersion(const IpcMsgRef* r);
void ApiRes_ContentsVersion(const IpcMsgRef* r);
void ApiNtf_LooperState(const IpcMsgRef* r);
void ApiNtf_LooperFlag(const IpcMsgRef* r);
void ApiNtf_LooperProgress(const IpcMsgRef* r);
void ApiNtf_LooperCommand(const IpcMsgRef* r);

// rig.cpp: rigs, their names, units and programs, patch changes, the edited flag, the rig's settings
void ApiRes_PatchInfo(const IpcMsgRef* r);
void ApiRes_PatchName(const IpcMsgRef* r);
void ApiRes_PatchList(const IpcMsgRef* r);
void ApiRes_PatchNameRead(const IpcMsgRef* r);
void ApiRes_PatchSelect(const IpcMsgRef* r);
void ApiRes_PatchUnitList(const IpcMsgRef* r);
void ApiNtf_PatchChanged(const IpcMsgRef* r);
void ApiNtf_AutoSave(const IpcMsgRef* r);
void ApiRes_PatchEdited(const IpcMsgRef* r);
void ApiNtf_PatchEdited(const IpcMsgRef* r);
void ApiRes_PatchManualStore(const IpcMsgRef* r);
void ApiRes_RoutingAssign(const IpcMsgRef* r);
void ApiNtf_RigVolume(const IpcMsgRef* r);
void ApiNtf_SceneVolume(const IpcMsgRef* r);
void ApiRes_PedalAssign(const IpcMsgRef* r);
void ApiRes_PedalVolRange(const IpcMsgRef* r);

// scene.cpp: scenes, scene slots and parameters, stomp mode and assignments
void ApiRes_CurrentScene(const IpcMsgRef* r);
void ApiRes_SceneSelect(const IpcMsgRef* r);
void ApiRes_SceneSlotStep(const IpcMsgRef* r);
void ApiRes_SceneParam(const IpcMsgRef* r);
void ApiRes_SceneParamList(const IpcMsgRef* r);
void ApiRes_SceneSlotMode(const IpcMsgRef* r);
void ApiRes_StompMode(const IpcMsgRef* r);
void ApiRes_StompAssign(const IpcMsgRef* r);
void ApiRes_OnOffAssign(const IpcMsgRef* r);

// chain.cpp: units, types, parameters, moves, routing, the effect type list
void ApiNtf_Routing(const IpcMsgRef* r);
void ApiRes_EffectOnOff(const IpcMsgRef* r);
void ApiRes_UnitInfo(const IpcMsgRef* r);
void ApiRes_EffectTypeInfo(const IpcMsgRef* r);
void ApiRes_EffectImage(const IpcMsgRef* r);
void ApiRes_UnitLoadReport(const IpcMsgRef* r);
void ApiRes_UnitType(const IpcMsgRef* r);
void ApiRes_ParamValue(const IpcMsgRef* r);
void ApiRes_EffectDelete(const IpcMsgRef* r);
void ApiRes_EffectParamList(const IpcMsgRef* r);
void ApiRes_EffectTypeChange(const IpcMsgRef* r);
void ApiRes_EffectChainMove(const IpcMsgRef* r);
void ApiRes_EffectTypeCount(const IpcMsgRef* r);
void ApiRes_EffectTypeList(const IpcMsgRef* r);

// midi.cpp: echoes to the computer editor and the library results
void ApiNtf_EfxListSyncResult(const IpcMsgRef* r);
void ApiNtf_EfxUsageDone(const IpcMsgRef* r);
void ApiRes_EfxUsageData(const IpcMsgRef* r);
void ApiRes_RigSettings(const IpcMsgRef* r);
void ApiRes_RigComment(const IpcMsgRef* r);
void ApiRes_PatchInit(const IpcMsgRef* r);
void ApiRes_SceneSlotModeSet(const IpcMsgRef* r);
void ApiRes_SceneParamSet(const IpcMsgRef* r);
void ApiRes_OnOffAssignChange(const IpcMsgRef* r);
void ApiRes_PatchNameSet(const IpcMsgRef* r);
void ApiRes_ProgramNameSet(const IpcMsgRef* r);
void ApiRes_PatchStoreMove(const IpcMsgRef* r);
void ApiRes_ProgramCopyMove(const IpcMsgRef* r);
void ApiNtf_IrListApplyResult(const IpcMsgRef* r);
void ApiNtf_NamListApplyResult(const IpcMsgRef* r);
void ApiNtf_DazListApplyResult(const IpcMsgRef* r);
void ApiNtf_EfxListApplyResult(const IpcMsgRef* r);
void ApiNtf_EfxListChangeResult(const IpcMsgRef* r);

// wifi.cpp: Wi-Fi and cloud credentials
void ApiRes_WifiHistory(const IpcMsgRef* r);
void ApiRes_WifiPower(const IpcMsgRef* r);
void ApiNtf_WifiConnectResult(const IpcMsgRef* r);
void ApiRes_WifiStatus(const IpcMsgRef* r);
void ApiNtf_WifiEvent(const IpcMsgRef* r);
void ApiRes_CloudCredential(const IpcMsgRef* r);

// ota.cpp: the firmware update and the cloud prompt
void ApiNtf_OtaInfo(const IpcMsgRef* r);
void ApiNtf_OtaCheckResult(const IpcMsgRef* r);
void ApiNtf_OtaProgress(const IpcMsgRef* r);
void ApiNtf_CloudConfirm(const IpcMsgRef* r);
