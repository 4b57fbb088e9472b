#pragma once
// What the firmware core calls of the user interface, declared here once:
// the UI's headers include this one for these functions.
#include <cstdint>

void Ui_RequestInitialState(void);
void Ui_SetRequestedScene(int32_t scene);
uint32_t Ui_FootswitchTargetMissing(uint32_t footswitch);
int32_t get_var_edit_slot(void);
int32_t get_var_rig_number(void);
int32_t get_var_ui_mode(void);
void set_var_program_number(int32_t value);

// The screen set the GUI port shows, chosen before the GUI task starts
// (null: the built-in placeholders).
struct UiScreenSet;
void Ui_UseScreenSet(const UiScreenSet* set);

// The GUI task and its lock (null until Gui_Init).
#include "platform/freertos/freertos.h"
void Gui_Init(void);
void Gui_Stop(void);
SemaphoreHandle_t Gui_Mutex(void);

// Popups, overlays and keys (the event handlers). Functions with `locked`
// take GuiMutex themselves when it is 0.
struct PopupButton {
    const char* label;
    void (*callback)(uint32_t arg);
    uint32_t arg;
};
// kind 0 normal, 1 toast, 2 sticky, 3 pass-through.
void Ui_ShowPopup(uint32_t kind, uint32_t display, const char* title, const char* text, const PopupButton* buttons,
                  uint32_t count, uint32_t locked);
void Ui_ClosePopup(uint32_t locked);
uint32_t Ui_IsPopupShown(void);
uint8_t Ui_GetPopupButtonCount(void);
uint8_t Ui_IsPopupPassThrough(void);
uint8_t Ui_IsPopupSticky(void);
uint32_t Ui_IsBusyOverlayShown(void);
void Ui_PopupKeyStep(int32_t steps);
void Ui_PopupKeyEnter(void);
void Ui_PopupKeyExit(void);
uint32_t Ui_RouteOverlayInput(uint32_t kind, uint32_t state, int32_t value);
// The control-input switch's function as fxcore reports it (the overlays'
// routing of key 6 follows it).
void Ui_ControlSwitchFunction(uint32_t function);
void Ui_InjectKey(uint32_t key);
void Ui_ShowBpmOverlay(uint32_t display);
void Ui_TunerOffReset(void);
void Ui_TunerOnDisplays(void);
void Ui_RefreshPowerStatus(void);
void Ui_ShowLowBatteryPopup(uint32_t locked);
// 1 when the right display shows the screen of that name.
uint32_t Ui_RightDisplayShows(const char* screen);
void Ui_NamCaptureOpen(void);
void Ui_NamCaptureLeave(void);
void Ui_NamCaptureRecord(void);
void Ui_NamCaptureUpload(void);
void Ui_NamCaptureReady(void);
void Ui_ShowAllBypassOverlay(uint32_t locked);
void Ui_CloseAllBypassOverlay(uint32_t locked);
void Ui_BusyOverlayEnd(uint32_t locked);
void Ui_SetDefaultDisplays(void);
void SystemMenu_OpenFirmware(void);
void SystemMenu_RegisterChangeRows(void);
void SystemMenu_RegisterListeners(void);
void FactoryReset_OnDone(void);
void Bt_OnEnableResult(uint32_t result);
void Bt_OnLocalName(const char* name);
void Bt_OnStatus(const uint8_t* status12);
uint32_t Tuner_NoteIndex(uint32_t note);

// Native variables the core writes.
int32_t get_var_encoder_delta(void);
void set_var_encoder_delta(int32_t value);
void set_var_master_level(int32_t value);
void set_var_ota_progress(int32_t value);
void set_var_ota_status_text(const char* value);
void set_var_ota_message_text(const char* value);
int32_t get_var_program_number(void);
void Ui_RigListNamesDone(void);
// One rig name of a name page (index < 200), and the rig list's placement
// once the first page is in.
void Ui_RigNameStore(uint32_t index, const char* name);
void Ui_RigListPlaceDeferred(void);
void Wifi_OnList(uint32_t total);
// The chain's seven arrays of a unit list (fxcore's 29 read into the panel's form).
struct UiUnitList {
    uint32_t category[14], on[14], preset[14], type[14], subKind[14], missing[14], source[14];
};
void UiChain_ApplyUnitList(const UiUnitList* list, uint32_t count);
// 1 when the chain view shows a unit with a non-zero category or type id.
uint32_t UiChain_ShowsAnyUnit(void);
void Ui_ApplySceneChange(int32_t program);
// The effect type list view.
void Ui_TypeListClear(void);
void Ui_TypeListScrollToInitial(uint32_t row);
void Ui_TypeListBuildChips(uint32_t mask);
void Ui_TypeListSort(uint32_t count);
void Ui_TypeListSetEntry(uint32_t index, uint32_t typeId, uint32_t unavailable, uint32_t share, uint32_t category,
                         uint32_t subKind, uint32_t source);
void Ui_TypeListSetName(uint32_t index, const char* name);
void Ui_EffectListLocate(void);
void Ui_EffectListRestore(void);
// Wi-Fi and cloud page.
uint32_t Ui_WifiRssiToLevel(int32_t rssi);
void Ui_WifiMenuRefresh(void);
// Saved network row (< 30): its name, then its signal in dBm.
void Ui_WifiListClearRow(uint32_t row, const char* name);
void WifiList_SetRssi(uint32_t row, int32_t dbm);
void Wifi_OnPowerResult(uint32_t on);
void Wifi_OnConnectResult(uint32_t result);
void Wifi_OnStatus(void);
void Wifi_OnConnecting(uint32_t event);
void Wifi_OnCloudCredentials(uint32_t present);
void Ui_RestartLabelScroll(const char* screen);
void Ui_ClearRequestedScene(int32_t scene);
void Ui_SetFootswitchFunction(uint32_t footswitch, uint32_t mode);
void UiChain_SetOnfAssignMask(uint32_t mask);
void Ui_ShowSaveButton(uint32_t shown);
void RigMenu_OnExtSwitch(uint32_t function);
void RigMenu_OnSwitchFunction(uint32_t index, uint32_t function);
void Ui_ListUpdateAsync(uint32_t what);
void Ui_MarkActiveScene(int32_t scene);
void RigMenu_OnRigVolume(uint32_t level);
void RigMenu_OnProgramVolume(uint32_t scene, uint32_t level);
void RigMenu_OnProgramNames(void);
void RigMenu_OnPedalAssign(uint32_t assign);
void RigMenu_OnPedalRange(uint32_t a, uint32_t b, uint32_t c);
void Ui_TypeListReturnHomeAsync(void);
void UiChain_SetRouting(uint32_t mode, uint32_t split, uint32_t mixer);
void UiChain_SelectPreset(uint32_t preset);
void UiChain_SetSceneParams(uint32_t unit, const uint32_t values[4]);
void Ui_RepressAfterStep(void);
void UiChain_UpdateSlotView(uint32_t unit, uint32_t on);
uint32_t UiChain_SlotOn(uint32_t unit);
// 1 when a footswitch targets the unit (its marks were refreshed).
uint32_t Ui_StompRefreshSlot(uint32_t unit);
void Ui_HomeSceneRefresh(void);
void Ui_PrefetchInfoAck(void);
void Ui_StompSetCaption(uint32_t unit, const char* name);
// The footswitch's stomp target unit, negative for none.
int32_t Ui_GetFootswitchTarget(uint32_t footswitch);
void Ui_TypeListSetCurrentType(uint32_t typeId);
// Takes GuiMutex itself.
void Ui_ShowEffectPicture(bool show);
void Ui_ListRefresh(void);
void Ui_EditReturnHomeArm(void);
void Ui_AssignReturnHomeAsync(void);
void Ui_ApplyPendingSelect(void);
void Ui_StompClearTargets(void);
void RigMenu_OnRigMode(uint32_t mode);
void Ui_MenuUpdateAsync(void);
void Ui_RefreshLeds(void);
// 1 when the footswitch's assignment changed.
uint32_t Ui_StompApplyAssign(uint32_t footswitch, uint32_t units);
bool Ui_IsPendingSlot(uint32_t slot);
void Ui_ClearPendingSlot(uint32_t unit);
void Ui_PrefetchCountAck(uint32_t slot, int32_t count);
void Ui_SetParamText(uint32_t parameter, const char* text);
void Ui_SetParamValue(uint32_t parameter, uint32_t value);
void Ui_ChainPrefetchAck(uint32_t unit, uint32_t parameter);
void UiChain_SetSlotCategory(uint32_t unit, uint32_t category);
void Ui_StompForgetUnit(uint32_t unit);
void Ui_ResetChainEditState(void);
void Ui_RefreshFootswitches(void);
// Parameter rows and the edit view's value mask.
void Ui_SetParamRow(uint32_t i, const char* name, int32_t minimum, int32_t maximum, int32_t value, uint32_t split,
                    uint32_t keepValue);
void Ui_SetParamChoiceTexts(uint32_t i, const char* a, const char* b);
void Ui_SetHighlightA(uint32_t i, uint32_t on);
void Ui_SetHighlightB(uint32_t i, uint32_t on);
void Ui_PrefetchDescAck(uint32_t i);
uint32_t Ui_IsParamValueKnown(uint32_t i);
void Ui_EditRefreshAfterTypeChange(uint32_t unit);
void UiChain_ShowMoveWarning(uint32_t result);
uint32_t Ui_ChainMoveMatches(uint32_t from, uint32_t to);
void Ui_ChainMoveReply(uint32_t result);
// false when a pre-selected unit was dropped.
bool Ui_NoteChainMoved(void);
void Ui_RequestFootswitchStates(void);
void Ui_CloseOverlays(uint32_t locked);
// The chain view, footswitches, lists and screen capture (editor commands).
uint32_t UiChain_SlotTypeId(int32_t unit);
uint32_t UiChain_SlotCategory(int32_t unit);
// 1 when the unit holds a splitter or a mixer.
bool UiChain_IsRoutingSlot(int32_t unit);
// 1 when the unit is a splitter or line selector while another unit is a mixer.
bool UiChain_SplitPointWithMixer(int32_t unit);
uint32_t UiChain_AnyOnfAssigned(void);
// A computer editor put `type` into the empty unit: assign it to a free footswitch.
void Ui_StompAutoAssign(uint32_t unit, uint32_t type);
// The Daze Zazada screens for a PlayStudio session: 1 loaded, 0 refused.
uint32_t PlayStudio_Enter(void);
// Back to the Home screens when Daze Zazada shows.
void Ui_PlayStudioRemoteSync(void);
// The busy overlay around an editor's long list request.
void Ui_BusyOverlayBegin(int32_t durationMs, uint32_t locked);
void Ui_BusyOverlayFinish(uint32_t locked);
// The picture of display 0 or 1: 320 x 240 RGB565 in the processor's byte
// order. 0; -1 for another display or one without a screen; -9 when the GUI
// task did not finish within 3000 ms. Call without GuiMutex.
int32_t Ui_CaptureScreen(uint32_t display, const uint16_t** pixels, uint32_t* width, uint32_t* height);

// fxcore's answers as the views take them (the reply handlers call these
// under GuiMutex when it exists).
// Firmware page: version text 0 system, 1 boot 1, 2 boot 2, 3 contents; the
// board id (its six-digit text is rebuilt, as after a checksum); the ROM
// check time.
void Ui_VersionAnswer(uint32_t which, const char* text);
void Ui_BoardIdAnswer(uint32_t id);
void Ui_BoardIdTextRefresh(void);
void Ui_RomCheckTimeAnswer(const char* text);
// Rig: the current rig and its name; the rig the rig menu's step leads to
// from it (not wrapped); the four program names (then the rig menu's rows);
// stomp mode (1 also ends the engaged scene) and the rig menu's tab.
void Ui_RigAnswer(uint32_t rig);
void Ui_RigNameAnswer(const char* name);
int32_t Ui_RigStepAnswer(void);
void Ui_ProgramNamesAnswer(const char* const names[4]);
void Ui_StompModeAnswer(uint32_t mode);
uint32_t Ui_StompModeShown(void);
uint32_t Ui_RigMenuTab(void);
// Rig list: a name load's first page with the number of rigs (the names
// from there to 199 empty).
void Ui_RigListBegin(uint32_t total);
// Scenes: the current scene (its request answered, no engaged scene), and
// the engaged scene of the scene-slot footswitches (-1 none).
void Ui_SceneAnswer(int32_t scene);
void Ui_EngagedSceneAnswer(int32_t scene);
int32_t Ui_EngagedSceneShown(void);
// Footswitch k's (0..3) scene-slot function as the footswitches show it.
int32_t Ui_FootswitchFunctionShown(uint32_t k);
// Edit view: the edited unit's type name, its on state and its number of
// parameters.
void Ui_UnitTypeNameAnswer(const char* name);
void Ui_EditUnitOnAnswer(uint32_t on);
void Ui_ParamCountAnswer(uint32_t count);
int32_t Ui_ParamCountShown(void);
// Effect type list: a new list of count entries (the old one cleared), and
// the count.
void Ui_TypeListBegin(uint32_t count);
int32_t Ui_TypeListCount(void);
// Tuner: fxcore's note (0..), its arrows and the cents off.
void Ui_TunerAnswer(uint32_t note, uint32_t arrows, int32_t cents);
// Wi-Fi page: switched on, the state rule's level, the connected network's
// name, the saved networks' count and a connect result.
void Ui_WifiOnAnswer(uint32_t on);
uint32_t Ui_WifiOnShown(void);
void Ui_WifiStateAnswer(int32_t state);
void Ui_WifiSsidAnswer(const char* name);
void Ui_WifiListCountAnswer(uint32_t count);
void Ui_WifiConnectAnswer(uint32_t result);
