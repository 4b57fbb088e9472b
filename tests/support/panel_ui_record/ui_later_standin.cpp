// Stand-ins of the UI Parts still to come: queries answer 0, -1, false or "",
// actions only count their calls.
#include "panelfw/ui/vars/ui_later.h"

namespace {
// One slot per call id, indexed by the enum itself, so every id passed to Note must be below
// kUiLaterCallCount.
UiLaterRecord s_rec[kUiLaterCallCount];
// Counts add up, but the arguments are those of the latest call alone. After Ui_OnUiModeChanged(1,
// 2) and then (2, 5) the record holds calls 2, a 2, b 5. Arguments left out are stored as 0, over
// whatever stood there.
void Note(UiLaterCall c, int32_t a = 0, int32_t b = 0)
{
    ++s_rec[c].calls;
    s_rec[c].a = a;
    s_rec[c].b = b;
}
}  // namespace

// Hands out the live slot and not a copy: a reference held across further calls shows the new
// counts, so a test that compares before and after has to copy the record first.
const UiLaterRecord& UiLater_Record(UiLaterCall call) { return s_rec[call]; }
void UiLater_Reset()
{
    // The slots are cleared in place, so references taken from UiLater_Record stay valid and show
    // the cleared values.
    for (UiLaterRecord& r : s_rec)
        r = {};
}

// weak: the chain rules and the type list (chain/) take their place where linked
__attribute__((weak)) bool UiChain_CanPlace(int32_t) { return false; }
__attribute__((weak)) const char* Ui_TypeListRowName(int32_t) { return ""; }
__attribute__((weak)) int32_t Ui_TypeListFirstRow() { return 0; }
__attribute__((weak)) int32_t Ui_TypeListChipCount() { return 0; }
__attribute__((weak)) int32_t Ui_TypeListSortMode() { return 0; }
__attribute__((weak)) int32_t Ui_TypeListSortOpen() { return 0; }
__attribute__((weak)) const char* Ui_TypeListChipText(int32_t) { return ""; }
__attribute__((weak)) bool Ui_TypeListChipOn(int32_t) { return false; }
// The write is dropped, so Ui_TypeListChipOn still answers false after it.
__attribute__((weak)) void Ui_TypeListWriteChipOn(int32_t, bool) {}
__attribute__((weak)) int32_t Ui_TypeListChipTag(int32_t) { return -1; }
__attribute__((weak)) int32_t Ui_TypeListRowTag(int32_t) { return -1; }
__attribute__((weak)) const char* WifiList_Name(int32_t) { return ""; }
__attribute__((weak)) int32_t WifiList_Bars(int32_t) { return 0; }
__attribute__((weak)) int32_t WifiList_FirstRow() { return 0; }
__attribute__((weak)) bool Ui_EditedUnitEmpty() { return false; }
// weak: the lists' own (list/ui_list_rows.cpp) take their place where linked
__attribute__((weak)) int32_t Ui_RigListFirstRow() { return 0; }
__attribute__((weak)) const char* Ui_RigRowName(int32_t) { return ""; }
__attribute__((weak)) const char* Ui_ListSrcNumText() { return ""; }
__attribute__((weak)) const char* Ui_ListSrcName() { return ""; }
__attribute__((weak)) const char* Ui_ListDstNumText() { return ""; }
__attribute__((weak)) const char* Ui_ListDstName() { return ""; }
__attribute__((weak)) int32_t Ui_ListKindIsProgram() { return 0; }
__attribute__((weak)) int32_t Ui_RigListMarkedRow() { return -1; }
__attribute__((weak)) const char* Ui_ProgramRowName(int32_t) { return ""; }
__attribute__((weak)) int32_t Ui_ProgramListMarkedRow() { return -1; }
__attribute__((weak)) bool Ui_SlotMoveMode() { return false; }
__attribute__((weak)) bool Ui_SlotCanMoveLeft() { return false; }
__attribute__((weak)) bool Ui_SlotCanMoveRight() { return false; }

// weak: the parameter editor's own (edit/edit_param.cpp) takes its place where linked
__attribute__((weak)) void Ui_OnUiModeChanged(int32_t o, int32_t n) { Note(kUiLaterOnUiModeChanged, o, n); }
__attribute__((weak)) void action_factory_reset_confirm() { Note(kUiLaterFactoryResetConfirm); }
__attribute__((weak)) void action_ota_check() { Note(kUiLaterOtaCheck); }
__attribute__((weak)) void action_tap_tempo() { Note(kUiLaterTapTempo); }
__attribute__((weak)) void action_bt_pairing_confirm() { Note(kUiLaterBtPairingConfirm); }
__attribute__((weak)) void action_wifi_list_enter() { Note(kUiLaterWifiListEnter); }
__attribute__((weak)) void action_type_list_open() { Note(kUiLaterTypeListOpen); }
// Each chip has its own id, so a test can tell which of the three was pressed.
__attribute__((weak)) void action_type_chip_1() { Note(kUiLaterTypeChip1); }
__attribute__((weak)) void action_type_chip_2() { Note(kUiLaterTypeChip2); }
__attribute__((weak)) void action_type_chip_3() { Note(kUiLaterTypeChip3); }
__attribute__((weak)) void action_type_sort_menu() { Note(kUiLaterTypeSortMenu); }
__attribute__((weak)) void action_type_sort_default() { Note(kUiLaterTypeSortDefault); }
__attribute__((weak)) void action_type_sort_az() { Note(kUiLaterTypeSortAz); }
