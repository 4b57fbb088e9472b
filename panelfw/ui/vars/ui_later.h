#pragma once
// Functions of the UI Parts that the native variables call (computed values
// and setter side effects). Until those Parts land, ui_later_standin.cpp
// answers 0, -1, false or "" and counts the calls.
#include <cstdint>

#include "panelfw/Core/ui_calls.h"

bool UiChain_IsLineSelector(int32_t unit);
bool UiChain_CanPlace(int32_t row);
const char* Ui_TypeListRowName(int32_t row);
int32_t Ui_TypeListFirstRow();
int32_t Ui_TypeListChipCount();
int32_t Ui_TypeListSortMode();
int32_t Ui_TypeListSortOpen();
const char* Ui_TypeListChipText(int32_t chip);
bool Ui_TypeListChipOn(int32_t chip);
// A write of a chip's selected state: the chip toggles when it differs.
void Ui_TypeListWriteChipOn(int32_t chip, bool on);
int32_t Ui_TypeListChipTag(int32_t chip);
int32_t Ui_TypeListRowTag(int32_t row);
const char* WifiList_Name(int32_t row);
int32_t WifiList_Bars(int32_t row);
int32_t WifiList_FirstRow();
int32_t Ui_RigListFirstRow();
const char* Ui_RigRowName(int32_t row);
bool Ui_EditedUnitEmpty();
const char* Ui_ListSrcNumText();
const char* Ui_ListSrcName();
const char* Ui_ListDstNumText();
const char* Ui_ListDstName();
int32_t Ui_ListKindIsProgram();
int32_t Ui_RigListMarkedRow();
const char* Ui_ProgramRowName(int32_t index);
int32_t Ui_ProgramListMarkedRow();
bool Ui_IsTapTempoActive();
bool Ui_SlotMoveMode();
bool Ui_SlotCanMoveLeft();
bool Ui_SlotCanMoveRight();

void Ui_StopRigNameScroll();
void Ui_OnUiModeChanged(int32_t old_mode, int32_t new_mode);
void Ui_LedsOnModeChange(int32_t old_mode, int32_t new_mode);
void Ui_OnStageViewChanged(int32_t old_value, int32_t new_value);
void Ui_RecordFootswitchPress(int32_t footswitch, int32_t program);
int32_t Ui_TakePressProgram();
void Ui_SetStageCaption(int32_t index, const char* text);
void Ui_SetStageStompCaption(int32_t index, const char* text);
// Native actions the described screens' buttons call directly.
void action_factory_reset_confirm();
void action_ota_check();
void action_capture_cancel();
void action_tap_tempo();
void action_bt_pairing_confirm();
void action_wifi_list_enter();
void action_type_list_open();
void action_list_execute();
void action_123();
void action_rig_kbd_open_left();
void action_rig_kbd_open_right();
void action_wifi_kbd_open();
void action_bt_name_kbd_open();
void action_type_chip_1();
void action_type_chip_2();
void action_type_chip_3();
void action_type_sort_menu();
void action_type_sort_default();
void action_type_sort_az();

// The stand-ins' call counts (tests).
enum UiLaterCall {
    kUiLaterOnUiModeChanged, kUiLaterFactoryResetConfirm,
    kUiLaterOtaCheck, kUiLaterCaptureCancel, kUiLaterTapTempo, kUiLaterBtPairingConfirm, kUiLaterWifiListEnter, kUiLaterTypeListOpen,
    kUiLaterTypeChip1, kUiLaterTypeChip2, kUiLaterTypeChip3,
    kUiLaterTypeSortMenu, kUiLaterTypeSortDefault, kUiLaterTypeSortAz, kUiLaterCallCount
};
struct UiLaterRecord {
    int32_t calls;
    int32_t a, b;  // the last call's arguments
};
const UiLaterRecord& UiLater_Record(UiLaterCall call);
void UiLater_Reset();
