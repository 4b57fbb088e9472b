// The computed native variables and the setters that do more than store.
#include "native_vars.h"
#include "panelfw/ui/vars/ui_later.h"
#include "panelfw/Core/ipc_req.h"

namespace {

// Row k (1-based) of a family starting at `base` shows entry first + k − 1.
bool InFamily(int32_t id, int32_t base, int32_t count, int32_t* k)
{
    // The range is half-open and k counts from 1: base + 2 gives k = 3, base + count is outside.
    // On false, k stays unset and must not be read.
    if (id < base || id >= base + count)
        return false;
    *k = id - base + 1;
    return true;
}

// The UI mode decides which cursor variable counts; -1 means no row is selected. In mode 1 the
// adjust flag moves the row from here to EditedRow, so the two do not both report it. In modes 6,
// 7 and 13 they depend on separate variables and can both name a row.
int32_t SelectedRow()
{
    switch (get_var_ui_mode()) {
    case 1: return get_var_cursor_visible() != 0 && !get_var_param_adjust() ? get_var_param_index() : -1;
    case 6: return get_var_menu_cursor_hidden() == 0 ? get_var_rig_menu_row() : -1;
    case 7:
    case 13: return get_var_menu_cursor_hidden() == 0 ? get_var_system_menu_row() : -1;
    case 14: return get_var_looper_cursor_row();
    default: return -1;
    }
}

// Counterpart of SelectedRow for the row whose value is being changed, again -1 for none.
int32_t EditedRow()
{
    switch (get_var_ui_mode()) {
    case 1: return get_var_param_adjust() ? get_var_param_index() : -1;
    case 6: return get_var_menu_value_edit() != 0 ? get_var_rig_menu_row() : -1;
    case 7:
    case 13: return get_var_menu_value_edit() != 0 ? get_var_system_menu_row() : -1;
    case 14: return get_var_looper_edit_row();
    default: return -1;
    }
}

// Leaving the looper restores the LEDs and the scene; entering the rig menu
// with the looper running stops it.
void Looper_OnUiModeChanged(int32_t old_mode, int32_t new_mode)
{
    if (old_mode == new_mode)
        return;
    if (old_mode == 14) {
        Ui_RefreshLeds();
        Ui_ApplySceneChange(get_var_program_number());
    }
    if (new_mode == 6 && get_var_looper_state() != 0)
        IpcReq_LooperControl(4u);
}

}  // namespace

// Eight-row families are windows onto a scrolled list: with first row 10, the variable for row 3
// (k = 3) reads entry 12. The three chips do not scroll, so k - 1 is their index directly. An id
// not handled here reads as 0.
int32_t NativeVar_ComputedInt(int32_t id)
{
    int32_t k;
    if (InFamily(id, kVar_wifi_row_level_1, 8, &k))
        return WifiList_Bars(WifiList_FirstRow() + k - 1);
    if (InFamily(id, kVar_type_chip_tag_1, 3, &k))
        return Ui_TypeListChipTag(k - 1);
    if (InFamily(id, kVar_type_row_tag_1, 8, &k))
        return Ui_TypeListRowTag(Ui_TypeListFirstRow() + k - 1);
    switch (id) {
    case kVar_type_first_row: return Ui_TypeListFirstRow();
    case kVar_wifi_list_first_row: return WifiList_FirstRow();
    case kVar_rig_list_first_row: return Ui_RigListFirstRow();
    case kVar_type_chip_count: return Ui_TypeListChipCount();
    case kVar_type_sort_mode: return Ui_TypeListSortMode();
    case kVar_type_sort_open: return Ui_TypeListSortOpen();
    case kVar_selected_row: return SelectedRow();
    case kVar_edited_row: return EditedRow();
    case kVar_list_kind_is_program: return Ui_ListKindIsProgram();
    case kVar_rig_list_marked_row: return Ui_RigListMarkedRow();
    case kVar_program_list_marked_row: return Ui_ProgramListMarkedRow();
    case kVar_int_277: return Ui_TakePressProgram();
    default: return 0;
    }
}

// Uses the same window arithmetic as NativeVar_ComputedInt; an id not handled here reads as false.
bool NativeVar_ComputedBool(int32_t id)
{
    int32_t k;
    if (InFamily(id, kVar_type_row_available_1, 8, &k))
        return UiChain_CanPlace(Ui_TypeListFirstRow() + k - 1);
    if (InFamily(id, kVar_type_chip_on_1, 3, &k))
        return Ui_TypeListChipOn(k - 1);
    switch (id) {
    case kVar_delete_hidden: return Ui_EditedUnitEmpty();
    case kVar_tap_tempo_on: return Ui_IsTapTempoActive();
    case kVar_slot_move_mode: return Ui_SlotMoveMode();
    case kVar_slot_can_move_left: return Ui_SlotCanMoveLeft();
    case kVar_slot_can_move_right: return Ui_SlotCanMoveRight();
    default: return false;
    }
}

// Passes on the pointer the helper returns without copying the text. An id not handled here gives
// an empty string, not null.
const char* NativeVar_ComputedString(int32_t id)
{
    int32_t k;
    if (InFamily(id, kVar_type_row_name_1, 8, &k))
        return Ui_TypeListRowName(Ui_TypeListFirstRow() + k - 1);
    if (InFamily(id, kVar_wifi_row_ssid_1, 8, &k))
        return WifiList_Name(WifiList_FirstRow() + k - 1);
    if (InFamily(id, kVar_rig_row_name_1, 8, &k))
        return Ui_RigRowName(Ui_RigListFirstRow() + k - 1);
    if (InFamily(id, kVar_type_chip_text_1, 3, &k))
        return Ui_TypeListChipText(k - 1);
    if (InFamily(id, kVar_program_row_name_1, 4, &k))
        return Ui_ProgramRowName(k - 1);
    switch (id) {
    case kVar_unit_onoff_text:
        // For a line selector the on/off state picks one of two lines, so it is shown as A or B.
        if (UiChain_IsLineSelector(get_var_edit_slot()))
            return get_var_edit_unit_on() ? "A" : "B";
        return get_var_edit_unit_on() ? "On" : "Off";
    case kVar_list_src_num_text: return Ui_ListSrcNumText();
    case kVar_list_src_name: return Ui_ListSrcName();
    case kVar_list_dst_num_text: return Ui_ListDstNumText();
    case kVar_list_dst_name: return Ui_ListDstName();
    default: return "";
    }
}

// Runs the side effects of an int write; ids without any fall through untouched. The chip flags
// are read through NativeVar_ComputedBool but their writes are handled here, where any nonzero
// value means on.
void NativeVar_AfterSetInt(int32_t id, int32_t old_value, int32_t new_value)
{
    int32_t k;
    if (InFamily(id, kVar_type_chip_on_1, 3, &k)) {
        Ui_TypeListWriteChipOn(k - 1, new_value != 0);
        return;
    }
    switch (id) {
    case kVar_ui_mode:
        // The order matters for the LEDs: leaving mode 14 refreshes them first, then
        // Ui_LedsOnModeChange runs last and has the final word for the new mode. The last two
        // calls are made even when the mode was set to the value it already had.
        Looper_OnUiModeChanged(old_value, new_value);
        Ui_OnUiModeChanged(old_value, new_value);
        Ui_LedsOnModeChange(old_value, new_value);
        break;
    case kVar_stage_view_shown: Ui_OnStageViewChanged(old_value, new_value); break;
    // The written value is ignored: any write records footswitch -1 with program 0. Reading the
    // same variable goes through Ui_TakePressProgram instead.
    case kVar_int_277: Ui_RecordFootswitchPress(-1, 0); break;
    default: break;
    }
}

// Only the rig name looks at the changed flag, so setting the same name again leaves its scrolling
// alone. Captions are passed on with every write, changed or not; k - 1 turns names 1 to 4 into
// indexes 0 to 3.
void NativeVar_AfterSetString(int32_t id, bool changed, const char* stored)
{
    int32_t k;
    if (id == kVar_rig_name) {
        if (changed)
            Ui_StopRigNameScroll();
    } else if (InFamily(id, kVar_program_name_1, 4, &k)) {
        Ui_SetStageCaption(k - 1, stored);
    } else if (InFamily(id, kVar_str_428, 4, &k)) {
        Ui_SetStageStompCaption(k - 1, stored);
    }
}
