/*
 * Runs the rig menu, ui_mode 6, with its tabs for volume, tempo, foot switches, pedal, external
 * switch and mode, and the tempo, volume drag and save actions. A changed value is sent as a
 * request, and rows and variables follow when the answer reaches the matching RigMenu_On function.
 * s_row holds the range and value of each row, and slider and encoder changes are clamped against
 * it. Cursor codes 0 to 9 are the tabs and panels, 10 and up the rows followed by the way back to
 * the tabs, and 20 the tap control.
 */
#include "panelfw/ui/menus/rig_menu.h"

#include <cstdio>
#include <cstring>

#include "native_vars.h"
#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/gui/ui_steps.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/edit/menu_rows.h"
#include "panelfw/ui/edit/menu_slider.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/home/overlays.h"
#include "panelfw/ui/menu_rows/menu_cursor.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/ui_calls.h"

namespace {

struct RigMenuState {
    // A flag is set when a value is asked for or sent and cleared by its answer; an answer with no
    // flag set is drawn only while its tab is open.
    uint8_t pedalAssignPending = 0, pedalRangePending = 0, extSwitchPending = 0, rigModePending = 0;
    uint8_t switchPending[4] = {};
    int32_t bpmUpRepeat = 0, bpmDownRepeat = 0;
    int32_t dragStartX = 0, dragStartVolume = 0, dragLastStep = 0;
    // touchSelected marks an edit begun by touch, so that RigMenu_FixCursor keeps the cursor
    // hidden when it ends that edit; freshLoad marks the first entry after a screen load.
    uint8_t touchSelected = 0, freshLoad = 0;
    uint8_t hooked = 0;
};
RigMenuState s;
// Last known program volumes, updated on every tab so that the volume rows can be drawn before new
// answers arrive; 100 until the first one.
int32_t s_programVolume[4] = {100, 100, 100, 100};
// What the rows show (the sliders' operations read it).
struct RowShown {
    int32_t min, max, value;
};
RowShown s_row[5];
int32_t s_pedalAssign = 0;
bool s_dragXSet = false;
int32_t s_dragX = 0;

const char* const kSwitchTexts[] = {"Program", "Tap Tempo", "All Bypass", "Looper", "Rhythm"};
const char* const kPedalTexts[] = {"No Assign", "Auto Assign", "Input Volume", "Output Volume"};
const char* const kExtTexts[] = {"No Assign", "Tap Tempo", "All Bypass", "Tuner"};
const char* const kModeTexts[] = {"Program", "Stomp"};

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
bool Stomp() { return get_var_stomp_mode() != 0; }
int32_t Tab() { return get_var_rig_menu_tab(); }
// In stomp mode the rig volume is the only volume row; otherwise it comes fifth, below the four
// programs.
int32_t RigVolumeRow() { return Stomp() ? 0 : 4; }

void Row(int32_t row, const char* label, int32_t min, int32_t max, int32_t value, const char* text)
{
    if (row < 0 || row > 4)
        return;
    // Recorded along with the drawing, since later steps and drags read range and value from here.
    s_row[row] = {min, max, value};
    RigRow_Set(row, label, min, max, value, text);
}
void RowNumber(int32_t row, const char* label, int32_t min, int32_t max, int32_t value)
{
    char t[12];
    std::snprintf(t, sizeof t, "%d", static_cast<int>(value));
    Row(row, label, min, max, value, t);
}
void RowValue(int32_t row, int32_t value, const char* text)
{
    if (row < 0 || row > 4)
        return;
    s_row[row].value = value;
    RigRow_SetValue(row, value, text);
}

const char* ProgramName(int32_t p)
{
    const char* n = p == 0 ? get_var_program_name_1()
                    : p == 1 ? get_var_program_name_2()
                    : p == 2 ? get_var_program_name_3()
                             : get_var_program_name_4();
    return n ? n : "";
}
void ProgramRow(int32_t p)
{
    char label[24];
    const char* n = ProgramName(p);
    // An empty name falls back to a letter: program 1 becomes Scene B. Longer names are cut to 23
    // bytes by the buffer.
    if (*n)
        std::snprintf(label, sizeof label, "%s", n);
    else
        std::snprintf(label, sizeof label, "Scene %c", static_cast<char>('A' + p));
    RowNumber(p, label, 0, 120, s_programVolume[p]);
}

void SetCount(int32_t n) { set_var_rig_menu_row_count(n); }

void TapCancel() { Ui_TapTempoCancel(1); }

void SendBpm(int32_t bpm)
{
    // Tap tempo is cancelled first, so setting a tempo directly ends the tapping. The shown tempo
    // is not touched here; RigMenu_OnBpm sets it.
    TapCancel();
    IpcReq_BpmSet(static_cast<uint32_t>(Clamp(bpm, 40, 250)));
}

// Repeats 0 to 9 step by 1, 10 to 24 by 2 and later ones by 5.
int32_t RepeatStep(int32_t n) { return n < 10 ? 1 : n < 25 ? 2 : 5; }

void SaveExecute(uint32_t)
{
    Ui_BusyOverlayBegin(-1, 1);
    IpcReq_PatchManualStore();
}

void MasterLevelText(const uint8_t* payload) { RigMenu_OnMasterVolume(reinterpret_cast<const char*>(payload)); }
void BpmCallback(uint32_t bpm)
{
    if (GuiMutex)
        Gui_Lock("RigMenu_OnBpm");
    RigMenu_OnBpm(bpm);
    if (GuiMutex)
        Gui_Unlock();
    // the Home tempo toasts take GuiMutex themselves
    Ui_RefreshBpmOverlays();
}

void AsyncRefresh(void*)
{
    // The old count is read first because RigMenu_Refresh overwrites it and RigMenu_FixCursor
    // needs both.
    const int32_t old = get_var_rig_menu_row_count();
    RigMenu_Refresh();
    RigMenu_FixCursor(old, get_var_rig_menu_row_count());
}

int32_t DragX()
{
    if (s_dragXSet)
        return s_dragX;
    lv_point_t p{0, 0};
    if (lv_indev_t* in = lv_indev_active())
        lv_indev_get_point(in, &p);
    return p.x;
}

void ScreenLoadStart(lv_event_t*)
{
    // With a row count of 0 touch edits are refused and RigMenu_OnBpm draws no row until
    // action_rig_menu_enter builds the rows; freshLoad tells that entry to leave the cursor on the
    // tabs.
    set_var_rig_menu_row_count(0);
    set_var_rig_menu_tab(0);
    set_var_menu_cursor_hidden(1);
    set_var_menu_value_edit(0);
    s.freshLoad = 1;
}
void ScreenUnloaded(lv_event_t*)
{
    set_var_rig_menu_tab(0);
    TapCancel();
}

// The encoder's cursor steps.
void CursorStep(int32_t steps)
{
    const int32_t cur = get_var_rig_menu_cursor();
    const int32_t count = get_var_rig_menu_row_count();
    const bool bpmTab = Tab() == kRigTabBpm;
    if (cur < 10) {
        set_var_rig_menu_cursor(Ui_StepIndex(cur, 10, steps, 7));
        return;
    }
    // The rows come first, then the way back, then on the tempo tab the tap control. With one
    // tempo row that makes 3 positions, for codes 10, 11 and 20.
    const int32_t positions = count + 1 + (bpmTab ? 1 : 0);
    int32_t at = cur == 20 ? count + 1 : cur - 10;
    // A code left over from a longer tab lands on the way back.
    if (at < 0 || at >= positions)
        at = count;
    const int32_t next = Ui_StepIndex(at, positions, steps, positions - 1);
    if (next < count) {
        set_var_rig_menu_cursor(10 + next);
        set_var_rig_menu_row(next);
    } else {
        set_var_rig_menu_cursor(bpmTab && next == count + 1 ? 20 : 10 + count);
        set_var_rig_menu_row(-1);
    }
}

}  // namespace

// --- values -----------------------------------------------------------------
uint32_t RigMenu_SetValue(int32_t tab, int32_t row, int32_t value)
{
    // Sends the request that fits the tab and answers 1, or 0 when the row has no setting there.
    // It neither clamps to the row's range nor redraws: the callers here clamp beforehand, and the
    // answer updates the row.
    switch (tab) {
    case kRigTabVolume:
        if (row == RigVolumeRow()) {
            IpcReq_RigVolumeSet(static_cast<uint32_t>(value));
            return 1;
        }
        if (!Stomp() && row >= 0 && row < 4) {
            IpcReq_SceneVolumeSet(static_cast<uint32_t>(row), static_cast<uint32_t>(value));
            return 1;
        }
        return 0;
    case kRigTabBpm:
        if (row != 0)
            return 0;
        SendBpm(value);
        return 1;
    case kRigTabFootSwitch:
        if (row < 0 || row > 3)
            return 0;
        // After a change all four switches are asked for again, so the rows are redrawn from the
        // answers rather than from the value sent.
        IpcReq_SceneSlotModeSet(static_cast<uint32_t>(row), static_cast<uint32_t>(value) & 255);
        for (int32_t k = 0; k < 4; ++k)
            s.switchPending[k] = 1;
        for (uint32_t k = 0; k < 4; ++k)
            IpcReq_SceneSlotModeGet(k);
        return 1;
    case kRigTabPedal:
        if (row == 0) {
            s.pedalAssignPending = 1;
            IpcReq_PedalAssignSet(static_cast<uint32_t>(value));
            return 1;
        }
        // Only Input Volume and Output Volume have a range. One request carries both ends, so the
        // other one is taken from its row: setting Min to 20 with Max 100 shown sends 20 and 100.
        if ((row == 1 || row == 2) && (s_pedalAssign == 2 || s_pedalAssign == 3)) {
            s.pedalRangePending = 1;
            const int32_t mn = row == 1 ? value : s_row[1].value;
            const int32_t mx = row == 2 ? value : s_row[2].value;
            IpcReq_PedalVolRangeSet(static_cast<uint32_t>(mn), static_cast<uint32_t>(mx));
            return 1;
        }
        return 0;
    case kRigTabExtSwitch:
        if (row != 0)
            return 0;
        s.extSwitchPending = 1;
        IpcReq_RoutingAssignSet(static_cast<uint32_t>(value));
        return 1;
    case kRigTabMode:
        if (row != 0)
            return 0;
        s.rigModePending = 1;
        IpcReq_StompModeSet(static_cast<uint32_t>(value));
        return 1;
    default: return 0;
    }
}

void RigMenu_SetValueFromUi(int32_t row, int32_t value)
{
    // Rows beyond the current tab's count may still hold figures from another tab, so they are
    // refused.
    if (row < 0 || row > 4 || row >= get_var_rig_menu_row_count())
        return;
    value = Clamp(value, s_row[row].min, s_row[row].max);
    // Comparing after the clamp keeps a drag past the limit from sending the same value again.
    if (value == s_row[row].value)
        return;
    RigMenu_SetValue(Tab(), row, value);
}

void RigMenu_StepValue(int32_t row, int32_t start, int32_t delta) { RigMenu_SetValueFromUi(row, start + delta); }

bool RigMenu_DefaultValue(int32_t row, int32_t* value)
{
    int32_t v;
    // Only levels, tempo and the pedal range have a default; the selection tabs answer false and
    // leave value untouched.
    switch (Tab()) {
    case kRigTabVolume: v = 100; break;
    case kRigTabBpm: v = 120; break;
    case kRigTabPedal:
        if (!(s_pedalAssign == 2 || s_pedalAssign == 3) || (row != 1 && row != 2))
            return false;
        v = row == 1 ? 0 : 100;
        break;
    default: return false;
    }
    if (value)
        *value = v;
    return true;
}

void RigMenu_RowRange(int32_t row, int32_t* min, int32_t* max)
{
    const RowShown r = row >= 0 && row < 5 ? s_row[row] : RowShown{0, 0, 0};
    if (min)
        *min = r.min;
    if (max)
        *max = r.max;
}
int32_t RigMenu_RowValue(int32_t row) { return row >= 0 && row < 5 ? s_row[row].value : 0; }

void RigMenu_Refresh(void)
{
    // Volume and tempo rows are drawn at once from known values and then asked for; the other tabs
    // only set the row count and draw when their answer comes.
    switch (Tab()) {
    case kRigTabVolume:
        SetCount(Stomp() ? 1 : 5);
        RowNumber(RigVolumeRow(), "Rig Volume", 0, 120, get_var_rig_volume());
        if (!Stomp())
            for (int32_t p = 0; p < 4; ++p)
                ProgramRow(p);
        IpcReq_RigVolumeGet();
        if (!Stomp())
            for (uint32_t p = 0; p < 4; ++p)
                IpcReq_SceneVolumeGet(p);
        break;
    case kRigTabBpm:
        SetCount(1);
        RowNumber(0, "BPM", 40, 250, get_var_bpm());
        IpcReq_BpmGet();
        break;
    case kRigTabFootSwitch:
        SetCount(4);
        for (int32_t k = 0; k < 4; ++k)
            s.switchPending[k] = 1;
        for (uint32_t k = 0; k < 4; ++k)
            IpcReq_SceneSlotModeGet(k);
        break;
    case kRigTabPedal:
        // The pedal tab starts with one row; RigMenu_OnPedalAssign raises this to three and asks
        // for the range if the assignment has one.
        SetCount(1);
        s.pedalAssignPending = 1;
        s.pedalRangePending = 0;
        IpcReq_PedalAssignGet();
        break;
    case kRigTabExtSwitch:
        SetCount(1);
        s.extSwitchPending = 1;
        IpcReq_RoutingAssignGet();
        break;
    case kRigTabMode:
        SetCount(1);
        s.rigModePending = 1;
        IpcReq_StompModeGet();
        break;
    default: break;
    }
    static const char* const kSliders[5] = {"rig_param1__slider", "rig_param2__slider", "rig_param3__slider",
                                            "rig_param4__slider", "rig_param5__slider"};
    for (int32_t r = 0; r < 5; ++r) {
        lv_obj_t* sl = Ui_ObjectNamed(kSliders[r]);
        // Rows not filled yet have min equal to max and are skipped, as a bar needs a real range.
        if (sl && s_row[r].min < s_row[r].max) {
            lv_bar_set_range(sl, s_row[r].min, s_row[r].max);
            lv_bar_set_value(sl, s_row[r].value, LV_ANIM_OFF);
        }
    }
}

void RigMenu_FixCursor(int32_t oldCount, int32_t newCount)
{
    const int32_t cur = get_var_rig_menu_cursor();
    // The tabs and the tap control keep their codes whatever the count, so only the rows and the
    // way back need fixing.
    if (oldCount == newCount || get_var_ui_mode() != 6 || cur < 10 || cur == 20)
        return;
    // The way back moves with the count: from 3 rows to 1, code 13 becomes 11. Code 10 still has
    // its row and stays, while code 12 has lost it, which ends its edit and moves the cursor to
    // 10.
    if (cur == 10 + oldCount) {
        set_var_rig_menu_cursor(10 + newCount);
        return;
    }
    if (cur - 10 < newCount)
        return;
    if (get_var_menu_value_edit()) {
        set_var_menu_value_edit(0);
        // An edit begun by touch leaves the cursor hidden; one begun with the encoder shows it
        // again.
        set_var_menu_cursor_hidden(s.touchSelected);
    }
    set_var_rig_menu_cursor(10);
    set_var_rig_menu_row(0);
}

void RigMenu_SelectRow(int32_t row)
{
    if (row < 0 || row >= 5 || row >= get_var_rig_menu_row_count())
        return;
    set_var_rig_menu_cursor(10 + row);
    set_var_rig_menu_row(row);
    set_var_menu_value_edit(1);
    set_var_menu_cursor_hidden(1);
    s.touchSelected = 1;
}

// Home entered: no row of the menu stays in value editing.
void Ui_ResetRigMenuEdit(void)
{
    set_var_menu_value_edit(0);
    s.touchSelected = 0;
}

// --- replies ----------------------------------------------------------------
void RigMenu_OnRigVolume(uint32_t value)
{
    const int32_t v = Clamp(static_cast<int32_t>(value), 0, 120);
    char t[12];
    std::snprintf(t, sizeof t, "%d", static_cast<int>(v));
    // The variables are kept up to date on every tab; the row is redrawn only while the volume tab
    // is open.
    set_var_rig_volume(v);
    set_var_rig_volume_text(t);
    if (Tab() == kRigTabVolume)
        RowValue(RigVolumeRow(), v, t);
}

void RigMenu_OnProgramVolume(uint32_t program, uint32_t value)
{
    if (program > 3)
        return;
    const int32_t v = Clamp(static_cast<int32_t>(value), 0, 120);
    s_programVolume[program] = v;
    if (Tab() == kRigTabVolume && !Stomp()) {
        char t[12];
        std::snprintf(t, sizeof t, "%d", static_cast<int>(v));
        RowValue(static_cast<int32_t>(program), v, t);
    }
}

// Only while the rig menu is shown: entering it builds the rows anyway.
void RigMenu_OnProgramNames(void)
{
    if (get_var_ui_mode() == 6 && Tab() == kRigTabVolume && !Stomp())
        for (int32_t p = 0; p < 4; ++p)
            ProgramRow(p);
}

void RigMenu_OnSwitchFunction(uint32_t index, uint32_t function)
{
    if (index > 3)
        return;
    const bool pending = s.switchPending[index] != 0;
    s.switchPending[index] = 0;
    if (Tab() != kRigTabFootSwitch && !pending)
        return;
    char label[12];
    std::snprintf(label, sizeof label, "Switch %u", static_cast<unsigned>(index + 1));
    // Function 0 reads Stomp in stomp mode and Program otherwise; numbers beyond the text table
    // give an empty text.
    const char* text = function == 0 && Stomp() ? "Stomp" : function <= 4 ? kSwitchTexts[function] : "";
    Row(static_cast<int32_t>(index), label, 0, 3, static_cast<int32_t>(function), text);
}

void RigMenu_OnPedalAssign(uint32_t assign)
{
    const bool pending = s.pedalAssignPending != 0;
    s.pedalAssignPending = 0;
    // Stored before the return below, because RigMenu_SetValue and RigMenu_DefaultValue depend on
    // it even if nothing is drawn.
    s_pedalAssign = static_cast<int32_t>(assign);
    if (Tab() != kRigTabPedal && !pending)
        return;
    Row(0, "Assign", 0, 3, static_cast<int32_t>(assign), assign <= 3 ? kPedalTexts[assign] : "");
    // The old count must be taken before SetCount changes it. Assignments 2 and 3 need three rows,
    // so the figures for Min and Max are asked for next.
    const int32_t old = get_var_rig_menu_row_count();
    if (assign == 2 || assign == 3) {
        SetCount(3);
        RigMenu_FixCursor(old, 3);
        s.pedalRangePending = 1;
        IpcReq_PedalVolRangeGet();
    } else {
        SetCount(1);
        RigMenu_FixCursor(old, 1);
    }
}

void RigMenu_OnPedalRange(uint32_t kind, uint32_t min, uint32_t max)
{
    // Other kinds are ignored without clearing the pending flag.
    if (kind != 1)
        return;
    const bool pending = s.pedalRangePending != 0;
    s.pedalRangePending = 0;
    if (Tab() != kRigTabPedal && !pending)
        return;
    RowNumber(1, "Min", 0, 100, Clamp(static_cast<int32_t>(min), 0, 100));
    RowNumber(2, "Max", 0, 100, Clamp(static_cast<int32_t>(max), 0, 100));
}

void RigMenu_OnExtSwitch(uint32_t assign)
{
    const bool pending = s.extSwitchPending != 0;
    s.extSwitchPending = 0;
    if (Tab() != kRigTabExtSwitch && !pending)
        return;
    Row(0, "Assign", 0, 3, static_cast<int32_t>(assign), assign <= 3 ? kExtTexts[assign] : "");
}

void RigMenu_OnRigMode(uint32_t mode)
{
    const bool pending = s.rigModePending != 0;
    s.rigModePending = 0;
    if (Tab() != kRigTabMode && !pending)
        return;
    Row(0, "Mode", 0, 1, static_cast<int32_t>(mode), mode <= 1 ? kModeTexts[mode] : "");
    RigRow_SetChoices("Program", "Stomp");
}

void Ui_RefreshFootswitches(void)
{
    for (uint32_t p = 0; p < 4; ++p)
        IpcReq_SceneVolumeGet(p);
}

void Ui_MenuUpdateAsync(void)
{
    if (GuiMutex)
        Gui_Lock("Ui_MenuUpdateAsync");
    // lv_async_call puts the refresh off to LVGL's own timer run, so the calling task only queues
    // it. The lock covers reading the mode and queueing, as LVGL is not thread-safe.
    if (get_var_ui_mode() == 6)
        lv_async_call(AsyncRefresh, nullptr);
    if (GuiMutex)
        Gui_Unlock();
}

void RigMenu_OnBpm(uint32_t bpm)
{
    // Takes no lock itself; BpmCallback holds it around the call.
    const int32_t b = Clamp(static_cast<int32_t>(bpm), 40, 250);
    char t[8];
    std::snprintf(t, sizeof t, "%d", static_cast<int>(b));
    set_var_bpm(b);
    set_var_bpm_text(t);
    // A count of 1 means that the tempo row has been built; during a screen load it is 0.
    if (Tab() == kRigTabBpm && get_var_rig_menu_row_count() == 1)
        RowValue(0, b, t);
    Ui_ApplySceneChange(get_var_program_number());
}

void RigMenu_OnMasterVolume(const char* text)
{
    if (!text || !*text)
        return;
    if (GuiMutex)
        Gui_Lock("RigMenu_OnMasterVolume");
    Ui_ShowPopup(1, 0, "Master Volume", text, nullptr, 0, 1);
    if (GuiMutex)
        Gui_Unlock();
}

void RigMenu_RegisterCallbacks(void)
{
    Api_SetBpmCallback(BpmCallback);
    Api_SetMasterLevelCallback(MasterLevelText);
}

void Bpm_Step(int32_t delta)
{
    const int32_t b = Clamp(get_var_bpm() + delta, 40, 250);
    // At a limit nothing is sent: 250 plus 1 clamps to 250, which equals the present tempo.
    if (b != get_var_bpm())
        SendBpm(b);
}

// --- actions ----------------------------------------------------------------
void action_rig_menu_load(void)
{
    Ui_RestartLabelScroll("Rig_Menu_L");
    IpcReq_BpmGet();
    IpcReq_RigVolumeGet();
}

void action_rig_menu_enter(void)
{
    Ui_RestartLabelScroll("Rig_Menu_R");
    // The handlers are added once. If the object is not there yet, hooked stays 0 and the next
    // entry tries again.
    if (!s.hooked) {
        lv_obj_t* back = Ui_ObjectNamed("back_black_rig_menu_l_1");
        if (lv_obj_t* left = back ? lv_obj_get_screen(back) : nullptr) {
            lv_obj_add_event_cb(left, ScreenLoadStart, LV_EVENT_SCREEN_LOAD_START, nullptr);
            lv_obj_add_event_cb(left, ScreenUnloaded, LV_EVENT_SCREEN_UNLOADED, nullptr);
            s.hooked = 1;
        }
    }
    TapCancel();
    set_var_menu_value_edit(0);
    const int32_t tab = Tab();
    // Tab numbers equal their cursor codes 0 to 5; anything higher falls back to 0.
    set_var_rig_menu_cursor(tab >= 6 ? 0 : tab);
    set_var_rig_menu_row(-1);
    set_var_menu_cursor_hidden(Ui_IsRecentPress() ? 0 : 1);
    // Without a screen load before it, this entry counts as a tab change, so the cursor goes to
    // the first row, hidden.
    if (!s.freshLoad) {
        set_var_rig_menu_cursor(10);
        set_var_rig_menu_row(0);
        set_var_menu_cursor_hidden(1);
    }
    s.freshLoad = 0;
    static const char* const kRows[5] = {"rig_param1__panel_frame", "rig_param2__panel_frame",
                                         "rig_param3__panel_frame", "rig_param4__panel_frame",
                                         "rig_param5__panel_frame"};
    static const char* const kSliders[5] = {"rig_param1__slider", "rig_param2__slider", "rig_param3__slider",
                                            "rig_param4__slider", "rig_param5__slider"};
    for (int32_t r = 0; r < 5; ++r)
        MenuRow_Hook(Ui_ObjectNamed(kRows[r]), Ui_ObjectNamed(kSliders[r]), r, 6);
    RigMenu_Refresh();
}

namespace {
// A turn on the edited row's value.
void EditStep(int32_t sum)
{
    // The encoder has taken over the edit, so a later RigMenu_FixCursor shows the cursor.
    s.touchSelected = 0;
    const int32_t row = get_var_rig_menu_row();
    if (row < 0 || row > 4)
        return;
    const int32_t v = Clamp(s_row[row].value + sum, s_row[row].min, s_row[row].max);
    if (v != s_row[row].value)
        RigMenu_SetValue(Tab(), row, v);
}

// A push on what the cursor is on.
void Select(void)
{
    Ui_StampPress();
    const int32_t cur = get_var_rig_menu_cursor();
    const int32_t count = get_var_rig_menu_row_count();
    static const char* const kPanels[4] = {"panel_bg_looper", "close_dummy_4", "panel_rig_menu_1", "panel_system_1"};
    if (cur >= 0 && cur <= 5) {
        // action_rig_menu_enter hides the cursor, but a push must leave it in view on the first
        // row, so the cursor variables are set after that call.
        set_var_rig_menu_tab(cur);
        action_rig_menu_enter();
        set_var_menu_value_edit(0);
        set_var_rig_menu_cursor(10);
        set_var_rig_menu_row(0);
        set_var_menu_cursor_hidden(0);
    } else if (cur >= 6 && cur <= 9) {
        // Codes 6 to 9 stand for panels, 6 being the first entry of kPanels; the click sent runs
        // the same handlers as a touch on them.
        if (lv_obj_t* o = Ui_ObjectNamed(kPanels[cur - 6]))
            lv_obj_send_event(o, LV_EVENT_CLICKED, nullptr);
    } else if (cur == 20) {
        IpcReq_TapTempoTap();
        Ui_TapTempoHold(1);
    } else if (cur == 10 + count) {
        // From the way back the cursor returns to the code of the open tab.
        set_var_rig_menu_cursor(Tab());
        set_var_rig_menu_row(-1);
    } else if (cur >= 10 && cur < 10 + count) {
        MenuCursor_EditRow();
        s.touchSelected = 0;
    }
}

const MenuCursorOps kCursorOps = {EditStep, CursorStep, Select, nullptr};
}  // namespace

void action_rig_menu_encoder(void)
{
    const int32_t sum = get_var_encoder_accum() + get_var_encoder_delta();
    set_var_encoder_accum(0);
    set_var_encoder_delta(0);
    MenuCursor_Turn(kCursorOps, sum);
}

void action_rig_menu_press(void) { MenuCursor_Press(kCursorOps); }

// Unlike Bpm_Step, this sends a request even at the limit, which also cancels tap tempo.
void action_bpm_up(void) { SendBpm(get_var_bpm() + 1 > 250 ? 250 : get_var_bpm() + 1); }
void action_bpm_down(void) { SendBpm(get_var_bpm() - 1 < 40 ? 40 : get_var_bpm() - 1); }
void action_bpm_up_repeat(void)
{
    // The counter grows with each repeat and is zeroed on release, so the next hold starts slowly
    // again. SendBpm bounds the result.
    const int32_t n = s.bpmUpRepeat++;
    SendBpm(get_var_bpm() + RepeatStep(n));
}
void action_bpm_down_repeat(void)
{
    const int32_t n = s.bpmDownRepeat++;
    SendBpm(get_var_bpm() - RepeatStep(n));
}
void action_bpm_up_release(void) { s.bpmUpRepeat = 0; }
void action_bpm_down_release(void) { s.bpmDownRepeat = 0; }

void action_tap_tempo(void)
{
    // A touch on tap puts the cursor on the same control the encoder would reach, but hidden.
    set_var_rig_menu_cursor(20);
    set_var_rig_menu_row(-1);
    set_var_menu_value_edit(0);
    set_var_menu_cursor_hidden(1);
    IpcReq_TapTempoTap();
    Ui_TapTempoHold(1);
}

void action_volume_drag_start(void)
{
    s.dragStartX = DragX();
    s.dragStartVolume = get_var_rig_volume();
    s.dragLastStep = 0;
    set_var_volume_dragging(true);
}

void action_volume_drag(void)
{
    // 160 pixels cover the full range of 120, so 40 pixels to the right give 30, and a drag begun
    // at 50 asks for 80. The same step as before sends nothing, so tiny movements do not repeat
    // the request.
    const int32_t step = (DragX() - s.dragStartX) * 120 / 160;
    if (step == s.dragLastStep)
        return;
    s.dragLastStep = step;
    IpcReq_RigVolumeSet(static_cast<uint32_t>(Clamp(s.dragStartVolume + step, 0, 120)));
}

void action_volume_drag_end(void) { set_var_volume_dragging(false); }

void action_footswitch_press(void)
{
    const int32_t n = get_var_touched_footswitch();
    // Only a switch with function 0 acts here; its release counts in stomp mode alone.
    if (n < 0 || n >= 4 || Ui_FootswitchFunction(n) != 0)
        return;
    action_040();
}

void action_footswitch_release(void)
{
    const int32_t n = get_var_touched_footswitch();
    if (n >= 0 && n <= 3 && Ui_FootswitchFunction(n) == 0 && Stomp())
        action_041();
}

void action_save_prepare(void)
{
    Ui_PrepareSaveView();
    IpcReq_PatchInfoGet(1);
}

void action_save_confirm(void)
{
    set_var_cursor_visible(0);
    // Nothing is stored until Execute runs SaveExecute; Cancel has no callback.
    const PopupButton b[2] = {{"Cancel", nullptr, 0}, {"Execute", SaveExecute, 0}};
    Ui_ShowPopup(0, 1, "Save", "Are you sure?", b, 2, 1);
}

void action_cursor_clear(void)
{
    set_var_cursor_visible(0);
}

namespace {
lv_obj_t* RigSlider(int32_t row)
{
    static const char* const kSliders[5] = {"rig_param1__slider", "rig_param2__slider", "rig_param3__slider",
                                            "rig_param4__slider", "rig_param5__slider"};
    return row >= 0 && row < 5 ? Ui_ObjectNamed(kSliders[row]) : nullptr;
}
const MenuSliderOps kRigOps = {RigSlider,         RigMenu_RowRange,       RigMenu_RowValue,    RigMenu_SelectRow,
                               RigMenu_SetValueFromUi, RigMenu_StepValue, RigMenu_DefaultValue};
}  // namespace

void Ui_RegisterRigMenuActions(void)
{
    MenuSlider_SetOps(6, &kRigOps);
    FlowAction* t = Ui_ActionTable();
    // The numbers are places in the shared action table; moving one binds the action to another
    // number.
    t[29] = action_rig_menu_enter;
    t[30] = action_save_prepare;
    t[42] = action_footswitch_press;
    t[44] = action_bpm_up;
    t[45] = action_bpm_down;
    t[46] = action_rig_menu_load;
    t[47] = action_bpm_up_repeat;
    t[48] = action_bpm_up_release;
    t[49] = action_bpm_down_repeat;
    t[50] = action_bpm_down_release;
    t[51] = action_tap_tempo;
    t[72] = action_volume_drag_start;
    t[73] = action_volume_drag;
    t[74] = action_volume_drag_end;
    t[76] = action_save_confirm;
    t[81] = action_rig_menu_encoder;
    t[89] = action_rig_menu_press;
    t[131] = action_cursor_clear;
    t[136] = action_footswitch_release;
}

void RigMenu_SetDragXForTest(int32_t x)
{
    s_dragXSet = true;
    s_dragX = x;
}

void RigMenu_ResetForTest(void)
{
    s = RigMenuState{};
    for (int32_t& v : s_programVolume)
        v = 100;
    for (RowShown& r : s_row)
        r = {};
    s_pedalAssign = 0;
    s_dragXSet = false;
}

// The rig's answers.
void Ui_RigAnswer(uint32_t rig) { set_var_rig_number(static_cast<int32_t>(rig)); }
void Ui_RigNameAnswer(const char* name) { set_var_rig_name(name); }
int32_t Ui_RigStepAnswer(void) { return get_var_rig_number() + get_var_rig_step(); }

void Ui_ProgramNamesAnswer(const char* const names[4])
{
    set_var_program_name_1(names[0]);
    set_var_program_name_2(names[1]);
    set_var_program_name_3(names[2]);
    set_var_program_name_4(names[3]);
    // The names must be set first, because the rows are drawn from those variables.
    RigMenu_OnProgramNames();
}

void Ui_StompModeAnswer(uint32_t mode)
{
    set_var_stomp_mode(static_cast<int32_t>(mode));
    if (mode == 1)
        set_var_int_242(-1);
}

uint32_t Ui_StompModeShown(void) { return static_cast<uint32_t>(get_var_stomp_mode()); }
uint32_t Ui_RigMenuTab(void) { return static_cast<uint32_t>(Tab()); }
