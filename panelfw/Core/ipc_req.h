#pragma once
// The channel-2 request senders: one per command, named after it. A sender
// builds the message on its own stack and returns what Ipc_Send returns.
#include <cstdint>

// The settings whose senders carry nothing but their value (ipc_req.cpp).
#define IPCREQ_PLAIN_SETTINGS(X) \
    X(MasterEqLow) \
    X(MasterEqLoMid) \
    X(MasterEqHiMid) \
    X(MasterEqHigh) \
    X(BluetoothOnf) \
    X(LooperTime) \
    X(LooperStop) \
    X(LooperLevel) \
    X(AutoSave) \
    X(DisplayBrightness) \
    X(DisplayBrightnessBattery) \
    X(Eco) \
    X(UsbPower) \
    X(UsbRecGain) \
    X(UsbMode) \
    X(MonitorBalance) \
    X(TunerOutput) \
    X(TunerCalib) \
    X(TunerType) \
    X(TunerFlat) \
    X(MidiBaseCh) \
    X(MidiInThru) \
    X(MidiPcMode) \
    X(MidiPcRx) \
    X(InstLineOutput) \
    X(InstLineSend) \
    X(InstLineReturn) \
    X(LedBrightnessBattery) \
    X(LedBrightness)

// Settings: Set carries the value as one u32, Get has no payload.
#define IPCREQ_SETTING(Name) \
    int32_t IpcReq_##Name##Set(uint32_t value); \
    int32_t IpcReq_##Name##Get(void);
IPCREQ_PLAIN_SETTINGS(IPCREQ_SETTING)
IPCREQ_SETTING(Bpm)
IPCREQ_SETTING(RigVolume)
IPCREQ_SETTING(PedalAssign)
IPCREQ_SETTING(RoutingAssign)
IPCREQ_SETTING(StompMode)
#undef IPCREQ_SETTING

// No payload.
int32_t IpcReq_PwrSwShutdown(void);
int32_t IpcNtf_PwrSwShutdown(void);
int32_t IpcReq_SystemVersionGet(void);
int32_t IpcReq_FsblVersionGet(void);
int32_t IpcReq_FipVersionGet(void);
int32_t IpcReq_ContentsVersionGet(void);
int32_t IpcReq_BoardIdGet(void);
int32_t IpcReq_FinishedOpening(void);
int32_t IpcReq_FactoryReset(void);
int32_t IpcReq_TestToneStart(void);
int32_t IpcReq_AutoSaveNow(void);
int32_t IpcReq_PatchEditedGet(void);
int32_t IpcReq_PatchManualStore(void);
int32_t IpcReq_RigSettingsGet(void);
int32_t IpcReq_CurrentSceneGet(void);
int32_t IpcReq_TapTempoTap(void);
int32_t IpcReq_TapTempoReset(void);
int32_t IpcReq_LooperStateGet(void);
int32_t IpcReq_WifiOn(void);
int32_t IpcReq_WifiOff(void);
int32_t IpcReq_WifiStatusGet(void);
int32_t IpcReq_WifiStatusGetAtStart(void);
int32_t IpcReq_OtaCheck(void);
int32_t IpcReq_OtaStart(void);
int32_t IpcReq_BtPairingStateGet(void);
int32_t IpcReq_BtPairingStart(void);
int32_t IpcReq_BtLocalNameGet(void);
int32_t IpcReq_BtStatusGet(void);
int32_t IpcReq_CloudCredentialGet(void);
int32_t IpcReq_EfxListApply(void);
int32_t IpcReq_EfxUsageReq(void);
int32_t IpcReq_FwChecksumOnce(void);

// One u32.
int32_t IpcReq_PortOutputSet(uint32_t muted);
int32_t IpcReq_MasterLvlSet(uint32_t level);
int32_t IpcReq_FwChecksum(void);
int32_t IpcReq_StdLvlOutputSet(uint32_t level);
int32_t IpcReq_StdLvlSendSet(uint32_t level);
int32_t IpcReq_StdLvlReturnSet(uint32_t level);
int32_t IpcReq_UsbAudioBridgeSync(int16_t volume);
int32_t IpcReq_EffectOnOffToggle(uint32_t unit);
int32_t IpcReq_UnitInfoGet(uint32_t unit);
int32_t IpcReq_EffectTypeInfoGet(uint32_t typeId);
int32_t IpcReq_EffectFswPress(uint32_t unit);
int32_t IpcReq_EffectFswRelease(uint32_t unit);
int32_t IpcReq_EffectImage(uint32_t unit);
int32_t IpcReq_EffectCategoryListGet(uint32_t leftOut);
int32_t IpcReq_PatchSelectReq(uint32_t patch);
int32_t IpcReq_PatchInit(uint32_t patch);
int32_t IpcReq_PatchUnitListGet(uint32_t patch);
int32_t IpcReq_PatchNameGet(uint32_t patch);
int32_t IpcReq_PatchInfoGet(uint32_t relative);
int32_t IpcReq_PatchNameRead(uint32_t first);
// The same request for the next page of a running load (keeps the count).
int32_t IpcReq_PatchNameReadNext(uint32_t first);
int32_t IpcReq_PatchListGet(uint32_t first);
int32_t IpcReq_SceneStore(uint32_t scene);
int32_t IpcReq_SceneParamListGet(uint32_t unit);
int32_t IpcReq_SceneSlotModeGet(uint32_t slot);
int32_t IpcReq_OnOffAssignGet(uint32_t program);
int32_t IpcReq_AllBypassSet(uint32_t on);
int32_t IpcReq_StompAssignGet(uint32_t footswitch);
int32_t IpcReq_TunerModeSet(uint32_t on);
int32_t IpcReq_LooperControl(uint32_t op);
int32_t IpcReq_WifiHistoryGet(uint32_t offset);
int32_t IpcReq_IrListApply(uint32_t flags);
int32_t IpcReq_NamListApply(uint32_t flags);
int32_t IpcReq_DazListApply(uint32_t flags);
int32_t IpcReq_PedalVolRangeGet(void);

// Two and three words.
int32_t IpcReq_ExpPedalValue(uint32_t value);
int32_t IpcReq_EffectTypeChange(uint32_t unit, uint32_t typeId);
int32_t IpcReq_EffectParamListGet(uint32_t unit, uint32_t index);
int32_t IpcReq_UnitTypeGet(uint32_t unit);
int32_t IpcReq_ParamValueSet(uint32_t unit, uint32_t param, uint32_t value);
int32_t IpcReq_ParamValueStep(uint32_t unit, uint32_t param, int32_t steps);
int32_t IpcReq_EffectDelete(uint32_t unit);
int32_t IpcReq_EffectChainMove(uint32_t from, uint32_t to);
int32_t IpcReq_ParamValueGet(uint32_t unit, uint32_t param);
int32_t IpcReq_EffectOnOffSet(uint32_t unit, uint32_t on);
int32_t IpcReq_PatchStoreReq(uint32_t source, uint32_t dest);
int32_t IpcReq_PatchMove(uint32_t from, uint32_t to);
int32_t IpcReq_ProgramCopy(uint32_t from, uint32_t to);
int32_t IpcReq_ProgramMove(uint32_t from, uint32_t to);
int32_t IpcReq_SceneSelect(uint32_t scene);
int32_t IpcReq_SceneSelectStored(uint32_t scene);
// Scene select (scene, 0), then SceneParamGet (edited unit, scene),
// PatchUnitListGet (current rig) and OnOffAssignGet (scene).
int32_t Api_SelectScene(uint32_t scene);
uint32_t Api_IsSceneSelectStored(void);
// The stored-scene flag, cleared.
uint32_t Api_TakeSceneSelectStored(void);
// Not sent (1 returned) while the footswitch's target unit is missing.
int32_t IpcReq_SceneSlotNext(uint32_t footswitch);
int32_t IpcReq_SceneSlotPrev(uint32_t footswitch);
int32_t IpcReq_SceneParamSet(uint32_t unit, uint32_t scene, uint32_t preset);
int32_t IpcReq_SceneParamGet(uint32_t unit, uint32_t scene);
int32_t IpcReq_SceneSlotModeSet(uint32_t slot, uint32_t mode);
int32_t IpcReq_OnOffAssignSet(uint32_t scene, uint32_t unit);
int32_t IpcReq_OnOffAssignRemove(uint32_t scene, uint32_t unit);
int32_t IpcReq_PedalVolRangeSet(uint32_t minimum, uint32_t maximum);
int32_t IpcReq_SceneVolumeSet(uint32_t scene, uint32_t level);
int32_t IpcReq_SceneVolumeGet(uint32_t scene);
int32_t IpcReq_StompAssignSet(uint32_t footswitch, uint32_t unit);
int32_t IpcReq_StompAssignClear(uint32_t footswitch, uint32_t unit);
int32_t IpcReq_EfxUsageData(uint32_t offset, uint32_t largest);
int32_t Api_OnCloudConnectOk(void);
int32_t Api_OnCloudConnectCancel(void);

// Texts and blocks.
int32_t IpcReq_PatchNameSet(const char* name);
int32_t IpcReq_ProgramNameSet(uint32_t program, const char* name);
int32_t IpcReq_WifiConnect(const char* network, const char* passPhrase);
int32_t IpcReq_WifiHistoryConnect(const char* network);
int32_t IpcReq_BtLocalNameSet(const char* name);
int32_t IpcReq_EfxListChangeReq(const uint8_t* changes, uint32_t length);
int32_t IpcReq_EffectTypeCountGet(const uint8_t* categories, uint32_t n, uint32_t flags);
int32_t IpcReq_RigComment(uint32_t patch, const char* text);
int32_t IpcReq_NamCaptureControl(uint32_t op);
int32_t IpcReq_NamCaptureEnter(void);
int32_t IpcReq_NamCaptureExit(void);
int32_t IpcReq_NamCaptureReady(void);
int32_t IpcReq_NamCaptureRecord(void);
int32_t IpcReq_NamCaptureUpload(void);
int32_t IpcReq_NamCaptureTonePlay(uint32_t v);
int32_t IpcReq_NamCaptureVolume(uint32_t v);
int32_t IpcReq_NamCaptureToneUrl(const char* url);

// Listeners (ids 1..40, two callbacks each) and the link API's state.
typedef void (*ApiListener)(uint32_t id, uint32_t value);
void Api_AddListener(uint32_t id, ApiListener callback);
// Calls the listeners of id with value (the notification handlers).
void Api_NotifyListeners(uint32_t id, uint32_t value);
uint32_t Api_GetPatchLoadCount(void);
// Bits 0..10 of the patch-change answers (set by the response handlers).
void Api_MarkPatchAnswer(uint32_t bit);
uint32_t Api_IsPatchChangeWaiting(void);
uint32_t Api_IsPatchChangeRepeated(void);
// Stomp mode's part of the wait: answers 7..10 (StompAssignGet of footswitches
// 0..3) cleared before they are asked again; a footswitch's unit-info answer.
void Api_ClearStompAnswers(void);
void Api_SetUnitInfoPending(uint32_t footswitch, uint32_t pending);
// The last stomp mode (1 = stomp mode; the wait counts answers 7..10 then).
uint32_t Api_GetStompMode(void);
void Api_SetStompMode(uint32_t mode);
// Rig names received by the paged PatchNameRead load (PatchNameRead clears it).
uint32_t Api_GetRigNameCount(void);
void Api_AddRigNames(uint32_t count);
uint32_t Api_IsWifiStartupQuery(void);

// Single callbacks (a null one is ignored, a second call replaces the first;
// the capture callback may be cleared with null) and the readers of ApiState.
typedef void (*ApiValueCallback)(uint32_t value);
typedef void (*ApiPayloadCallback)(const uint8_t* payload);
typedef void (*ApiCaptureCallback)(uint32_t op, uint32_t phase, uint32_t value);
void Api_SetLooperStateCallback(ApiValueCallback cb);
void Api_SetLooperFlagCallback(ApiValueCallback cb);
void Api_SetLooperProgressCallback(ApiValueCallback cb);
void Api_SetLooperCommandCallback(ApiValueCallback cb);
void Api_SetMasterLevelCallback(ApiPayloadCallback cb);
void Api_SetBpmCallback(ApiValueCallback cb);
void Api_SetNamCaptureCallback(ApiCaptureCallback cb);
ApiValueCallback Api_LooperStateCallback(void);
ApiValueCallback Api_LooperFlagCallback(void);
ApiValueCallback Api_LooperProgressCallback(void);
ApiValueCallback Api_LooperCommandCallback(void);
ApiPayloadCallback Api_MasterLevelCallback(void);
ApiValueCallback Api_BpmCallback(void);
ApiCaptureCallback Api_NamCaptureCallback(void);
uint32_t Api_GetAllBypass(void);
void Api_SetAllBypass(uint32_t on);
char* Api_GetUpdateText(void);  // 512 characters
const uint8_t* Api_GetUnitLoadReport(void);  // 344 bytes, null before it arrived
void Api_SetUnitLoadReport(const uint8_t* report);
uint32_t Api_GetFwChecksum(void);
uint32_t Api_IsFwChecksumReady(void);
void Api_SetFwChecksum(uint32_t value);

// The last effect-list query of IpcReq_EffectTypeCountGet.
struct ApiEffectListQuery {
    uint8_t count;
    uint8_t categories[8];
    uint32_t mask;
    uint32_t flags;
    int32_t expectedPage;
};
const ApiEffectListQuery* Api_GetEffectListQuery(void);

// Channel 4 (MIDI link): MidiDataPrepareReq {type, argument}, MidiDataApply
// {kind, argument, size}, and MidiLinkBleTx with the bytes for Bluetooth.
int32_t IpcReq_MidiDataPrepare(uint32_t type, uint32_t argument);
int32_t IpcReq_MidiDataApply(uint32_t kind, uint32_t argument, uint32_t size);
int32_t IpcNtf_MidiLinkBleTx(const uint8_t* bytes, uint32_t length);
// PatchChanged's count: one more patch load unless the panel asked for this
// one (the routing hold, which it clears).
void Api_CountPatchChanged(void);
// EffectTypeListGet (24): the last query's 21-byte layout from `first`.
int32_t IpcReq_EffectTypeListGet(uint32_t first);
void Api_SetEffectListExpected(int32_t first);
// Milliseconds since the panel's own patch request while its routing hold
// is set, else 0xFFFFFFFF; and its end.
uint32_t Api_RoutingHoldMs(void);
void Api_ClearRoutingHold(void);
