/*
 * Runs the rig list (UI mode 11) and the program list (mode 12) with their move, copy, rename and
 * delete operations. One cursor number addresses the items of a screen: 0 is the close button, low
 * numbers are panels, then come the rows, 220 to 223 the keyboard and 230 to 232 the move screen.
 * Encoder turns step that number; encoder presses mostly become click events, so touch and encoder
 * share the same handlers. A start action records the operation, its kind, source and target;
 * selecting a row changes the target, and executing sends the IPC requests. Ui_ShowScreenPair is
 * the common way out and resets the operation.
 */
#include "panelfw/ui/list/ui_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "native_vars.h"
#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/gui/ui_steps.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/list/kbd.h"
#include "panelfw/ui/list/ui_list_state.h"
#include "panelfw/ui/vars/ui_later.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/midi/rig_set.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/ui_calls.h"
#include "platform/flow/flow.h"

namespace {

constexpr int32_t kRigs = kListRigs;
constexpr int32_t kRowHeight = 47;
// Rows follow the fixed items: 0 to 6 come before the rig rows and 0 to 4 before the program rows.
// Rig row 3 is therefore cursor 10, and program row 3 is cursor 8.
constexpr int32_t kRigRowFirst = 7, kProgramRowFirst = 5;
// These three must stay consecutive and in this order, because MoveScreenStep and
// action_list_press test them as one range and step through them by offset.
constexpr int32_t kMoveBack = 230, kMoveCancel = 231, kMoveExecute = 232;


// These are references into state held by ui_list_state, so a write here is seen by the other
// users of that state. Source, target, marked row and return row use -1 for "none".
ListState& s_l = UiList_State();
int32_t& s_markedRow = UiList_Cursor().markedRow;
int32_t& s_src = UiList_Cursor().src;
int32_t& s_dst = UiList_Cursor().dst;
int32_t& s_rigListReturnRow = UiList_Cursor().rigListReturnRow;
// The list object that already carries OnListScroll; it keeps a second entry of the screen from
// adding the callbacks twice.
lv_obj_t* s_hookedList;

lv_obj_t* Obj(const char* name) { return UiList_Named(name); }

// Pool objects are numbered from 1 in their names, so callers holding a zero-based row pass k + 1.
lv_obj_t* Numbered(const char* format, int32_t k)
{
    char name[48];
    std::snprintf(name, sizeof name, format, static_cast<int>(k));
    return Obj(name);
}

void Click(lv_obj_t* o)
{
    if (o)
        lv_obj_send_event(o, LV_EVENT_CLICKED, nullptr);
}

bool Stomp() { return get_var_stomp_mode() == 1; }
bool FromEncoder() { return Ui_IsRecentPress(); }
// Tells whether a row press now chooses a target instead of selecting the row, for whichever kind
// the operation was started on.
bool KindPicking() { return s_l.kind == kListKindProgram ? UiList_ProgramPicking() : UiList_RigPicking(); }
bool KindCopying()
{
    return s_l.kind == kListKindProgram ? get_var_program_copy_mode() : get_var_rig_copy_mode();
}
// Clamps the rig number to an existing row: with 10 rigs, number 12 gives row 9. An empty list
// gives 0, because the outer max is applied after the min with -1.
int32_t CurrentRigRow() { return std::max<int32_t>(std::min<int32_t>(get_var_rig_number(), UiList_RigCount() - 1), 0); }

void SetProgramName(int32_t i, const char* n)
{
    switch (i) {
    case 0: set_var_program_name_1(n); break;
    case 1: set_var_program_name_2(n); break;
    case 2: set_var_program_name_3(n); break;
    case 3: set_var_program_name_4(n); break;
    default: break;
    }
}


// Keeps the internal operation and the two flow variables in step; setting s_l.op alone would
// leave the screen showing the old operation and title.
void SetOp(uint8_t op, const char* title)
{
    s_l.op = op;
    set_var_list_op(op);
    set_var_list_title(title);
}

void ClearModes()
{
    set_var_rig_move_mode(false);
    set_var_rig_copy_mode(false);
    set_var_program_move_mode(false);
    set_var_program_copy_mode(false);
}

// A touch puts the cursor on the touched item and hides it.
void TouchCursor(int32_t pos)
{
    // An encoder press reaches the same handlers through Click, and its cursor must stay visible
    // and where the press handler put it.
    if (FromEncoder())
        return;
    set_var_cursor_visible(0);
    set_var_cursor_pos(pos);
}

// The right screen is loaded first, so the left display is the one selected last. The stored name
// is what RigStep, ProgramStep and AbandonRename compare to learn whether a keyboard screen is up.
void LoadPair(uint16_t leftId, uint16_t rightId, const char* rightName)
{
    action_default_display_right();
    Flow_LoadScreen(rightId);
    action_default_display_left();
    Flow_LoadScreen(leftId);
    set_var_right_screen_name(rightName);
}

// Passes the labels of the eight pooled row objects together with the marked rig. The marked row
// is a rig index, not a pool index, so this has to run again after the list scrolls.
void MarkRig()
{
    const VirtualList v = Ui_RigVList();
    lv_obj_t* labels[8];
    for (int32_t k = 0; k < 8; ++k)
        labels[k] = Numbered("patch_row_%d__label_patch", k + 1);
    UiVList_MarkRow(&v, labels, 1, s_markedRow);
}

void MarkProgram()
{
    for (int32_t k = 0; k < 4; ++k)
        Ui_SetLabelScroll(Numbered("scene_row_%d__label_scene_1", k + 1), k == s_markedRow);
}

// Derives the marked row from the cursor: on the rig list cursor 12 marks row 5, while a panel,
// the keyboard or the move buttons give -1. The value of first also decides which list is marked,
// so pass one of the two row constants.
void MarkFrom(int32_t first)
{
    const int32_t pos = get_var_cursor_pos();
    s_markedRow = pos >= first && pos < 220 ? pos - first : -1;
    if (first == kProgramRowFirst)
        MarkProgram();
    else
        MarkRig();
}

bool OnProgramList() { return get_var_ui_mode() == 12; }

void EnsureRig(int32_t row)
{
    const VirtualList v = Ui_RigVList();
    UiVList_EnsureVisible(&v, row);
}

// The row object showing rig n (null when it is not in the pool).
lv_obj_t* RigRowObject(int32_t n)
{
    const VirtualList v = Ui_RigVList();
    // Converts a rig index to a pool index: with rig 10 first visible, rig 12 is k = 2 and lives
    // in patch_row_3. Call EnsureRig first when the rig may be scrolled out, since the null result
    // makes Click do nothing.
    const int32_t k = n - UiVList_FirstVisible(&v);
    return k >= 0 && k < 8 ? Numbered("patch_row_%d__patch_item", k + 1) : nullptr;
}

// The encoder turn common to every list action.
void Turn(UiStepFn step)
{
    // Adds the new delta to what was left over and clears the delta at once, so the same turn is
    // not counted twice. Opposite turns that cancel out to 0 do nothing.
    const int32_t sum = get_var_encoder_accum() + get_var_encoder_delta();
    set_var_encoder_delta(0);
    set_var_encoder_accum(sum);
    if (sum == 0)
        return;
    // The first turn with a hidden cursor only shows it; the movement itself is dropped when the
    // accumulator is cleared below.
    if (get_var_cursor_visible() == 0)
        set_var_cursor_visible(1);
    else
        Ui_RateLimitedStep(step, Ui_EncoderClamp(sum));
    set_var_encoder_accum(0);
}

void RigStep(int32_t delta)
{
    int32_t pos = get_var_cursor_pos();
    // The cursor can still hold a keyboard position after the keyboard screen has gone. It is put
    // on the rename panel, and the step then continues from there through the panel branch.
    if (Kbd_IsCursorOnKeyboard(pos) && std::strcmp(get_var_right_screen_name(), "Rig_List_Keyboard_R") != 0) {
        pos = 4;
        set_var_cursor_pos(pos);
    }
    if (Kbd_IsCursorOnKeyboard(pos)) {
        Kbd_Step(delta);
        return;
    }
    // Positions 1 to 6 form their own group, separate from the rows; position 6 leads back to the
    // rows when pressed. In stomp mode position 1 is left out, so five positions starting at 2 are
    // stepped, and a cursor found on 1 is first moved to 2.
    if (pos >= 1 && pos <= 6) {
        int32_t next;
        if (Stomp()) {
            if (pos == 1) {
                set_var_cursor_pos(2);
                return;
            }
            next = 2 + Ui_StepIndex(pos - 2, 5, delta, 4);
        } else {
            next = 1 + Ui_StepIndex(pos - 1, 6, delta, 5);
        }
        set_var_cursor_pos(next);
        static const char* const kPanels[] = {"panel_program", "panel_move_1", "panel_copy_1", "panel_rename_1",
                                              "panel_delete_1"};
        // Position 6 has no entry in the table, so only 1 to 5 scroll a panel into view.
        if (next <= 5) {
            lv_obj_t* panel = Obj(kPanels[next - 1]);
            if (panel)
                lv_obj_scroll_to_view(panel, LV_ANIM_OFF);
        }
        return;
    }
    const int32_t count = UiList_RigCount();
    if (count < 1)
        return;
    // The close button takes the index after the last row, making count + 1 stops. With 10 rigs,
    // cursor 16 is index 9, and a step to index 10 becomes cursor 0. The clamp covers a cursor
    // left beyond a list that has become shorter.
    const int32_t current = pos == 0 ? count : std::clamp<int32_t>(pos - kRigRowFirst, 0, count - 1);
    const int32_t next = Ui_StepIndex(current, count + 1, delta, count);
    if (next == count) {
        set_var_cursor_pos(0);
    } else {
        set_var_cursor_pos(kRigRowFirst + next);
        EnsureRig(next);
    }
}

void ProgramStep(int32_t delta)
{
    int32_t pos = get_var_cursor_pos();
    // Same recovery as in RigStep, with the program list's rename panel at position 3.
    if (Kbd_IsCursorOnKeyboard(pos) && std::strcmp(get_var_right_screen_name(), "Program_List_Keyboard_R") != 0) {
        pos = 3;
        set_var_cursor_pos(pos);
    }
    if (Kbd_IsCursorOnKeyboard(pos)) {
        Kbd_Step(delta);
        return;
    }
    if (pos >= 1 && pos <= 4) {
        set_var_cursor_pos(1 + Ui_StepIndex(pos - 1, 4, delta, 3));
        return;
    }
    // the close button and the four rows, as the rig rows
    const int32_t current = pos == 0 ? 4 : std::clamp<int32_t>(pos - kProgramRowFirst, 0, 3);
    const int32_t next = Ui_StepIndex(current, 5, delta, 4);
    set_var_cursor_pos(next == 4 ? 0 : kProgramRowFirst + next);
}

// While the cursor is on Back, Cancel or Execute the turn stays among those three; otherwise it
// steps through the list the operation was started on.
void MoveScreenStep(int32_t delta)
{
    const int32_t pos = get_var_cursor_pos();
    if (pos >= kMoveBack && pos <= kMoveExecute) {
        set_var_cursor_pos(kMoveBack + Ui_StepIndex(pos - kMoveBack, 3, delta, 0));
        return;
    }
    if (s_l.kind == kListKindProgram)
        ProgramStep(delta);
    else
        RigStep(delta);
}

// A press while the cursor is hidden only shows it.
bool ShowCursorFirst(int32_t first)
{
    if (get_var_cursor_visible() != 0)
        return false;
    set_var_cursor_visible(1);
    const int32_t pos = get_var_cursor_pos();
    // The user may have scrolled the list by touch while the cursor was hidden, so the rig row is
    // brought back into view before the cursor appears on it.
    if (first == kRigRowFirst && pos >= kRigRowFirst && pos < 220)
        EnsureRig(pos - kRigRowFirst);
    return true;
}

// Falls back to row 0 when no valid program is shown, so callers can add the result to the first
// row position unchecked.
int32_t ShownProgramRow()
{
    const int32_t s = Ui_ListShownProgram();
    return s >= 0 && s < 4 ? s : 0;
}

// Decides whether leaving needs a question. A rename counts once the text differs from the initial
// text; a move or copy counts once a target other than the source is picked. Start actions set
// both to the same number, so leaving straight away asks nothing.
bool LostWork()
{
    if (s_l.op == kListOpRename)
        return Kbd_TextChanged() != 0;
    if (s_l.op == kListOpMove || s_l.op == kListOpCopy)
        return s_src >= 0 && s_dst >= 0 && s_src != s_dst && KindPicking();
    return false;
}

// The popup closes itself after its button's callback.
void ExitButton(uint32_t)
{
    Ui_ShowScreenPair(s_l.exitLeftScreen, s_l.exitRightScreen, s_l.exitScreenName);
}
void CancelButton(uint32_t) {}

void DeleteCancel(uint32_t)
{
    s_l.deletePending = 0;
}

void DeleteExecute(uint32_t)
{
    // Cleared before anything else, so an update arriving later does not try to close this popup
    // again.
    s_l.deletePending = 0;
    const int32_t rig = get_var_rig_number();
    if (rig < 0)
        return;
    // The initialisation goes out before the reads, which ask for the name, scene, footswitches
    // and info again. A negative rig number has already returned, because the cast would turn it
    // into a huge index.
    IpcReq_PatchInit(static_cast<uint32_t>(rig));
    IpcReq_PatchNameRead(0);
    IpcReq_CurrentSceneGet();
    Ui_RequestFootswitchStates();
    IpcReq_PatchInfoGet(0);
}

void OnListScroll(lv_event_t* e)
{
    lv_obj_t* list = lv_event_get_current_target_obj(e);
    if (lv_event_get_code(e) == LV_EVENT_SCROLL_BEGIN) {
        Ui_StopLabelScroll(list);
    } else {
        // Reached for the scroll end event, the only other code registered. Label scrolling is
        // started for the whole list, then MarkRig applies the marked row to the pool rows that
        // are now on screen.
        Ui_StartLabelScroll(list);
        MarkRig();
    }
}

void OnUpdateAsync(void* what) { Ui_ListOnUpdate(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(what))); }

// Starts a rig move or copy with the current rig as both source and target. The equal pair means
// "nothing chosen yet" for LostWork and action_list_execute until action_rig_list_select stores
// another target.
void StartRigOp(uint8_t op)
{
    const int32_t row = CurrentRigRow();
    TouchCursor(kRigRowFirst + row);
    // TouchCursor ignores encoder presses, so the cursor is moved from the panel to the row here,
    // without hiding it.
    if (FromEncoder())
        set_var_cursor_pos(kRigRowFirst + row);
    EnsureRig(row);
    set_var_rig_move_mode(op == kListOpMove);
    set_var_rig_copy_mode(op == kListOpCopy);
    s_l.kind = kListKindRig;
    s_src = s_dst = get_var_rig_number();
    Ui_ListFormatEntry(s_src, s_l.srcNumText, s_l.srcName);
    Ui_ListFormatEntry(s_dst, s_l.dstNumText, s_l.dstName);
    SetOp(op, op == kListOpMove ? "Rig Move" : "Rig Copy");
}

// The program counterpart of StartRigOp. No scrolling is needed, because the four program rows
// have fixed objects.
void StartProgramOp(uint8_t op)
{
    set_var_program_move_mode(op == kListOpMove);
    set_var_program_copy_mode(op == kListOpCopy);
    s_l.kind = kListKindProgram;
    s_src = s_dst = get_var_program_number();
    const int32_t pos = kProgramRowFirst + ShownProgramRow();
    TouchCursor(pos);
    if (FromEncoder())
        set_var_cursor_pos(pos);
    Ui_ListFormatEntry(s_src, s_l.srcNumText, s_l.srcName);
    Ui_ListFormatEntry(s_dst, s_l.dstNumText, s_l.dstName);
    SetOp(op, op == kListOpMove ? "Program Move" : "Program Copy");
}

// Leaving the rename screen through a row click abandons the rename.
bool AbandonRename(const char* keyboardScreen, int32_t fallback, uint16_t left, uint16_t right, const char* name)
{
    if (std::strcmp(get_var_right_screen_name(), keyboardScreen) != 0)
        return false;
    // Only a cursor on the keyboard is moved, to the rename panel; a row position set by the
    // encoder or a touch is kept. Clearing the operation here also lets the calling select handler
    // treat the click as an ordinary row click.
    if (Kbd_IsCursorOnKeyboard(get_var_cursor_pos()))
        set_var_cursor_pos(fallback);
    SetOp(kListOpNone, "Rig List");
    LoadPair(left, right, name);
    return true;
}

}  // namespace


void Ui_ShowScreenPair(uint16_t leftId, uint16_t rightId, const char* rightName)
{
    // An active operation is dropped without asking; callers wanting the question use
    // Ui_ListExitConfirm. The cursor returns to the panel that started it, for example 3 for a rig
    // copy and 2 for a program copy. It must be chosen before SetOp clears the operation that
    // indexes the table.
    if (s_l.op != kListOpNone) {
        static const int32_t kRigPanel[] = {0, 2, 3, 4}, kProgramPanel[] = {0, 1, 2, 3};
        const int32_t op = std::min<int32_t>(s_l.op, 3);
        set_var_cursor_pos(s_l.kind == kListKindProgram ? kProgramPanel[op] : kRigPanel[op]);
        ClearModes();
        s_src = s_dst = -1;
        SetOp(kListOpNone, "Rig List");
    }
    LoadPair(leftId, rightId, rightName);
}

// Leaves at once when nothing would be lost. Otherwise the destination is kept in the shared
// state, because ExitButton runs later and receives nothing about it.
void Ui_ListExitConfirm(uint16_t leftId, uint16_t rightId, const char* rightName)
{
    if (!LostWork()) {
        Ui_ShowScreenPair(leftId, rightId, rightName);
        return;
    }
    s_l.exitLeftScreen = leftId;
    s_l.exitRightScreen = rightId;
    s_l.exitScreenName = rightName;
    const char* title = "Rename Not Executed";
    const char* text = "Exit without renaming?";
    if (s_l.op == kListOpCopy) {
        title = "Copy Not Executed";
        text = "Exit without copying?";
    } else if (s_l.op == kListOpMove) {
        title = "Move Not Executed";
        text = "Exit without moving?";
    }
    const PopupButton buttons[2] = {{"Cancel", CancelButton, 0}, {"Exit", ExitButton, 0}};
    Ui_ShowPopup(0, 1, title, text, buttons, 2, 1);
}

void Ui_ListMarkRow(void) { MarkFrom(OnProgramList() ? kProgramRowFirst : kRigRowFirst); }



void Ui_ListRefresh(void)
{
    lv_obj_t* o = Obj("list_rig_edit");
    if (o)
        lv_obj_scroll_to_y(o, 0, LV_ANIM_OFF);
}

// Moves the update into LVGL's own processing: lv_async_call queues it for a later timer run. The
// mutex covers the mode check and the queueing, so neither overlaps other work on the GUI. The
// code travels inside the pointer value, so nothing has to be allocated or freed.
void Ui_ListUpdateAsync(uint32_t what)
{
    OS_SemTake(GuiMutex, uint32_t(-1));
    const int32_t mode = get_var_ui_mode();
    if (mode == 11 || mode == 12)
        lv_async_call(OnUpdateAsync, reinterpret_cast<void*>(static_cast<uintptr_t>(what)));
    OS_SemGive(GuiMutex);
}

void Ui_ListOnUpdate(uint32_t what)
{
    // The mode is read again, since the user may have changed screens between queueing and this
    // call.
    const int32_t mode = get_var_ui_mode();
    if (mode == 11) {
        if (what == 1)
            return;
        // The state shown is out of date, so a waiting delete question is closed and a running
        // operation is abandoned without the exit question.
        if (s_l.deletePending) {
            s_l.deletePending = 0;
            Ui_ClosePopup(1);
        }
        if (s_l.op != kListOpNone) {
            Ui_ClosePopup(1);
            Ui_ShowScreenPair(20, 21, "Rig_List_R");
        }
    } else if (mode == 12) {
        // Codes other than 2 keep the program list open and end just a running operation. Code 2
        // leaves the list for the screen it was opened from.
        if (what != 2) {
            if (s_l.op != kListOpNone) {
                Ui_ClosePopup(1);
                Ui_ShowScreenPair(23, 24, "Program_List_R");
            }
            return;
        }
        if (s_l.op != kListOpNone)
            Ui_ClosePopup(1);
        if (s_l.openedFromHome)
            Ui_ShowScreenPair(1, 2, "Home_R");
        else
            Ui_ShowScreenPair(20, 21, "Rig_List_R");
    }
}

// Does the scroll that action_rig_list_enter could not do while the rig count was still 0. The
// flag is cleared first, so it happens once per entry.
void Ui_RigListPlaceDeferred(void)
{
    if (!s_l.placeDeferred)
        return;
    s_l.placeDeferred = 0;
    const VirtualList v = Ui_RigVList();
    UiVList_ScrollTo(&v, get_var_rig_number());
    MarkRig();
}

void Ui_RigListNamesDone(void)
{
    if (get_var_ui_mode() == 11) {
        const int32_t count = UiList_RigCount();
        const int32_t pos = get_var_cursor_pos();
        // Pulls a cursor beyond the last rig back onto it: with 10 rigs, anything from 17 up
        // becomes 16, which is row 9. An empty list sends it to the close button. Keyboard and
        // move-screen positions, from 220 up, are left alone.
        if (pos >= kRigRowFirst + count && pos < 220)
            set_var_cursor_pos(count > 0 ? kRigRowFirst - 1 + count : 0);
        MarkRig();
    }
    Ui_RigListPlaceDeferred();
}

void action_rig_list_enter(void)
{
    lv_obj_t* screen = Ui_Object(kRig_List_L);
    Ui_RestartLabelScroll(screen);
    lv_obj_t* list = UiList_RigListObject();
    // Hooks a given list object once; after the object is replaced or Ui_ListReset has run, the
    // callbacks are added again.
    if (list && list != s_hookedList) {
        lv_obj_add_event_cb(list, OnListScroll, LV_EVENT_SCROLL_BEGIN, nullptr);
        lv_obj_add_event_cb(list, OnListScroll, LV_EVENT_SCROLL_END, nullptr);
        s_hookedList = list;
    }
    ClearModes();
    s_src = s_dst = -1;
    SetOp(kListOpNone, "Rig List");
    // A return position is used for one entry and then cleared. Closing the program list with the
    // encoder sets it to 1, which puts the cursor back on the program panel instead of on the
    // current rig's row.
    set_var_cursor_pos(s_rigListReturnRow >= 0 ? s_rigListReturnRow : kRigRowFirst + CurrentRigRow());
    s_rigListReturnRow = -1;
    const VirtualList v = Ui_RigVList();
    // The mode still tells where the user came from. Coming from the program list, the scroll
    // position is kept as far as the rig is visible; otherwise the list is scrolled to the rig, or
    // that is deferred until the names arrive.
    if (get_var_ui_mode() == 12)
        UiVList_EnsureVisible(&v, get_var_rig_number());
    else if (UiList_RigCount() > 0)
        UiVList_ScrollTo(&v, get_var_rig_number());
    else
        s_l.placeDeferred = 1;
    Ui_TickScreen(kRig_List_L);
    s_markedRow = -1;
    MarkFrom(kRigRowFirst);
    IpcReq_PatchNameRead(static_cast<uint32_t>(std::max<int32_t>(get_var_rig_number(), 0)));
}

void action_program_list_enter(void)
{
    Ui_RestartLabelScroll(Ui_Object(kProgram_List_L));
    // Read on entry, while the mode still belongs to the previous screen. The close actions and
    // Ui_ListOnUpdate use the flag later to choose between Home and the rig list.
    s_l.openedFromHome = get_var_ui_mode() == 0;
    if (s_l.openedFromHome) {
        // back on Home the cursor returns to the footswitch's program box
        const int32_t k = get_var_assign_footswitch();
        Ui_SetPendingView(2, k >= 0 && k <= 3 ? k : get_var_program_number());
        Ui_KeepPendingView();
    }
    set_var_program_move_mode(false);
    set_var_program_copy_mode(false);
    s_src = s_dst = -1;
    SetOp(kListOpNone, "Rig List");
    set_var_cursor_pos(kProgramRowFirst + ShownProgramRow());
    s_markedRow = -1;
    MarkFrom(kProgramRowFirst);
    IpcReq_PatchListGet(static_cast<uint32_t>(std::max<int32_t>(get_var_rig_number(), 0)));
}

void action_rig_list_encoder(void) { Turn(RigStep); }
void action_program_list_encoder(void) { Turn(ProgramStep); }
void action_list_encoder(void) { Turn(MoveScreenStep); }

void action_rig_list_press(void)
{
    if (ShowCursorFirst(kRigRowFirst))
        return;
    // Stamped before any Click, because the handlers it triggers ask FromEncoder whether to leave
    // the cursor alone.
    Ui_StampPress();
    const int32_t pos = get_var_cursor_pos();
    if (Kbd_IsCursorOnKeyboard(pos)) {
        Kbd_Press(4);
        return;
    }
    static const char* const kPanels[] = {"panel_program", "panel_move_1", "panel_copy_1", "panel_rename_1",
                                          "panel_delete_1"};
    if (pos == 0) {
        Click(Obj("close_dummy_7"));
    } else if (pos == 4) {
        // Set before the click so that the rename handler's MarkFrom already sees a keyboard
        // position and marks no row.
        set_var_cursor_pos(kKbdField);
        Click(Obj(kPanels[3]));
    } else if (pos >= 1 && pos <= 5) {
        Click(Obj(kPanels[pos - 1]));
    } else if (pos == 6) {
        set_var_cursor_pos(kRigRowFirst + CurrentRigRow());
        EnsureRig(CurrentRigRow());
    } else if (pos >= kRigRowFirst && pos < 220) {
        const int32_t n = pos - kRigRowFirst;
        MarkFrom(kRigRowFirst);
        // While picking, a press stores the row as target through its click handler, then jumps to
        // Execute. The jump comes after the click because the handler marks the row from the
        // cursor. EnsureRig comes before it so that the row has an object to click.
        if (UiList_RigPicking()) {
            if (n < UiList_RigCount()) {
                EnsureRig(n);
                Click(RigRowObject(n));
                set_var_cursor_pos(kMoveExecute);
            }
        } else if (n == get_var_rig_number()) {
            // Pressing the rig already in use moves to the panels: the first one, or position 2 in
            // stomp mode, where position 1 is skipped.
            set_var_cursor_pos(Stomp() ? 2 : 1);
        } else {
            Click(RigRowObject(n));
        }
    }
}

void action_program_list_press(void)
{
    if (ShowCursorFirst(kProgramRowFirst))
        return;
    Ui_StampPress();
    const int32_t pos = get_var_cursor_pos();
    if (Kbd_IsCursorOnKeyboard(pos)) {
        Kbd_Press(3);
        return;
    }
    if (pos == 0) {
        if (!s_l.openedFromHome)
            s_rigListReturnRow = 1;
        Click(Obj("close_dummy_12"));
    } else if (pos == 1) {
        Click(Obj("panel_move"));
    } else if (pos == 2) {
        Click(Obj("panel_copy"));
    } else if (pos == 3) {
        set_var_cursor_pos(kKbdField);
        Click(Obj("panel_rename"));
    } else if (pos == 4) {
        set_var_cursor_pos(kProgramRowFirst + ShownProgramRow());
    } else if (pos >= kProgramRowFirst && pos < kProgramRowFirst + 4) {
        const int32_t n = pos - kProgramRowFirst;
        MarkFrom(kProgramRowFirst);
        if (UiList_ProgramPicking()) {
            Click(Numbered("scene_row_%d__scene_item", n + 1));
            set_var_cursor_pos(kMoveExecute);
        } else if (n == get_var_program_number()) {
            set_var_cursor_pos(1);
        } else {
            Click(Numbered("scene_row_%d__scene_item", n + 1));
        }
    }
}

void action_list_press(void)
{
    const int32_t pos = get_var_cursor_pos();
    // Positions outside the three buttons go to the list's own press action. That happens before
    // ShowCursorFirst, since the list action makes the same check itself.
    if (pos < kMoveBack || pos > kMoveExecute) {
        if (s_l.kind == kListKindProgram)
            action_program_list_press();
        else
            action_rig_list_press();
        return;
    }
    // The 0 matches neither list's first row, so no row is scrolled into view for the buttons.
    if (ShowCursorFirst(0))
        return;
    Ui_StampPress();
    const bool copy = KindCopying();
    if (pos == kMoveExecute) {
        Click(Obj(copy ? "button_copy_execute" : "button_move_execute"));
    } else if (pos == kMoveCancel) {
        // The remaining position is Back: the cursor returns to the chosen target so that another
        // row can be picked.
        Click(Obj(copy ? "button_copy_cancel" : "button_move_cancel"));
    } else if (s_l.kind == kListKindRig) {
        const int32_t row = s_dst >= 0 ? s_dst : get_var_rig_number();
        set_var_cursor_pos(kRigRowFirst + row);
        EnsureRig(row);
    } else {
        set_var_cursor_pos(kProgramRowFirst + (s_dst >= 0 && s_dst < 4 ? s_dst : 0));
    }
}

void action_rig_list_select(void)
{
    const int32_t n = get_var_rig_list_row();
    // Runs before the range check and before the operation is tested, so a row click during a
    // rename first closes the keyboard.
    AbandonRename("Rig_List_Keyboard_R", 4, 20, 21, "Rig_List_R");
    if (n < 0 || n >= kRigs)
        return;
    TouchCursor(kRigRowFirst + n);
    MarkFrom(kRigRowFirst);
    if (!UiList_RigPicking()) {
        // Clicking the rig already in use goes to Home, while another row requests that rig. The
        // rig number is not changed here, unlike the program number in action_program_list_select.
        if (n == get_var_rig_number() && s_l.op == kListOpNone)
            Ui_ListExitConfirm(1, 2, "Home_R");
        else
            IpcReq_PatchSelectReq(static_cast<uint32_t>(n));
        return;
    }
    s_dst = n;
    Ui_ListFormatEntry(n, s_l.dstNumText, s_l.dstName);
}

void action_program_list_select(void)
{
    const int32_t n = get_var_program_list_row();
    AbandonRename("Program_List_Keyboard_R", 3, 23, 24, "Program_List_R");
    if (n < 0 || n > 3)
        return;
    if (!UiList_ProgramPicking()) {
        if (n == get_var_program_number() && s_l.op == kListOpNone) {
            TouchCursor(kProgramRowFirst + n);
            MarkFrom(kProgramRowFirst);
            Ui_ListExitConfirm(1, 2, "Home_R");
            return;
        }
        // The program number changes at once, so the marking, scene change and requests below work
        // with the new program.
        set_var_program_number(n);
        TouchCursor(kProgramRowFirst + n);
        MarkFrom(kProgramRowFirst);
        IpcReq_SceneSelect(static_cast<uint32_t>(n));
        // The scene is selected before its parameters, units and on/off assignments are requested.
        // The rig number is raised to at least 0, because -1 cast to unsigned would be 4294967295.
        set_var_int_242(-1);
        RigSet_NotifyStateChange();
        Ui_ApplySceneChange(n);
        IpcReq_SceneParamGet(static_cast<uint32_t>(get_var_edit_slot()), static_cast<uint32_t>(n));
        IpcReq_PatchUnitListGet(static_cast<uint32_t>(std::max<int32_t>(get_var_rig_number(), 0)));
        IpcReq_OnOffAssignGet(static_cast<uint32_t>(n));
        return;
    }
    TouchCursor(kProgramRowFirst + n);
    MarkFrom(kProgramRowFirst);
    s_dst = n;
    Ui_ListFormatEntry(n, s_l.dstNumText, s_l.dstName);
}

void action_rig_move_start(void) { StartRigOp(kListOpMove); }
void action_rig_copy_start(void) { StartRigOp(kListOpCopy); }
void action_program_move_start(void) { StartProgramOp(kListOpMove); }
void action_program_copy_start(void) { StartProgramOp(kListOpCopy); }

void action_rig_rename_start(void)
{
    TouchCursor(kKbdField);
    MarkFrom(kRigRowFirst);
    set_var_rig_move_mode(false);
    set_var_rig_copy_mode(false);
    s_l.kind = kListKindRig;
    SetOp(kListOpRename, "Rig Rename");
    // This text is the baseline for Kbd_TextChanged, which decides both the exit question and
    // whether applying sends a new name.
    Kbd_SetInitialText(get_var_rig_name());
}

void action_program_rename_start(void)
{
    TouchCursor(kKbdField);
    MarkFrom(kProgramRowFirst);
    set_var_program_move_mode(false);
    set_var_program_copy_mode(false);
    s_l.kind = kListKindProgram;
    SetOp(kListOpRename, "Program Rename");
    const int32_t p = get_var_program_number();
    // A program number outside 0 to 3 has no name to look up, so the baseline is empty.
    Kbd_SetInitialText(p >= 0 && p <= 3 ? UiList_ProgramName(p) : "");
}

namespace {
// The new name (33 bytes, zero-padded); false when the field is empty.
bool NewName(char name[33])
{
    std::memset(name, 0, 33);
    const char* t = Kbd_Text();
    if (!t || !*t)
        return false;
    // Copies at most 32 bytes and leaves room for the terminator. The memset above makes the
    // unused rest zero, so the full 33 bytes are defined.
    std::snprintf(name, 33, "%.32s", t);
    return true;
}
}  // namespace

void action_rig_rename_apply(void)
{
    char name[33];
    // An empty name returns before SetOp, so the rename stays active and the user can go on
    // typing.
    if (!NewName(name))
        return;
    // an untouched field (a name cut to the field's length included) renames nothing
    if (Kbd_TextChanged())
        IpcReq_PatchNameSet(name);
    IpcReq_PatchNameRead(0);
    IpcReq_PatchNameGet(static_cast<uint32_t>(std::max<int32_t>(get_var_rig_number(), 0)));
    SetOp(kListOpNone, "Rig List");
}

void action_program_rename_apply(void)
{
    char name[33];
    if (!NewName(name))
        return;
    if (Kbd_TextChanged())
        IpcReq_ProgramNameSet(static_cast<uint32_t>(get_var_program_number()), name);
    IpcReq_PatchListGet(static_cast<uint32_t>(std::max<int32_t>(get_var_rig_number(), 0)));
    SetOp(kListOpNone, "Rig List");
}

void action_rig_delete_confirm(void)
{
    TouchCursor(5);
    MarkFrom(kRigRowFirst);
    set_var_rig_move_mode(false);
    set_var_rig_copy_mode(false);
    char text[41];
    // Rigs are shown counting from 1, so rig 0 reads "001: " and its name. The buffer holds 40
    // characters; after that five-character prefix, a name longer than 35 is cut.
    std::snprintf(text, sizeof text, "%03ld: %s", static_cast<long>(get_var_rig_number()) + 1, get_var_rig_name());
    const PopupButton buttons[2] = {{"Cancel", DeleteCancel, 0}, {"Execute", DeleteExecute, 0}};
    Ui_ShowPopup(0, 1, "Delete Rig", text, buttons, 2, 1);
    s_l.deletePending = 1;
}

void action_list_execute(void)
{
    if (!KindPicking())
        return;
    // Read now, because Ui_ShowScreenPair clears the copy modes while the popup title at the end
    // still needs the answer.
    const bool copy = KindCopying();
    const bool program = s_l.kind == kListKindProgram;
    const int32_t src = s_src, dst = s_dst;
    if (src >= 0 && dst >= 0 && src != dst) {
        if (program) {
            if (copy)
                IpcReq_ProgramCopy(static_cast<uint32_t>(src), static_cast<uint32_t>(dst));
            else
                IpcReq_ProgramMove(static_cast<uint32_t>(src), static_cast<uint32_t>(dst));
            // The names are reordered locally too, on copies that are written back together.
            // Moving 0 to 2 turns A B C D into B C A D; moving 3 to 1 gives A D B C. Each loop
            // runs away from the source, so a name is read before it is overwritten.
            if (src < 4 && dst < 4) {
                char names[4][33];
                for (int32_t i = 0; i < 4; ++i)
                    UiList_Copy32(names[i], UiList_ProgramName(i));
                char moved[33];
                UiList_Copy32(moved, names[src]);
                if (copy) {
                    UiList_Copy32(names[dst], moved);
                } else if (src < dst) {
                    for (int32_t i = src; i < dst; ++i)
                        UiList_Copy32(names[i], names[i + 1]);
                    UiList_Copy32(names[dst], moved);
                } else {
                    for (int32_t i = src; i > dst; --i)
                        UiList_Copy32(names[i], names[i - 1]);
                    UiList_Copy32(names[dst], moved);
                }
                for (int32_t i = 0; i < 4; ++i)
                    SetProgramName(i, names[i]);
            }
            IpcReq_SceneSelect(static_cast<uint32_t>(dst));
            const uint32_t rig = static_cast<uint32_t>(std::max<int32_t>(get_var_rig_number(), 0));
            const uint32_t scene = static_cast<uint32_t>(dst);
            IpcReq_PatchListGet(rig);
            IpcReq_PatchUnitListGet(rig);
            IpcReq_OnOffAssignGet(scene);
            IpcReq_SceneParamGet(static_cast<uint32_t>(get_var_edit_slot()), scene);
            IpcReq_CurrentSceneGet();
        } else {
            if (copy) {
                IpcReq_PatchStoreReq(static_cast<uint32_t>(src), static_cast<uint32_t>(dst));
                // The cache holds kRigs names, so numbers beyond it skip the local update while
                // the request is still sent.
                if (src < kRigs && dst < kRigs)
                    std::memcpy(s_l.rigNameCache[dst], s_l.rigNameCache[src], 33);
            } else {
                IpcReq_PatchMove(static_cast<uint32_t>(src), static_cast<uint32_t>(dst));
                if (src < kRigs && dst < kRigs) {
                    // The moved name is saved first, because the shift overwrites its slot. Moving
                    // 2 to 5 shifts entries 3 to 5 down by one, 3 * 33 = 99 bytes, and the name
                    // then goes into slot 5. The ranges overlap, which memmove allows and memcpy
                    // does not.
                    char moved[33];
                    std::memcpy(moved, s_l.rigNameCache[src], 33);
                    if (src < dst)
                        std::memmove(s_l.rigNameCache[src], s_l.rigNameCache[src + 1], size_t(dst - src) * 33);
                    else
                        std::memmove(s_l.rigNameCache[dst + 1], s_l.rigNameCache[dst], size_t(src - dst) * 33);
                    std::memcpy(s_l.rigNameCache[dst], moved, 33);
                }
            }
            // The selection follows the moved or copied rig to its target, so the list shown next
            // is placed on it.
            set_var_rig_number(dst);
            const uint32_t rig = static_cast<uint32_t>(dst);
            IpcReq_PatchNameRead(0);
            IpcReq_PatchListGet(rig);
            IpcReq_PatchNameGet(rig);
            IpcReq_PatchUnitListGet(rig);
            IpcReq_CurrentSceneGet();
        }
    }
    // This also resets source, target, modes and operation, so it has to come after the last use
    // of them.
    if (program)
        Ui_ShowScreenPair(23, 24, "Program_List_R");
    else
        Ui_ShowScreenPair(20, 21, "Rig_List_R");
    const char* title = program ? (copy ? "Copy Program" : "Move Program") : (copy ? "Copy Rig" : "Move Rig");
    Ui_ShowPopup(0, 1, title, "Complete!", nullptr, 0, 1);
}

// Goes back to the list of the current kind without asking, even when a target has been picked.
void action_123(void)
{
    if (s_l.kind == kListKindProgram)
        Ui_ShowScreenPair(23, 24, "Program_List_R");
    else
        Ui_ShowScreenPair(20, 21, "Rig_List_R");
}

// With an operation running, closing leads back to the plain rig list, after a question if work
// would be lost; only from the plain list does it lead to Home.
void action_list_close_home(void)
{
    if (s_l.op != kListOpNone)
        Ui_ListExitConfirm(20, 21, "Rig_List_R");
    else
        Ui_ListExitConfirm(1, 2, "Home_R");
}

void action_list_close_program(void) { Ui_ListExitConfirm(23, 24, "Program_List_R"); }

void action_list_close_rig(void)
{
    // A running operation returns to the program list first. Without one, the screen goes back to
    // where the program list was opened from.
    if (s_l.op != kListOpNone)
        Ui_ListExitConfirm(23, 24, "Program_List_R");
    else if (s_l.openedFromHome)
        Ui_ListExitConfirm(1, 2, "Home_R");
    else
        Ui_ListExitConfirm(20, 21, "Rig_List_R");
}

UiListView Ui_ListState(void)
{
    return {s_l.deletePending, s_l.op, s_l.kind, s_l.openedFromHome, s_l.placeDeferred, s_markedRow, s_src, s_dst,
            s_rigListReturnRow};
}

void Ui_ListReset(void)
{
    s_l = ListState{};
    s_markedRow = s_src = s_dst = s_rigListReturnRow = -1;
    // Must be forgotten with the screens: a new list created at the same address would otherwise
    // be taken for the hooked one and get no scroll callbacks.
    s_hookedList = nullptr;
}

void Ui_RegisterListActions(void)
{
    UiList_UseScreenSet(Ui_ScreenSet());
    // The index is the action number by which the flow calls a function, so an entry can be
    // changed only together with the flow. The screen set is chosen first, before any of these
    // actions looks up objects by name.
    FlowAction* t = Ui_ActionTable();
    t[21] = action_wifi_kbd_open;
    t[53] = action_rig_list_enter;
    t[54] = action_rig_list_select;
    t[55] = action_program_list_select;
    t[56] = action_program_move_start;
    t[57] = action_program_copy_start;
    t[58] = action_program_rename_start;
    t[59] = action_program_rename_apply;
    t[60] = action_rig_move_start;
    t[61] = action_rig_copy_start;
    t[62] = action_rig_delete_confirm;
    t[63] = action_rig_rename_start;
    t[64] = action_rig_kbd_open_left;
    t[65] = action_rig_kbd_open_right;
    t[66] = action_rig_rename_apply;
    t[67] = action_rig_list_encoder;
    t[68] = action_rig_list_press;
    t[69] = action_program_list_encoder;
    t[70] = action_program_list_press;
    t[82] = action_program_list_enter;
    t[120] = action_bt_name_kbd_open;
    t[122] = action_list_execute;
    t[123] = action_123;
    t[124] = action_list_encoder;
    t[125] = action_list_press;
    t[126] = action_list_close_home;
    t[127] = action_list_close_program;
    t[128] = action_list_close_rig;
}
