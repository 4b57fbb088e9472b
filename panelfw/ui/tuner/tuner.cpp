/*
 * Runs the tuner view: four setting rows with a close button, a needle mirrored on an LED meter,
 * and the note readout. action_tuner_enter turns tuner mode on, starts a 40 ms timer and requests
 * the settings; action_tuner_refresh draws the rows but keeps them hidden until Tuner_OnSetting
 * has received a value for each. Slider and encoder edits both end in Tuner_ApplyRow. These paths
 * share the state s, whose type decides whether the Flat row can be reached. action_tuner_exit
 * ends tuner mode but keeps the last values for the next visit.
 */
#include "panelfw/ui/tuner/tuner.h"

#include <cmath>
#include <cstdio>

#include "native_vars.h"
#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/ui_helpers.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/gui/ui_steps.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/edit/menu_rows.h"
#include "panelfw/ui/edit/menu_slider.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/menu_rows/menu_cursor.h"
#include "panelfw/ui/menus/system_menu.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/led.h"
#include "platform/flow/flow.h"
#include "panelfw/Core/ui_calls.h"

namespace {

constexpr int32_t kUiModeTuner = 13;
constexpr int32_t kUiModeBlocked = 17;
constexpr int32_t kRowStyle = 13;
constexpr int32_t kCloseRow = 4;
// One past the chromatic indexes 0 to 11; string numbers follow from 13, so the ranges do not
// overlap.
constexpr uint32_t kNoNote = 12;
constexpr uint32_t kAllRows = 0xF;

struct TunerSetting {
    const char* label;
    int32_t min, max, def;
    int32_t (*get)(void);
    int32_t (*set)(uint32_t);
    uint32_t id;
};
// The ids must stay consecutive and in row order: Tuner_OnSetting takes id minus the first id as
// the row, e.g. 20 - 18 = 2, Type.
const TunerSetting kRows[4] = {
    {"Output", 0, 1, 0, IpcReq_TunerOutputGet, IpcReq_TunerOutputSet, 18},
    {"Fine", 430, 450, 440, IpcReq_TunerCalibGet, IpcReq_TunerCalibSet, 19},
    {"Type", 0, 6, 0, IpcReq_TunerTypeGet, IpcReq_TunerTypeSet, 20},
    {"Flat", 0, 3, 0, IpcReq_TunerFlatGet, IpcReq_TunerFlatSet, 21},
};
constexpr int32_t kOutput = 0, kType = 2, kFlat = 3;
const char* const kOutputTexts[] = {"Bypass", "Mute"};
const char* const kTypeTexts[] = {"Chromatic", "Guitar", "Open A", "Open D", "Open E", "Open G", "DADGAD"};

// type and flatValue repeat values[2] and values[3]; Record writes both copies, so change them
// through it.
struct TunerState {
    int32_t flatValue = 0;
    char flatText[16] = "b0";
    lv_timer_t* timer = nullptr;
    uint32_t active = 0;
    int32_t type = 0;
    // One bit per row: refresh sets the pending bits and arriving values clear them, while
    // received bits collect until Tuner_ClearEditMarks.
    uint32_t pendingMask = 0, receivedMask = 0;
    int32_t values[4] = {0, 440, 0, 0};  // the last known values
};
TunerState s;

void Lock(const char* who)
{
    if (GuiMutex)
        Gui_Lock(who);
}
void Unlock()
{
    if (GuiMutex)
        Gui_Unlock();
}

int32_t Clamp(int32_t row, int32_t v)
{
    return v < kRows[row].min ? kRows[row].min : v > kRows[row].max ? kRows[row].max : v;
}

// May return a fixed text or buf itself, so buf must outlive the result. An Output or Type value
// outside its texts falls through to a plain number instead of indexing past the array.
const char* ValueText(int32_t row, int32_t v, char* buf, size_t size)
{
    if (row == kOutput && v >= 0 && v <= 1)
        return kOutputTexts[v];
    if (row == kType && v >= 0 && v <= 6)
        return kTypeTexts[v];
    std::snprintf(buf, size, row == 1 ? "%dHz" : row == kFlat ? "b%d" : "%d", static_cast<int>(v));
    return buf;
}

void ShowRow(int32_t row, int32_t v)
{
    char buf[16];
    MenuRow_Set(row, kRows[row].label, kRows[row].min, kRows[row].max, v, ValueText(row, v, buf, sizeof buf),
                kRowStyle);
    if (row == kOutput)
        MenuRow_SetChoices(row, kOutputTexts[0], kOutputTexts[1]);
}

void Record(int32_t row, int32_t v)
{
    s.values[row] = v;
    if (row == kType)
        s.type = v;
    if (row == kFlat) {
        s.flatValue = v;
        std::snprintf(s.flatText, sizeof s.flatText, "b%d", static_cast<int>(v));
    }
}

void CursorStep(int32_t steps) { set_var_system_menu_row(Tuner_CursorNext(get_var_system_menu_row(), steps)); }

// The rows' slider operations.
lv_obj_t* Slider(int32_t row)
{
    static const char* const kSliders[4] = {"tuner_param1__slider", "tuner_param2__slider", "tuner_param3__slider",
                                            "tuner_param4__slider"};
    return row >= 0 && row < 4 ? Ui_ObjectNamed(kSliders[row]) : nullptr;
}
void Range(int32_t row, int32_t* min, int32_t* max)
{
    *min = row >= 0 && row < 4 ? kRows[row].min : 0;
    *max = row >= 0 && row < 4 ? kRows[row].max : 0;
}
int32_t Shown(int32_t row) { return MenuRow_CachedValue(row); }
void Select(int32_t row)
{
    if (row < 0 || row > kFlat)
        return;
    set_var_system_menu_row(row);
    set_var_menu_value_edit(1);
    set_var_menu_cursor_hidden(1);
}
void SetFromUi(int32_t row, int32_t value)
{
    // Type 0 (Chromatic) has no Flat setting, so edits of that row are dropped.
    if (row < 0 || row > kFlat || (row == kFlat && s.type == 0))
        return;
    Tuner_ApplyRow(row, value);
}
void Step(int32_t row, int32_t start, int32_t delta) { SetFromUi(row, start + delta); }
bool DefaultValue(int32_t row, int32_t* value)
{
    if (row < 0 || row > kFlat)
        return false;
    // value may be null when the caller only asks whether the row has a default.
    if (value)
        *value = kRows[row].def;
    return true;
}
const MenuSliderOps kTunerOps = {Slider, Range, Shown, Select, SetFromUi, Step, DefaultValue};

}  // namespace

// From -3 to 3 cents the needle stays upright in the centre. Beyond that it tilts (LVGL counts
// tenths of a degree), shifts and drops: -4 gives rotation floor(-11.2) = -12, x floor(151.84) =
// 151 and y 92 + 1 = 93.
TunerNeedle Tuner_NeedleFor(int32_t c)
{
    TunerNeedle n = {0, 162, 92, 0};
    if (c < -3 || c > 3) {
        const double d = c;
        n.rotation = static_cast<int32_t>(std::floor(d * 2.8));
        n.x = static_cast<int32_t>(std::floor(d * 2.54 + 162.0));
        n.y = 92 + static_cast<int32_t>(std::fabs(d * 0.4));
    }
    // Maps -50..50 onto 0..127, so 0 cents gives 50 * 127 / 100 = 63. The 64-bit product cannot
    // overflow, and readings past either end are clamped.
    const int64_t m = (static_cast<int64_t>(c) + 50) * 127 / 100;
    n.meter = static_cast<uint32_t>(m < 0 ? 0 : m > 127 ? 127 : m);
    return n;
}

void Ui_TunerPlaceNeedle(int32_t cents)
{
    const TunerNeedle n = Tuner_NeedleFor(cents);
    if (lv_obj_t* line = Ui_ObjectNamed("line")) {
        // Invalidated before and after the move, so that both the old and the new area are
        // redrawn.
        lv_obj_invalidate(line);
        lv_obj_set_style_transform_rotation(line, n.rotation, 0);
        lv_obj_refresh_ext_draw_size(line);
        lv_obj_set_pos(line, n.x, n.y);
        lv_obj_invalidate(line);
    }
    Led_SetMain(kLedMeter, n.meter, 4);
}

int32_t Tuner_CursorNext(int32_t at, int32_t steps)
{
    if (at < 0 || at > kCloseRow)
        at = kCloseRow;
    int32_t next = Ui_StepIndex(at, kCloseRow + 1, steps, kCloseRow);
    // Under Chromatic the Flat row is hidden, so landing on it carries on in the turn's direction:
    // back to Type or forward to the close button.
    if (next == kFlat && s.type == 0)
        next = steps < 0 ? kType : kCloseRow;
    return next;
}

// Depends on the tuning type: Chromatic passes 0 to 11 through, other types turn string 1 to 7
// into 13 to 19, and anything else becomes kNoNote.
uint32_t Tuner_NoteIndex(uint32_t note)
{
    if (note == kNoNote)
        return kNoNote;
    if (s.type == 0)
        return note < 12 ? note : kNoNote;
    return note >= 1 && note <= 7 ? note + 12 : kNoNote;
}

// Clamps, sends, records, then redraws. It takes no lock itself, unlike Tuner_OnSetting.
void Tuner_ApplyRow(int32_t row, int32_t value)
{
    if (row < 0 || row > kFlat)
        return;
    value = Clamp(row, value);
    kRows[row].set(static_cast<uint32_t>(value));
    Record(row, value);
    ShowRow(row, value);
    if (row == kType)
        Tuner_FlatRowRule();
}

void Tuner_FlatRowRule(void)
{
    // While values are pending the rows must stay hidden; Tuner_OnSetting sets the count once the
    // last one arrives.
    if (!s.active || s.pendingMask)
        return;
    set_var_system_menu_rows_shown(s.type != 0 ? 4 : 3);
    if (s.type == 0 && get_var_system_menu_row() == kFlat)
        set_var_system_menu_row(kType);
}

void Tuner_OnSetting(uint32_t id, uint32_t value)
{
    if (id < kRows[0].id || id > kRows[kFlat].id)
        return;
    const int32_t row = static_cast<int32_t>(id - kRows[0].id);
    const int32_t v = static_cast<int32_t>(value);
    Lock("Tuner_OnSetting");
    // Recorded even when the view is inactive, and before the row count is chosen below, so a Type
    // value arriving last already counts.
    Record(row, v);
    s.receivedMask |= 1u << row;
    const bool wasPending = s.pendingMask != 0;
    s.pendingMask &= ~(1u << row);
    if (s.active) {
        if (wasPending && !s.pendingMask)
            set_var_system_menu_rows_shown(s.type != 0 ? 4 : 3);
        // A row being dragged is not redrawn, or the incoming value would pull the slider from
        // under the finger.
        if (!MenuSlider_IsDragging(row) && MenuRow_CachedValue(row) != v)
            ShowRow(row, v);
        if (row == kType)
            Tuner_FlatRowRule();
    }
    Unlock();
}

void Tuner_ClearEditMarks(void) { s.receivedMask = 0; }

void action_tuner_enter(void)
{
    // Entering again while the timer runs keeps the current reading and does not send the mode
    // again.
    if (!s.timer) {
        set_var_tuner_cents(-50);
        set_var_tuner_note(static_cast<int32_t>(kNoNote));
        set_var_tuner_state(0);
        IpcReq_TunerModeSet(1);
        s.timer = lv_timer_create(Ui_TunerTimer, 40, nullptr);
    }
    s.active = 1;
    Ui_TunerPlaceNeedle(get_var_tuner_cents());
    for (uint32_t slot = 0; slot < 4; ++slot)
        Led_SetSlot(slot, kLedSteady, 0, 0);
    // The return values are ignored; the settings are taken in through Tuner_OnSetting.
    for (const TunerSetting& r : kRows)
        r.get();
}

void action_tuner_refresh(void)
{
    SystemMenu_ForgetPage();
    s.active = 1;
    s.pendingMask = kAllRows;
    set_var_system_menu_rows_shown(0);
    set_var_menu_value_edit(0);
    const int32_t row = get_var_system_menu_row();
    if (row < 0 || row > kCloseRow)
        set_var_system_menu_row(kCloseRow);
    static const char* const kFrames[4] = {"tuner_param1__panel_frame", "tuner_param2__panel_frame",
                                           "tuner_param3__panel_frame", "tuner_param4__panel_frame"};
    for (int32_t i = 0; i < 4; ++i) {
        // Filled with the last known values, since a reply equal to the cached value does not
        // redraw its row.
        ShowRow(i, s.values[i]);
        MenuRow_Hook(Ui_ObjectNamed(kFrames[i]), Slider(i), i, kUiModeTuner);
    }
}

void action_tuner_exit(void)
{
    // Without a running timer no mode change is sent, but the edit flags are still cleared.
    if (s.timer) {
        lv_timer_delete(s.timer);
        s.timer = nullptr;
        IpcReq_TunerModeSet(0);
    }
    set_var_menu_value_edit(0);
    set_var_menu_cursor_hidden(0);
    s.active = 0;
}

void Tuner_StopIfRunning(void)
{
    if (s.timer)
        action_tuner_exit();
}

namespace {
// A turn on the edited row's value (flat only for string tunings).
void EditStep(int32_t sum)
{
    const int32_t row = get_var_system_menu_row();
    if (row < 0 || row > kFlat || (row == kFlat && s.type == 0))
        return;
    // Steps from the recorded value; at a limit nothing is sent, e.g. Fine at 450 turned by +2
    // clamps back to 450.
    const int32_t v = Clamp(row, s.values[row] + sum);
    if (v != s.values[row])
        Tuner_ApplyRow(row, v);
}

// A push on a row edits it; on the close button leaves.
void Select(void)
{
    const int32_t row = get_var_system_menu_row();
    if (row >= 0 && row <= kFlat) {
        MenuCursor_EditRow();
    } else if (row == kCloseRow) {
        Ui_StampPress();
        Ui_ClickObject(Ui_ObjectNamed("close_dummy_8"));
    }
}

// Select here resolves to the overload without parameters; kTunerOps uses the one taking a row.
const MenuCursorOps kCursorOps = {EditStep, CursorStep, Select, nullptr};
}  // namespace

void Tuner_Encoder(int32_t sum) { MenuCursor_Turn(kCursorOps, sum); }

void Tuner_Press(void) { MenuCursor_Press(kCursorOps); }

void Ui_TunerOnDisplays(void)
{
    if (get_var_ui_mode() == kUiModeBlocked)
        return;
    // the right panel first: the left one is then the flow's current screen
    action_default_display_right();
    Flow_LoadScreen(kTuner_R + 1);
    action_default_display_left();
    Flow_LoadScreen(kTuner_L + 1);
    set_var_right_screen_name("Tuner_R");
}

void Ui_TunerOffReset(void)
{
    Ui_ReturnHome();
    action_tuner_exit();
}

void Ui_RegisterTunerActions(void)
{
    MenuSlider_SetOps(kUiModeTuner, &kTunerOps);
    FlowAction* t = Ui_ActionTable();
    t[34] = action_tuner_enter;
    t[35] = action_tuner_exit;
    t[36] = action_tuner_refresh;
}

TunerView Tuner_View(void)
{
    return {s.type, s.flatValue, s.flatText, s.active, s.timer != nullptr, s.pendingMask, s.receivedMask};
}

void Tuner_ResetForTest(void)
{
    // Deleted before the state is overwritten, or the timer would run on with its handle lost.
    if (s.timer)
        lv_timer_delete(s.timer);
    s = TunerState{};
}

void Ui_TunerAnswer(uint32_t note, uint32_t arrows, int32_t cents)
{
    set_var_tuner_note(static_cast<int32_t>(Tuner_NoteIndex(note)));
    set_var_tuner_cents(cents);
    set_var_tuner_arrows(static_cast<int32_t>(arrows));
    // State 5 covers -3 to 3 cents, the same band in which Tuner_NeedleFor keeps the needle
    // upright.
    set_var_tuner_state((cents < 0 ? -cents : cents) < 4 ? 5 : 0);
}
