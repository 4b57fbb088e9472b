/*
 * Fills the channel-2 handler table, which holds one cell for each pair of command and message
 * kind, so that replies (RES) and notifications (NTF) reach their handlers. ApiReply_Init writes
 * the cells one by one through Set, and takes the plain setting notifications from kReplySettings,
 * where each command is paired with a listener id. It has to run before channel-2 messages are
 * dispatched through the table. Messages that need no action get an empty handler.
 */
#include "panelfw/Core/reply/api_reply.h"

#include "common/formats/ipc_cmd.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/reply/reply.h"

// The setting notifications and their listener ids.
const ReplySetting kReplySettings[] = {
    {IPC_CMD_MasterEqLowChanged, 1},
    {IPC_CMD_MasterEqLoMidChanged, 2},
    {IPC_CMD_MasterEqHiMidChanged, 3},
    {IPC_CMD_MasterEqHighChanged, 4},
    {IPC_CMD_DisplayBrightnessChanged, 6},
    {IPC_CMD_DisplayBrightnessBatteryChanged, 7},
    {IPC_CMD_LedBrightnessChanged, 8},
    {IPC_CMD_LedBrightnessBatteryChanged, 9},
    {IPC_CMD_EcoChanged, 10},
    {IPC_CMD_UsbPowerChanged, 11},
    {IPC_CMD_InstLineOutputChanged, 12},
    {IPC_CMD_InstLineSendChanged, 13},
    {IPC_CMD_InstLineReturnChanged, 14},
    {IPC_CMD_UsbModeChanged, 15},
    {IPC_CMD_MonitorBalanceChanged, 16},
    {IPC_CMD_UsbRecGainChanged, 17},
    {IPC_CMD_TunerOutputChanged, 18},
    {IPC_CMD_TunerCalibChanged, 19},
    {IPC_CMD_TunerTypeChanged, 20},
    {IPC_CMD_TunerFlatChanged, 21},
    {IPC_CMD_MidiBaseChChanged, 22},
    {IPC_CMD_MidiInThruChanged, 23},
    {IPC_CMD_MidiPcModeChanged, 24},
    {IPC_CMD_MidiPcRxChanged, 25},
    {IPC_CMD_MidiPcTxChanged, 26},
    {IPC_CMD_ExtPedalChanged, 27},
    {IPC_CMD_PedalCalibMinChanged, 28},
    {IPC_CMD_PedalCalibMaxChanged, 29},
    {IPC_CMD_RhythmPatternChanged, 30},
    {IPC_CMD_RhythmLevelChanged, 31},
    {IPC_CMD_RhythmPreCountOnfChanged, 32},
    {IPC_CMD_LooperTimeChanged, 33},
    {IPC_CMD_LooperStopChanged, 34},
    {IPC_CMD_LooperLevelChanged, 35},
    {IPC_CMD_LooperUndoChanged, 36},
    {IPC_CMD_LooperPositionChanged, 37},
    {IPC_CMD_LastPatchChanged, 38},
    {IPC_CMD_BluetoothOnfChanged, 39},
    {IPC_CMD_WifiOnfChanged, 40},
};
namespace {

// The kinds of one command lie next to each other, so command 3 starts at cell 3 * kIpcKindCount.
// Nothing is checked here: cmd and kind must lie inside the table, and a second call for the same
// cell replaces the first handler.
void Set(IpcCellHandler* table, uint32_t cmd, uint32_t kind, IpcCellHandler h)
{
    table[cmd * kIpcKindCount + kind] = h;
}

// Fills a cell whose message needs no work, so the cell holds a callable function that leaves the
// message unread.
void Ignored(const IpcMsgRef*) {}

}  // namespace

// The channel-2 table: one handler per command and kind.
void ApiReply_Init(void)
{
    // Only the cells named below are written; the others keep what they held. Running this again
    // stores the same handlers, so a repeat changes nothing.
    IpcCellHandler* t = g_IpcCh2Table;
    Set(t, IPC_CMD_Handshake, NTF, ApiNtf_Handshake);
    Set(t, IPC_CMD_StartupDone, NTF, ApiNtf_StartupDone);
    Set(t, IPC_CMD_SystemVersionGet, RES, ApiRes_SystemVersion);
    Set(t, IPC_CMD_FsblVersionGet, RES, ApiRes_FsblVersion);
    Set(t, IPC_CMD_FipVersionGet, RES, ApiRes_FipVersion);
    Set(t, IPC_CMD_ContentsVersionGet, RES, ApiRes_ContentsVersion);
    Set(t, IPC_CMD_BoardIdGet, RES, ApiRes_BoardId);
    // One handler serves both kinds of this command, so it must cope with a checksum that arrives
    // as a reply as well as one that arrives as a notification.
    Set(t, IPC_CMD_FwChecksum, RES, ApiRes_FwChecksum);
    Set(t, IPC_CMD_FwChecksum, NTF, ApiRes_FwChecksum);
    // The handler is named differently from the command here and in several lines below; the cell
    // alone decides which function runs, so search by command when tracing a message.
    Set(t, IPC_CMD_ClockTimeGet, RES, ApiRes_RomCheckTime);
    Set(t, IPC_CMD_NandErase, RES, ApiRes_NandErase);
    // All these settings share one handler, which is passed only the message, so the setting has
    // to be told from the message itself. A new plain setting needs just a row in kReplySettings,
    // not a line here.
    for (const ReplySetting& s : kReplySettings)
        Set(t, s.cmd, NTF, ApiNtf_SettingChanged);
    // Auto save and tempo have handlers of their own and therefore no row in kReplySettings;
    // adding one would give the same cell two writers, and the later line would win.
    Set(t, IPC_CMD_AutoSaveChanged, NTF, ApiNtf_AutoSave);
    Set(t, IPC_CMD_BpmChanged, NTF, ApiNtf_Bpm);
    Set(t, IPC_CMD_OnOffAssignGet, RES, ApiRes_OnOffAssign);
    // Relies on the command values being consecutive: a command inserted between the two ends in
    // the enumeration is silently ignored as well. A later Set for one command of the range would
    // override this.
    for (uint32_t cmd = IPC_CMD_StdLvlOutputSet; cmd <= IPC_CMD_StdLvlOutputSendSet; cmd++)
        Set(t, cmd, RES, Ignored);  // the standard-level callback is never set
    Set(t, IPC_CMD_EffectTypeChange, RES, ApiRes_EffectTypeChange);
    Set(t, IPC_CMD_ParamInfoGet, RES, ApiRes_EffectParamList);
    Set(t, IPC_CMD_EffectChainMove, RES, ApiRes_EffectChainMove);
    Set(t, IPC_CMD_ParamCountGet, RES, ApiRes_UnitType);
    // Stepping a value and reading it end in the same handler, so a change made for one reply also
    // affects the other.
    Set(t, IPC_CMD_ParamValueStep, RES, ApiRes_ParamValue);
    Set(t, IPC_CMD_ParamValueGet, RES, ApiRes_ParamValue);
    Set(t, IPC_CMD_EffectDelete, RES, ApiRes_EffectDelete);
    Set(t, IPC_CMD_PatchStoreReq, RES, ApiRes_PatchStoreMove);
    Set(t, IPC_CMD_PatchMove, RES, ApiRes_PatchStoreMove);
    Set(t, IPC_CMD_ProgramCopy, RES, ApiRes_ProgramCopyMove);
    Set(t, IPC_CMD_ProgramMove, RES, ApiRes_ProgramCopyMove);
    Set(t, IPC_CMD_PatchNameSet, RES, ApiRes_PatchNameSet);
    Set(t, IPC_CMD_ProgramNameSet, RES, ApiRes_ProgramNameSet);
    Set(t, IPC_CMD_StompModeSet, RES, ApiRes_StompMode);
    Set(t, IPC_CMD_StompModeGet, RES, ApiRes_StompMode);
    // Setting, reading and clearing an assignment all come back to one handler; it has to suit the
    // reply of each of the three commands.
    Set(t, IPC_CMD_StompAssignSet, RES, ApiRes_StompAssign);
    Set(t, IPC_CMD_StompAssignGet, RES, ApiRes_StompAssign);
    Set(t, IPC_CMD_StompAssignClear, RES, ApiRes_StompAssign);
    // The toggle and both footswitch edges share one handler, so a press and its release each
    // cause a call.
    Set(t, IPC_CMD_EffectOnOffToggle, RES, ApiRes_EffectOnOff);
    Set(t, IPC_CMD_EffectFswPress, RES, ApiRes_EffectOnOff);
    Set(t, IPC_CMD_EffectFswRelease, RES, ApiRes_EffectOnOff);
    Set(t, IPC_CMD_UnitInfoGet, RES, ApiRes_UnitInfo);
    Set(t, IPC_CMD_UnitTypeGet, RES, ApiRes_EffectTypeInfo);
    Set(t, IPC_CMD_EffectImage, RES, ApiRes_EffectImage);
    Set(t, IPC_CMD_EffectLoadGet, RES, ApiRes_UnitLoadReport);
    Set(t, IPC_CMD_RoutingChanged, NTF, ApiNtf_Routing);
    Set(t, IPC_CMD_SceneFswPress, RES, ApiRes_SceneSlotStep);
    Set(t, IPC_CMD_SceneFswRelease, RES, ApiRes_SceneSlotStep);
    // Unlike the stomp commands above, setting and reading the scene unit mode have separate
    // handlers, so a change to one does not reach the other.
    Set(t, IPC_CMD_SceneUnitModeSet, RES, ApiRes_SceneParamSet);
    Set(t, IPC_CMD_SceneUnitModeGet, RES, ApiRes_SceneParam);
    Set(t, IPC_CMD_SceneUnitModeListGet, RES, ApiRes_SceneParamList);
    Set(t, IPC_CMD_SceneSlotModeSet, RES, ApiRes_SceneSlotModeSet);
    // Setting and removing share this handler, while the reply to IPC_CMD_OnOffAssignGet goes to
    // ApiRes_OnOffAssign, registered further up.
    Set(t, IPC_CMD_OnOffAssignSet, RES, ApiRes_OnOffAssignChange);
    Set(t, IPC_CMD_OnOffAssignRemove, RES, ApiRes_OnOffAssignChange);
    Set(t, IPC_CMD_PatchInit, RES, ApiRes_PatchInit);
    Set(t, IPC_CMD_RigVolumeChanged, NTF, ApiNtf_RigVolume);
    Set(t, IPC_CMD_SceneVolumeChanged, NTF, ApiNtf_SceneVolume);
    Set(t, IPC_CMD_PedalAssignSet, RES, ApiRes_PedalAssign);
    Set(t, IPC_CMD_PedalAssignGet, RES, ApiRes_PedalAssign);
    Set(t, IPC_CMD_PedalVolRangeSet, RES, ApiRes_PedalVolRange);
    Set(t, IPC_CMD_PedalVolRangeGet, RES, ApiRes_PedalVolRange);
    Set(t, IPC_CMD_PatchManualStore, RES, ApiRes_PatchManualStore);
    // The list results are registered as notifications only; a reply carrying one of these
    // commands would not reach these handlers.
    Set(t, IPC_CMD_IrListApplyResult, NTF, ApiNtf_IrListApplyResult);
    Set(t, IPC_CMD_NamListApplyResult, NTF, ApiNtf_NamListApplyResult);
    Set(t, IPC_CMD_DazListApplyResult, NTF, ApiNtf_DazListApplyResult);
    Set(t, IPC_CMD_EfxListApplyResult, NTF, ApiNtf_EfxListApplyResult);
    Set(t, IPC_CMD_EfxListChangeResult, NTF, ApiNtf_EfxListChangeResult);
    Set(t, IPC_CMD_EfxListSyncResult, NTF, ApiNtf_EfxListSyncResult);
    Set(t, IPC_CMD_EfxUsageDone, NTF, ApiNtf_EfxUsageDone);
    Set(t, IPC_CMD_EfxUsageData, RES, ApiRes_EfxUsageData);
    Set(t, IPC_CMD_RigSettingsGet, RES, ApiRes_RigSettings);
    Set(t, IPC_CMD_RigComment, RES, ApiRes_RigComment);
    Set(t, IPC_CMD_RoutingAssignSet, RES, ApiRes_RoutingAssign);
    Set(t, IPC_CMD_RoutingAssignGet, RES, ApiRes_RoutingAssign);
    // The edited state arrives in two ways, pushed as a notification and fetched as a reply, under
    // two commands with a handler each. A change in how it is treated may concern both.
    Set(t, IPC_CMD_PatchEditedChanged, NTF, ApiNtf_PatchEdited);
    Set(t, IPC_CMD_PatchEditedGet, RES, ApiRes_PatchEdited);
    Set(t, IPC_CMD_EffectTypeCountGet, RES, ApiRes_EffectTypeCount);
    Set(t, IPC_CMD_EffectTypeListGet, RES, ApiRes_EffectTypeList);
    Set(t, IPC_CMD_PatchSelectReq, RES, ApiRes_PatchSelect);
    Set(t, IPC_CMD_WifiOn, RES, ApiRes_WifiPower);
    Set(t, IPC_CMD_WifiConnectResult, NTF, ApiNtf_WifiConnectResult);
    Set(t, IPC_CMD_WifiStatusGet, RES, ApiRes_WifiStatus);
    Set(t, IPC_CMD_WifiEventNotify, NTF, ApiNtf_WifiEvent);
    Set(t, IPC_CMD_CloudCredentialGet, RES, ApiRes_CloudCredential);
    // The same handler as for the reply, so credentials that are pushed and credentials that were
    // asked for take one path.
    Set(t, IPC_CMD_CloudCredentialChanged, NTF, ApiRes_CloudCredential);
    Set(t, IPC_CMD_PatchChanged, NTF, ApiNtf_PatchChanged);
    Set(t, IPC_CMD_PatchUnitListGet, RES, ApiRes_PatchUnitList);
    Set(t, IPC_CMD_PatchNameGet, RES, ApiRes_PatchName);
    Set(t, IPC_CMD_CurrentPatchGet, RES, ApiRes_PatchInfo);
    // Only the reply is dropped; the notification IPC_CMD_AutoSaveChanged has its own cell and is
    // still handled.
    Set(t, IPC_CMD_AutoSaveNow, RES, Ignored);
    Set(t, IPC_CMD_CurrentSceneGet, RES, ApiRes_CurrentScene);
    Set(t, IPC_CMD_SceneSelect, RES, ApiRes_SceneSelect);
    Set(t, IPC_CMD_SceneSlotModeGet, RES, ApiRes_SceneSlotMode);
    // The reply to the mode change is dropped, while tuner results come in through the
    // notification cell on the next line.
    Set(t, IPC_CMD_TunerModeSet, RES, Ignored);
    Set(t, IPC_CMD_TunerResultNotify, NTF, ApiNtf_TunerResult);
    Set(t, IPC_CMD_PatchNameListGet, RES, ApiRes_PatchNameRead);
    Set(t, IPC_CMD_SceneNameListGet, RES, ApiRes_PatchList);
    Set(t, IPC_CMD_FactoryResetDone, NTF, ApiNtf_FactoryResetDone);
    Set(t, IPC_CMD_AllBypassChanged, NTF, ApiNtf_AllBypass);
    Set(t, IPC_CMD_CloudConnectConfirm, NTF, ApiNtf_CloudConfirm);
    Set(t, IPC_CMD_OtaInfo, NTF, ApiNtf_OtaInfo);
    Set(t, IPC_CMD_OtaCheckResult, NTF, ApiNtf_OtaCheckResult);
    Set(t, IPC_CMD_OtaProgress, NTF, ApiNtf_OtaProgress);
    Set(t, IPC_CMD_LooperStateChanged, NTF, ApiNtf_LooperState);
    Set(t, IPC_CMD_LooperFlagChanged, NTF, ApiNtf_LooperFlag);
    Set(t, IPC_CMD_LooperProgressChanged, NTF, ApiNtf_LooperProgress);
    Set(t, IPC_CMD_LooperCommandNotify, NTF, ApiNtf_LooperCommand);
    Set(t, IPC_CMD_BluetoothOnResult, NTF, ApiNtf_BtOnResult);
    // Switching on and switching off end in different handlers: the off notification goes to
    // ApiNtf_BusyEnd and not to a Bluetooth handler.
    Set(t, IPC_CMD_BluetoothOffDone, NTF, ApiNtf_BusyEnd);
    // Pairing notifications are dropped here, whereas the Bluetooth name and status below have
    // real handlers.
    Set(t, IPC_CMD_BtPaired, NTF, Ignored);
    Set(t, IPC_CMD_BtPairingState, NTF, Ignored);
    Set(t, IPC_CMD_MasterLvlChanged, NTF, ApiNtf_MasterLevel);
    Set(t, IPC_CMD_BtLocalName, NTF, ApiNtf_BtLocalName);
    Set(t, IPC_CMD_BtStatus, NTF, ApiNtf_BtStatus);
    Set(t, IPC_CMD_WifiHistoryGet, RES, ApiRes_WifiHistory);
    Set(t, IPC_CMD_EffectListChanged, NTF, ApiNtf_EffectListChanged);
    Set(t, IPC_CMD_NamCapture, NTF, ApiNtf_NamCapture);
}
