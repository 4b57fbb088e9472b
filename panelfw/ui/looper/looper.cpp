/*
 * Runs the looper page: three settings rows, four buttons and the status colours. Link callbacks
 * store the notified state and settings under the GUI lock and update the screens' variables; user
 * input goes the other way as requests, with a changed setting shown at once. The static state s
 * joins the two: its masks tell which settings are known and which are awaited, and a pending stop
 * overrides the state shown until a state other than 2 arrives. Looper_RegisterCallbacks connects
 * the notifications, and action_looper_enter must run on entry to fill the rows and hook the
 * buttons.
 */
#include "panelfw/ui/looper/looper.h"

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
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/led.h"

namespace {

constexpr int32_t kRows = 3;
constexpr int32_t kLooperMode = 14;
constexpr uint32_t kLeft = 0, kRight = 1;

// The limits apply in both directions, to values received and to values sent. Looper_OnSetting
// finds the row by id, so the ids need not follow the row order.
struct LooperSetting {
    int32_t min, max, def;
    int32_t (*get)(void);
    int32_t (*set)(uint32_t value);
    uint32_t id;
};
const LooperSetting kSetting[kRows] = {
    {0, 64, 0, IpcReq_LooperTimeGet, IpcReq_LooperTimeSet, 33},
    {0, 100, 80, IpcReq_LooperLevelGet, IpcReq_LooperLevelSet, 35},
    {0, 2, 0, IpcReq_LooperStopGet, IpcReq_LooperStopSet, 34},
};
const char* const kStopTexts[3] = {"Quick", "End", "Fade"};

struct LooperState {
    uint8_t hasLoop = 0;
    char valueText[24] = {};
    int32_t stopMode = 0;
    // One bit per row: received means that value holds an answer, pending means that the row was
    // asked for on entry and no answer has come.
    uint32_t receivedMask = 0, pendingMask = 0;
    uint8_t opPending = 0;
    int32_t opState = 0;
    int32_t value[kRows] = {};  // the values received
};
LooperState s;

// State → main LED colour index, accent colour, background arc colour.
const uint32_t kLedColour[4] = {0, 3, 4, 5};
const uint32_t kAccent[4] = {0xFFFFFF, 0xFF383C, 0x34C759, 0xFF8D28};
constexpr uint32_t kArcGrey = 0x636366, kArcDarkGreen = 0x1A632C, kArcDarkOrange = 0x804614;
constexpr uint32_t kRowGrey = 0xB8B8BC;

const char* const kRowObjects[kRows] = {"looper_param1__panel_frame", "looper_param2__panel_frame",
                                        "looper_param3__panel_frame"};
const char* const kSliders[kRows] = {"looper_param1__slider", "looper_param2__slider", "looper_param3__slider"};
const char* const kChoices[kRows][2] = {{"looper_param1__toggle_opt1", "looper_param1__toggle_opt2"},
                                        {"looper_param2__toggle_opt1", "looper_param2__toggle_opt2"},
                                        {"looper_param3__toggle_opt1", "looper_param3__toggle_opt2"}};
const char* const kButtons[4] = {"looper_func1__bg_1", "looper_func2__bg_1", "looper_func3__bg_1",
                                 "looper_func4__bg_1"};

void Lock(const char* who)
{
    // Skipped while GuiMutex is null; Unlock makes the same test.
    if (GuiMutex)
        Gui_Lock(who);
}
void Unlock()
{
    if (GuiMutex)
        Gui_Unlock();
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
bool ValidRow(int32_t row) { return row >= 0 && row < kRows; }
bool OnLooper() { return get_var_ui_mode() == kLooperMode; }

int32_t Shown(int32_t row)
{
    switch (row) {
    case 0: return get_var_looper_time_value();
    case 1: return get_var_looper_volume_value();
    case 2: return get_var_looper_stop_mode_value();
    default: return 0;
    }
}
const char* ShownText(int32_t row)
{
    const char* t = row == 0 ? get_var_looper_time_text()
                    : row == 1 ? get_var_looper_volume_text()
                               : get_var_looper_stop_mode_text();
    return t ? t : "";
}

// The row shows value v (and its text).
void ShowValue(int32_t row, int32_t v)
{
    Looper_ValueText(row, v, s.valueText, sizeof s.valueText);
    LooperRow_SetValue(row, v, s.valueText);
}

int32_t DisplayState()
{
    // A stop that is still pending shows as 4 for Fade and 5 for End, whatever state was last
    // notified.
    if (s.opPending)
        return s.opState == 2 ? 4 : 5;
    return get_var_looper_state();
}
void RefreshDisplayState() { set_var_looper_display_state(DisplayState()); }

void SetMainLed(int32_t state)
{
    if (state >= 0 && state <= 3)
        Led_SetMain(kLedSteady, 0, kLedColour[state]);
}

void Clear()
{
    IpcReq_LooperControl(2);
    s.opPending = 0;
    s.opState = 0;
    RefreshDisplayState();
    // hasLoop is still the last notified value here, so the popup appears only if there was a loop
    // to clear.
    if (s.hasLoop)
        Ui_ShowPopup(1, kLeft, nullptr, "Cleared", nullptr, 0, 1);
}

void ClearEditMarks()
{
    set_var_looper_edit_row(-1);
    set_var_looper_cursor_row(-1);
}

void ButtonClicked(lv_event_t* e)
{
    const int32_t index = static_cast<int32_t>(reinterpret_cast<intptr_t>(lv_event_get_user_data(e)));
    // Positions 0 to 2 are the rows, 3 to 6 the four buttons and 7 the close control, so button
    // index 1 puts the cursor at 4.
    set_var_cursor_pos(3 + index);
    ClearEditMarks();
}

void CursorRowFromPos()
{
    const int32_t p = get_var_cursor_pos();
    set_var_looper_cursor_row(p >= 0 && p < kRows ? p : -1);
}

void CursorStep(int32_t steps)
{
    set_var_cursor_pos(Ui_StepIndex(get_var_cursor_pos(), 8, steps, 7));
    CursorRowFromPos();
}

void LoadHome()
{
    set_var_right_screen_name("Home_R");
    Flow_LoadScreen(kHome_R + 1);
    Flow_LoadScreen(kHome_L + 1);
}

void FlagChanged(uint32_t value)
{
    Lock("Looper_OnFlag");
    set_var_looper_undo_redo(static_cast<int32_t>(value));
    Unlock();
}
void ProgressChanged(uint32_t value)
{
    Lock("Looper_OnProgress");
    set_var_looper_position(static_cast<int32_t>(value));
    Unlock();
}

// The sliders' operations (ui_mode 14).
lv_obj_t* Slider(int32_t row) { return ValidRow(row) ? Ui_ObjectNamed(kSliders[row]) : nullptr; }
void Range(int32_t row, int32_t* min, int32_t* max)
{
    *min = ValidRow(row) ? kSetting[row].min : 0;
    *max = ValidRow(row) ? kSetting[row].max : 0;
}
// The slider passes start before delta; Looper_StepRow takes them the other way round.
void StepOp(int32_t row, int32_t start, int32_t delta) { Looper_StepRow(row, delta, start); }
bool DefaultOp(int32_t row, int32_t* value)
{
    if (!ValidRow(row))
        return false;
    *value = Looper_DefaultRow(row);
    return true;
}
const MenuSliderOps kOps = {Slider, Range, Shown, Looper_SelectRow, Looper_SetRow, StepOp, DefaultOp};

void SetRowColours(int32_t row, lv_color_t c)
{
    if (lv_obj_t* sl = Slider(row)) {
        lv_obj_set_style_bg_color(sl, c, LV_PART_INDICATOR);
        lv_obj_set_style_bg_color(sl, c, LV_PART_KNOB);
    }
    for (const char* name : kChoices[row])
        if (lv_obj_t* o = Ui_ObjectNamed(name)) {
            lv_obj_set_style_bg_color(o, c, LV_PART_MAIN);
            lv_obj_set_style_border_color(o, c, LV_PART_MAIN);
        }
}

}  // namespace

const char* Looper_ValueText(int32_t row, int32_t value, char* buf, uint32_t size)
{
    if (row == 0 && value == 0)
        std::snprintf(buf, size, "Free");
    else if (row == 0)
        std::snprintf(buf, size, "x%d", static_cast<int>(value));
    else if (row == 2 && value >= 0 && value <= 2)
        std::snprintf(buf, size, "%s", kStopTexts[value]);
    else
        std::snprintf(buf, size, "%d", static_cast<int>(value));
    return buf;
}

void Looper_RegisterCallbacks(void)
{
    Api_SetLooperStateCallback(Looper_OnState);
    Api_SetLooperFlagCallback(FlagChanged);
    Api_SetLooperProgressCallback(ProgressChanged);
    Api_SetLooperCommandCallback(Looper_OnMessage);
    for (const LooperSetting& r : kSetting)
        Api_AddListener(r.id, Looper_OnSetting);
}

void Looper_ResetCache(void)
{
    // Both masks go together, so a late answer is still stored but no longer counts as the last
    // one awaited.
    s.receivedMask = 0;
    s.pendingMask = 0;
}

void Looper_OnState(uint32_t value)
{
    Lock("Looper_OnState");
    // Bit 8 tells whether a loop exists and the low byte is the state: 0x102 is a loop in state 2.
    s.hasLoop = (value >> 8) & 1;
    const int32_t st = static_cast<int32_t>(value & 255);
    // A pending stop lasts only while state 2 keeps being reported; another state ends it, before
    // the display state is worked out below.
    if (st != 2) {
        s.opPending = 0;
        s.opState = 0;
    }
    set_var_looper_state(st);
    if (OnLooper()) {
        if (st == 0) {
            set_var_looper_position(0);
            if (lv_obj_t* bar = Ui_ObjectNamed("looper_status_bar"))
                lv_arc_set_value(bar, 0);
        }
        RefreshDisplayState();
        Looper_ApplyColours(st);
        SetMainLed(st);
    } else {
        // Off the looper page only variables change; the LED and colours are left alone, and
        // action_looper_enter applies the stored state later.
        RefreshDisplayState();
    }
    Unlock();
}

void Looper_OnMessage(uint32_t code)
{
    const PopupButton ok[1] = {{"OK", nullptr, 0}};
    Lock("Looper_OnMessage");
    Ui_ShowPopup(0, kRight, "\xE2\x9A\xA0 Looper",
                 code == 0 || code == 3 ? "Looper was stopped." : "Looper was cleared.", ok, 1, 1);
    Unlock();
}

void Looper_OnSetting(uint32_t id, uint32_t value)
{
    int32_t row = -1;
    for (int32_t r = 0; r < kRows; ++r)
        if (kSetting[r].id == id)
            row = r;
    if (row < 0)
        return;
    Lock("Looper_OnSetting");
    // Values above the signed range are cut first, as a plain cast could turn them negative and
    // the clamp would then give the minimum, not the maximum.
    const int32_t v = Clamp(static_cast<int32_t>(value > 0x7FFFFFFF ? 0x7FFFFFFF : value), kSetting[row].min,
                            kSetting[row].max);
    if (row == 2)
        s.stopMode = v;
    s.value[row] = v;
    char text[24];
    Looper_ValueText(row, v, text, sizeof text);
    // A row being dragged is left alone so that the answer does not pull the slider back. The text
    // is compared too, because value 0 with an empty text would otherwise not get its word, such
    // as Free.
    if (!MenuSlider_IsDragging(row) && (Shown(row) != v || std::strcmp(ShownText(row), text) != 0))
        ShowValue(row, v);
    const uint32_t bit = 1u << row;
    s.receivedMask |= bit;
    // Ready is set only when this answer clears the last awaited bit; an unasked change with
    // nothing pending does not touch it.
    const bool wasPending = s.pendingMask != 0;
    s.pendingMask &= ~bit;
    if (wasPending && s.pendingMask == 0)
        set_var_looper_rows_ready(1);
    Unlock();
}

void Looper_SetRow(int32_t row, int32_t value)
{
    if (!ValidRow(row))
        return;
    const int32_t v = Clamp(value, kSetting[row].min, kSetting[row].max);
    // Compared after clamping, so turning further at a limit sends nothing.
    if (v == Shown(row))
        return;
    // With a loop present a new time is refused before anything is sent or shown; the row keeps
    // its value.
    if (row == 0 && s.hasLoop) {
        Ui_ShowPopup(0, kRight, "Looper Time", "Clear the loop to change Time.", nullptr, 0, 1);
        return;
    }
    kSetting[row].set(static_cast<uint32_t>(v));
    if (row == 2)
        s.stopMode = v;
    ShowValue(row, v);
}

void Looper_StepRow(int32_t row, int32_t delta, int32_t start)
{
    // Stepping from start rather than from the shown value lets a drag count from where it began:
    // level 95 plus 10 gives 100 after the clamp.
    if (ValidRow(row))
        Looper_SetRow(row, Clamp(start + delta, kSetting[row].min, kSetting[row].max));
}

int32_t Looper_DefaultRow(int32_t row) { return ValidRow(row) ? kSetting[row].def : 0; }

void Looper_SelectRow(int32_t row)
{
    if (!ValidRow(row))
        return;
    set_var_cursor_pos(row);
    set_var_cursor_visible(0);
    set_var_looper_cursor_row(-1);
    set_var_looper_edit_row(row);
}

void Looper_ApplyColours(int32_t st)
{
    if (st < 0 || st > 3)
        return;
    const lv_color_t accent = lv_color_hex(kAccent[st]);
    if (lv_obj_t* label = Ui_ObjectNamed("label_looper_status"))
        lv_obj_set_style_text_color(label, accent, LV_PART_MAIN);
    if (lv_obj_t* bar = Ui_ObjectNamed("looper_status_bar")) {
        lv_obj_set_style_arc_color(bar, accent, LV_PART_INDICATOR);
        // Grey for state 1 and for state 0 without a loop, orange for 3, and green for 2 and for 0
        // with a loop.
        const uint32_t bg = st == 1 || (st == 0 && !s.hasLoop) ? kArcGrey
                            : st == 3                          ? kArcDarkOrange
                                                               : kArcDarkGreen;
        lv_obj_set_style_arc_color(bar, lv_color_hex(bg), LV_PART_MAIN);
    }
    const lv_color_t rowColour = st == 0 ? lv_color_hex(kRowGrey) : accent;
    for (int32_t r = 0; r < kRows; ++r) {
        lv_obj_t* press = Ui_ObjectNamed(kRowObjects[r]);
        lv_obj_t* sl = Slider(r);
        MenuRow_Hook(press, sl, r, kLooperMode);
        // LVGL passes over objects that are not clickable when it looks for a press target, so
        // touches on the slider can reach the row panel, whose area is widened by 32 pixels.
        if (sl)
            lv_obj_remove_flag(sl, LV_OBJ_FLAG_CLICKABLE);
        if (press)
            lv_obj_set_ext_click_area(press, 32);
        SetRowColours(r, rowColour);
    }
}

// --- actions ----------------------------------------------------------------
void action_looper_enter(void)
{
    for (uint32_t slot = 0; slot < 4; ++slot)
        Led_SetSlot(slot, kLedSteady, 0, 0);
    const int32_t st = get_var_looper_state();
    RefreshDisplayState();
    Looper_ApplyColours(st);
    SetMainLed(st);
    for (int32_t i = 0; i < 4; ++i)
        if (lv_obj_t* b = Ui_ObjectNamed(kButtons[i])) {
            // lv_obj_remove_event_cb answers true while it still finds the handler, so repeated
            // entries leave just one and a click is not handled twice.
            while (lv_obj_remove_event_cb(b, ButtonClicked)) {
            }
            lv_obj_add_event_cb(b, ButtonClicked, LV_EVENT_CLICKED, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        }
    ClearEditMarks();  // no row marked until the cursor shows
    IpcReq_LooperStateGet();
    set_var_looper_rows_ready(0);
    for (int32_t r = 0; r < kRows; ++r) {
        const LooperSetting& k = kSetting[r];
        const bool known = (s.receivedMask >> r) & 1;
        // An unknown row shows its default until the answer comes, for example level 80, and its
        // pending bit is set before asking so that the answer finds it.
        const int32_t v = known ? s.value[r] : k.def;
        LooperRow_Set(r, k.min, k.max, v, Looper_ValueText(r, v, s.valueText, sizeof s.valueText));
        if (!known) {
            s.pendingMask |= 1u << r;
            k.get();
        }
    }
    // With no answer outstanding Looper_OnSetting would not report the rows as ready, so it is
    // done here.
    if (s.pendingMask == 0)
        set_var_looper_rows_ready(1);
}

void action_looper_op0(void)
{
    IpcReq_LooperControl(0);
    s.opPending = 0;
    s.opState = 0;
    RefreshDisplayState();
}

void action_looper_op1(void)
{
    // Only with End or Fade chosen, and from state 2 up, is a stop marked pending; Fade gives
    // opState 2, shown as 4. Otherwise, as on a second press, just the request goes out.
    if (!s.opPending && get_var_looper_state() >= 2 && s.stopMode != 0) {
        s.opState = s.stopMode;
        s.opPending = 1;
        RefreshDisplayState();
    }
    IpcReq_LooperControl(1);
}

void action_looper_clear(void) { Clear(); }

void action_looper_op3(void) { IpcReq_LooperControl(3); }

void action_looper_encoder(void)
{
    // Both counters are added and cleared before any return, so a turn is used up even when it
    // only brings back the cursor.
    const int32_t sum = get_var_encoder_accum() + get_var_encoder_delta();
    set_var_encoder_accum(0);
    set_var_encoder_delta(0);
    const int32_t edited = get_var_looper_edit_row();
    if (edited >= 0) {
        Looper_StepRow(edited, sum, Shown(edited));
        return;
    }
    if (!get_var_cursor_visible()) {
        set_var_cursor_visible(1);
        CursorRowFromPos();
        return;
    }
    Ui_RateLimitedStep(CursorStep, Ui_EncoderClamp(sum));
}

void action_looper_press(void)
{
    // The first push only ends the edit, and a push with a hidden cursor only shows it, so neither
    // acts on the position below.
    if (get_var_looper_edit_row() >= 0) {
        set_var_looper_edit_row(-1);
        return;
    }
    if (!get_var_cursor_visible()) {
        set_var_cursor_visible(1);
        CursorRowFromPos();
        return;
    }
    Ui_StampPress();
    const int32_t pos = get_var_cursor_pos();
    switch (pos) {
    case 0:
    case 1:
    case 2:
        set_var_looper_edit_row(pos);
        set_var_cursor_visible(0);
        set_var_looper_cursor_row(-1);
        break;
    case 3: action_looper_op0(); break;
    case 4: action_looper_op1(); break;
    case 5: IpcReq_LooperControl(3); break;
    case 6: LoadHome(); break;
    case 7:
        // A click event runs the same handlers as a touch on the close control.
        if (lv_obj_t* close = Ui_ObjectNamed("close_dummy_10"))
            lv_obj_send_event(close, LV_EVENT_CLICKED, nullptr);
        break;
    default: break;
    }
}

void action_looper_long_press(void)
{
    // Only position 4, the second button, reacts to a long push, and not during an edit or with
    // the cursor hidden.
    if (get_var_looper_edit_row() < 0 && get_var_cursor_visible() && get_var_cursor_pos() == 4)
        Clear();
}

void Ui_RegisterLooperActions(void)
{
    MenuSlider_SetOps(kLooperMode, &kOps);
    FlowAction* t = Ui_ActionTable();
    t[71] = action_looper_enter;
    t[83] = action_looper_op0;
    t[84] = action_looper_op1;
    t[85] = action_looper_op3;
    t[86] = action_looper_clear;
    t[92] = action_looper_encoder;
    t[93] = action_looper_press;
    t[94] = action_looper_long_press;
}

LooperView Looper_View(void)
{
    return {s.hasLoop, s.opPending, s.opState, s.stopMode, s.receivedMask, s.pendingMask};
}

void Looper_ResetForTest(void) { s = LooperState{}; }
