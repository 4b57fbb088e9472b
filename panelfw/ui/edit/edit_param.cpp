// The parameter editor's logic. Actions, events and timers run on the GUI
// task under GuiMutex; the acknowledgements run on the link's task without
// it (single word writes) and take it only for the completion repaint.
#include "panelfw/ui/edit/edit_param.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "native_vars.h"
#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/ui_helpers.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/gui/ui_steps.h"
#include "panelfw/ui/edit/edit_later.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/edit/effect_picture.h"
#include "panelfw/ui/edit/menu_slider.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/port_inputs.h"
#include "panelfw/Core/ui_calls.h"

namespace {

constexpr int32_t kNone = -1;
// A tick of the retry timer uses up one retry, so 20 ticks of 250 ms give a fetch about five
// seconds.
constexpr uint32_t kRetries = 20, kTypeRetries = 3;
constexpr uint32_t kRetryMs = 250, kBusyMs = 1000, kTapWindowMs = 1000, kPreselectMs = 1500, kPresetRepeatMs = 500;
// Focus positions 0 to 5 are the fixed controls (close, switch, type name, three presets);
// position 6 is parameter row 0, so row 11 sits at 17.
constexpr int32_t kFirstRow = 6, kRows = 12;

// State of one unit fetch, shared by the Home tap, the opened editor, the retry timer and the
// acknowledgements. A tap sets both preSlot and fetchSlot; opening clears preSlot but keeps
// fetchSlot, so answers still on their way count.
struct Fetch {
    volatile int32_t fetchSlot = kNone;
    int32_t preSlot = kNone;
    uint32_t preTime = 0;
    // -1 means no answer yet, 0 an answer without parameters; the retry timer treats the two
    // differently.
    volatile int32_t count = -1;
    volatile uint32_t descMask = 0, valueMask = 0;
    // values of the edited unit that arrived since it was opened, waiting or not
    volatile uint32_t valuesSeen = 0;
    volatile bool infoReceived = false, waiting = false;
    // deferred notes that the fetch finished while the unit was only pre-selected. keyAction is
    // set while a push runs actions that touch uses too.
    bool coloursPending = false, deferred = false, skipPreset = false, chainMoved = false, keyAction = false;
    int32_t retries = kRetries, typeRetries = kTypeRetries;
    lv_timer_t* timer = nullptr;
    uint32_t tapTime = 0, tapLoads = 0;
    bool tapped = false;
};
Fetch s_f;

// wasOn is the state an undo puts back; loads is the patch-load count at the press, compared
// before a release is sent on leaving the editor.
struct Switch {
    bool pressed = false;
    int32_t unit = kNone;
    bool wasOn = false;
    uint32_t loads = 0;
};
Switch s_sw;

struct PresetPress {
    bool valid = false;
    int32_t preset = 0, unit = 0;
    uint32_t time = 0;
};
PresetPress s_lastPreset;

uint32_t Now() { return lv_tick_get(); }

int32_t VarInt(int32_t id) { return NativeVarTable[id].get_int ? NativeVarTable[id].get_int() : 0; }
void SetVarInt(int32_t id, int32_t v)
{
    if (NativeVarTable[id].set_int)
        NativeVarTable[id].set_int(v);
}

// Per-unit variables (unit 0..13).
int32_t UnitIcon(int32_t u) { return u >= 0 && u < 14 ? VarInt(kVar_slot_icon_index_1 + u) : 0; }
const char* UnitIconName(int32_t u)
{
    if (u < 0 || u >= 14)
        return "";
    const char* s = NativeVarTable[kVar_slot_icon_name_1 + u].get_string();
    return s ? s : "";
}
bool UnitOn(int32_t u) { return u >= 0 && u < 14 && NativeVarTable[kVar_slot_on_1 + u].get_bool(); }
// Unit 2 maps to kVar_slot_preset_1 + 4 and unit 10 to kVar_slot_preset_10 + 2; the callers check
// the range.
int32_t PresetVar(int32_t u)
{
    // slot_preset_1..9 at 255.., 10..14 at 245.. (every second id)
    return u < 9 ? kVar_slot_preset_1 + 2 * u : kVar_slot_preset_10 + 2 * (u - 9);
}
int32_t UnitPreset(int32_t u) { return u >= 0 && u < 14 ? VarInt(PresetVar(u)) : 0; }
void SetUnitPreset(int32_t u, int32_t p)
{
    if (u >= 0 && u < 14)
        SetVarInt(PresetVar(u), p);
}
bool SplitterOrMixer(int32_t u)
{
    const char* n = UnitIconName(u);
    return std::strcmp(n, "icon_splitter") == 0 || std::strcmp(n, "icon_mixer") == 0;
}

// The answered count may exceed the twelve rows on screen, so it is clamped before it sizes the
// focus ring.
int32_t Rows() { return std::min(std::max<int32_t>(get_var_param_count(), 0), kRows); }
// Only the first four parameters are waited for: a count of 3 needs 0b111, a count of 9 needs
// 0b1111, and 0 needs nothing.
uint32_t Need(int32_t n) { return n > 0 ? (1u << std::min<int32_t>(n, 4)) - 1 : 0; }
bool MasksComplete(int32_t n)
{
    const uint32_t need = Need(n);
    return (s_f.descMask & need) == need && (s_f.valueMask & need) == need;
}

void StopTimer()
{
    if (s_f.timer) {
        lv_timer_delete(s_f.timer);
        s_f.timer = nullptr;
    }
}

// Position 8 gives parameter index 2; the fixed controls give -1, no row.
void SetFocus(int32_t f)
{
    set_var_cursor_pos(f);
    set_var_param_index(f >= kFirstRow ? f - kFirstRow : -1);
    if (f >= kFirstRow) {
        lv_obj_t* row = Ui_EditParamRow(static_cast<uint32_t>(f - kFirstRow));
        if (row)
            lv_obj_scroll_to_view(row, LV_ANIM_OFF);
    }
}

// A touch in the editor hides the cursor, leaves it on the touched control and ends adjusting.
// Pushes reach the same code with keyAction set, and then the cursor must stay as it is.
void ResetFocusForTouch(int32_t pos)
{
    if (get_var_ui_mode() != 1 || s_f.keyAction)
        return;
    set_var_param_adjust(false);
    set_var_cursor_visible(0);
    set_var_cursor_pos(pos);
    set_var_param_index(-1);
}

// The rows' own grey (sliders and the lit option boxes of two-option rows).
constexpr uint32_t kRowGrey = 0xAEAEB2;

void PaintSliders(lv_color_t col)
{
    for (uint32_t i = 0; i < kRows; ++i)
        if (lv_obj_t* s = Ui_EditParamSlider(i)) {
            lv_obj_set_style_bg_color(s, col, LV_PART_INDICATOR);
            lv_obj_set_style_bg_color(s, col, LV_PART_KNOB);
        }
}

void PaintToggles(lv_color_t col)
{
    for (uint32_t i = 0; i < kRows; ++i)
        for (uint32_t k = 0; k < 2; ++k)
            if (lv_obj_t* t = Ui_EditParamToggle(i, k)) {
                lv_obj_set_style_bg_color(t, col, 0);
                lv_obj_set_style_border_color(t, col, 0);
            }
}

void Repaint()
{
    const uint32_t c = Ui_IconColour(get_var_edit_icon_index());
    const lv_color_t col = lv_color_hex(c);
    if (lv_obj_t* m = Ui_ObjectNamed("buttons_preset_num")) {
        lv_obj_set_style_bg_opa(m, 255, LV_PART_ITEMS);
        // Mixed with 204/255 black, the unit's colour keeps about a fifth of its brightness, so
        // the checked button in full colour stands out.
        lv_obj_set_style_bg_color(m, lv_color_darken(col, 204), LV_PART_ITEMS);
        lv_obj_set_style_bg_opa(m, 255, static_cast<uint32_t>(LV_PART_ITEMS) | LV_STATE_CHECKED);
        lv_obj_set_style_bg_color(m, col, static_cast<uint32_t>(LV_PART_ITEMS) | LV_STATE_CHECKED);
    }
    PaintSliders(col);
    PaintToggles(col);
}

// Ends the wait once the needed answers are in. The acknowledgements call it after checking
// waiting, infoReceived and a known count; a count of 0 completes at once. It takes GuiMutex
// itself, so callers come without it.
void TestCompletion()
{
    const int32_t n = s_f.count;
    if (n > 0 && !MasksComplete(n))
        return;
    s_f.waiting = false;
    // A pre-selected unit has no editor open yet, so the result is only noted; action_edit_enter
    // hands it to Ui_EditOpenUnit as complete.
    if (s_f.preSlot != kNone) {
        s_f.deferred = true;
        return;
    }
    // The acknowledgements run on the link's task without the lock.
    if (GuiMutex)
        xSemaphoreTake(GuiMutex, portMAX_DELAY);
    if (s_f.coloursPending) {
        s_f.coloursPending = false;
        Repaint();
    }
    Ui_BusyHide();
    if (GuiMutex)
        xSemaphoreGive(GuiMutex);
}

void SelectPresetButton(int32_t p)
{
    lv_obj_t* m = Ui_ObjectNamed("buttons_preset_num");
    if (!m)
        return;
    for (uint32_t b = 0; b < 3; ++b)
        lv_buttonmatrix_clear_button_ctrl(m, b, LV_BUTTONMATRIX_CTRL_CHECKED);
    lv_buttonmatrix_set_button_ctrl(m, static_cast<uint32_t>(p), LV_BUTTONMATRIX_CTRL_CHECKED);
}

// A second press while one is held is ignored, so wasOn keeps the state from before the first.
void PressSwitch()
{
    const int32_t u = get_var_edit_slot();
    if (SplitterOrMixer(u) || s_sw.pressed)
        return;
    s_sw.pressed = true;
    s_sw.unit = u;
    s_sw.wasOn = UnitOn(u);
    s_sw.loads = Ui_PatchLoadCount();
    IpcReq_EffectFswPress(static_cast<uint32_t>(u));
}

// Sends nothing without a recorded press, for instance after Ui_ForgetMomentarySwitch or after
// another unit was opened.
void ReleaseSwitch()
{
    if (!s_sw.pressed)
        return;
    s_sw.unit = kNone;
    s_sw.pressed = false;
    const int32_t u = get_var_edit_slot();
    if (!SplitterOrMixer(u))
        IpcReq_EffectFswRelease(static_cast<uint32_t>(u));
}

}  // namespace

void Ui_ForgetMomentarySwitch(void)
{
    s_sw.unit = kNone;
    s_sw.pressed = false;
}

bool Ui_UndoMomentarySwitch(void)
{
    if (!s_sw.pressed || s_sw.unit == kNone)
        return false;
    // The unit is copied before the forget, which resets it. The release goes out before the
    // on/off request, so the restored state is the last one asked for.
    const uint32_t u = static_cast<uint32_t>(s_sw.unit);
    const bool wasOn = s_sw.wasOn;
    Ui_ForgetMomentarySwitch();
    IpcReq_EffectFswRelease(u);
    IpcReq_EffectOnOffSet(u, wasOn ? 1 : 0);
    IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
    return true;
}

void Ui_ClearPendingEditSlot(void)
{
    if (s_f.preSlot != kNone)
        Ui_ClearPendingSlot(static_cast<uint32_t>(s_f.preSlot));
}

namespace {

void ClickObject(const char* name)
{
    if (lv_obj_t* o = Ui_ObjectNamed(name))
        lv_obj_send_event(o, LV_EVENT_CLICKED, nullptr);
}

}  // namespace

// Makes the step grow with the square of the turn, depending on the range. For delta 3, range 1000
// gives 3*2*1000/200 = 30, range 200 gives 2*3*2 = 12, and range 20 cuts that 12 to max(20/4, 3) =
// 5. A delta of 1 stays 1, so single steps remain fine.
uint32_t Ui_EditStepSize(int32_t delta, int32_t range)
{
    const uint64_t n = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(delta)));
    if (n <= 1)
        return static_cast<uint32_t>(n);
    const uint64_t r = range < 0 ? 0 : static_cast<uint64_t>(range);
    const uint64_t quad = 2 * n * (n - 1);
    uint64_t step;
    if (r >= 1000)
        step = std::max(n, n * (n - 1) * r / 200);
    else if (r >= 61)
        step = std::max(quad, n);
    else
        step = std::min(std::max(quad, n), std::max(r / 4, n));
    // The cap lets the caller cast to int32_t and negate without overflow.
    return static_cast<uint32_t>(std::min<uint64_t>(step, INT32_MAX));
}

void Ui_HookHomeSlots(void)
{
    for (int32_t u = 0; u < 14; ++u) {
        char name[40];
        std::snprintf(name, sizeof name, "fx%02d_1__panel_fxbox_dummy", static_cast<int>(u + 1));
        lv_obj_t* box = Ui_ObjectNamed(name);
        if (!box) {
            Log_Print(0, "[UI] %s not found\n", name);
            continue;
        }
        // Removed before it is added, so hooking the same box again does not make one click run
        // the callback twice.
        lv_obj_remove_event_cb(box, Ui_OnHomeSlotClicked);
        lv_obj_add_event_cb(box, Ui_OnHomeSlotClicked, LV_EVENT_SHORT_CLICKED, nullptr);
    }
}

// Starts fetching the unit at the Home tap, before the editor opens, so that less waiting is left.
// Names fx01 to fx14 stand for units 0 to 13.
void Ui_OnHomeSlotClicked(lv_event_t* event)
{
    lv_obj_t* target = static_cast<lv_obj_t*>(lv_event_get_target(event));
    int32_t n = kNone;
    for (int32_t u = 0; u < 14 && n == kNone; ++u) {
        char name[40];
        std::snprintf(name, sizeof name, "fx%02d_1__panel_fxbox_dummy", static_cast<int>(u + 1));
        if (target && Ui_ObjectNamed(name) == target)
            n = u;
    }
    if (n == kNone)
        return;
    // Stamped even for an empty box or a repeated tap: action_edit_enter uses these to see whether
    // the chain moved or a patch loaded since.
    s_f.tapTime = Now();
    s_f.tapLoads = Ui_PatchLoadCount();
    s_f.tapped = true;
    s_f.chainMoved = false;
    // Icon 0 marks an empty position. A second tap on the pre-selected unit keeps the running
    // fetch and its start time.
    if (UnitIcon(n) == 0 || s_f.preSlot == n)
        return;
    set_var_edit_slot(n);
    // The old answers are wiped and fetchSlot is set before the requests go out, since the
    // acknowledgements run on another task and may come at once.
    s_f.descMask = 0;
    s_f.valueMask = 0;
    s_f.valuesSeen = 0;
    s_f.infoReceived = false;
    s_f.count = -1;
    s_f.waiting = true;
    s_f.preSlot = n;
    s_f.preTime = Now();
    s_f.deferred = false;
    s_f.fetchSlot = n;
    IpcReq_UnitTypeGet(static_cast<uint32_t>(n));
    IpcReq_UnitInfoGet(static_cast<uint32_t>(n));
    Ui_HideEffectPicture();
    IpcReq_EffectImage(static_cast<uint32_t>(n));
}

void action_edit_enter(void)
{
    if (get_var_ui_mode() == 1)
        return;
    Ui_PrepareEditView();
    const int32_t slot = get_var_edit_slot();
    const bool recent = s_f.tapped && Now() - s_f.tapTime <= kTapWindowMs;
    // What was tapped may no longer be there. After a chain move, a patch load or on an empty
    // position the refresh countdown is armed; otherwise it is stopped.
    if ((recent && (s_f.chainMoved || Ui_PatchLoadCount() != s_f.tapLoads)) || UnitIcon(slot) == 0) {
        Ui_RefreshCountdownArm();
        Ui_BusyShow(kBusyMs);
    } else {
        Ui_RefreshCountdownStop();
    }
    // A pre-selection up to 1500 ms old is reused; an older one, or another slot, is fetched from
    // the start.
    if (slot == s_f.preSlot && Now() - s_f.preTime <= kPreselectMs)
        Ui_EditOpenUnit(static_cast<uint32_t>(slot), true, s_f.deferred);
    else
        Ui_EditOpenUnit(static_cast<uint32_t>(slot), false, false);
}

// Makes slot the edited unit. With reuse, the count and masks of the Home fetch stay, and complete
// says that no waiting is left; without it, state and rows are cleared and the requests sent anew.
// preSlot is cleared early so that the completion ends the busy overlay instead of being deferred.
void Ui_EditOpenUnit(uint32_t slot, bool reuse, bool complete)
{
    const int32_t u = static_cast<int32_t>(slot);
    s_f.preSlot = kNone;
    s_f.fetchSlot = u;
    s_f.deferred = false;
    if (reuse) {
        if (!complete) {
            s_f.waiting = true;
            Ui_BusyShow(kBusyMs);
        }
    } else {
        s_f.count = -1;
        s_f.descMask = 0;
    s_f.valueMask = 0;
    s_f.valuesSeen = 0;
        s_f.infoReceived = false;
        s_f.waiting = true;
        set_var_param_count(0);
        Ui_ClearParamRows();
        Ui_BusyShow(kBusyMs);
        IpcReq_UnitTypeGet(slot);
        IpcReq_UnitInfoGet(slot);
        Ui_HideEffectPicture();
    }
    s_f.retries = kRetries;
    s_f.typeRetries = kTypeRetries;
    // Runs after a complete prefetch too; if the needed mask bits are set, the first tick stops
    // it.
    if (!s_f.timer)
        s_f.timer = lv_timer_create(Ui_EditPrefetchTick, kRetryMs, nullptr);
    else
        lv_timer_reset(s_f.timer);
    IpcReq_EffectImage(slot);
    s_sw.unit = kNone;
    s_sw.pressed = false;

    set_var_cursor_pos(kFirstRow);
    set_var_cursor_visible(Ui_IsRecentPress() ? 1 : 0);  // a key within 500 ms
    set_var_param_index(0);
    set_var_param_adjust(false);
    set_var_type_category(Ui_TypeCategoryOf(slot));
    set_var_edit_icon_index(UnitIcon(u));
    set_var_edit_icon_name(UnitIconName(u));
    UiChain_ShowEditIconPicture(UnitIconName(u));
    set_var_edit_unit_on(UnitOn(u));
    if (get_var_stomp_mode() != 1)
        Ui_RefreshFootswitchLeds(get_var_program_number());
    const int32_t p = UnitPreset(u);
    SelectPresetButton(p);
    set_var_edit_preset(p);
    // Works once: the flag suppresses this request for one opening and is then cleared.
    if (s_f.skipPreset)
        s_f.skipPreset = false;
    else
        IpcReq_SceneStore(static_cast<uint32_t>(p));
    if (lv_obj_t* row = Ui_EditParamRow(0))
        if (lv_obj_t* list = lv_obj_get_parent(row))
            lv_obj_scroll_to_y(list, 0, LV_ANIM_OFF);
}

// An answer for a unit no longer being fetched is dropped, or its count would be taken for the
// current one.
void Ui_PrefetchCountAck(uint32_t slot, int32_t count)
{
    if (static_cast<int32_t>(slot) != s_f.fetchSlot)
        return;
    s_f.count = count;
    if (s_f.waiting && s_f.infoReceived && count >= 0)
        TestCompletion();
}

void Ui_PrefetchDescAck(uint32_t index)
{
    // A shift by 32 or more is undefined, hence the limit; the completion test looks at bits 0 to
    // 3 only.
    if (index < 32)
        s_f.descMask = s_f.descMask | (1u << index);
    if (s_f.waiting && s_f.infoReceived && s_f.count >= 0)
        TestCompletion();
}

// valuesSeen is recorded before the waiting check, so a value that comes after completion still
// counts for Ui_IsParamValueKnown; valueMask grows only during a wait.
void Ui_ChainPrefetchAck(uint32_t slot, uint32_t index)
{
    if (static_cast<int32_t>(slot) == get_var_edit_slot() && index < 32)
        s_f.valuesSeen = s_f.valuesSeen | (1u << index);
    if (!s_f.waiting || static_cast<int32_t>(slot) != s_f.fetchSlot)
        return;
    if (index < 32)
        s_f.valueMask = s_f.valueMask | (1u << index);
    if (s_f.infoReceived && s_f.count >= 0)
        TestCompletion();
}

// Information, count, descriptors and values may come in any order: each acknowledgement tests the
// rest, and the last one needed completes the fetch.
void Ui_PrefetchInfoAck(void)
{
    s_f.infoReceived = true;
    if (s_f.waiting && s_f.count >= 0)
        TestCompletion();
}

// Asks again for what is still missing: the information, the count, then the first four
// parameters. With a count of 6, descMask 0b0011 and valueMask 0b0001 it asks for descriptors 2
// and 3 and for values 1, 2 and 3.
void Ui_EditPrefetchTick(lv_timer_t*)
{
    const int32_t u = s_f.fetchSlot;
    // Leaving the editor sets fetchSlot to none, so the timer removes itself on its next tick.
    if (u == kNone || s_f.retries <= 0) {
        StopTimer();
        return;
    }
    const uint32_t slot = static_cast<uint32_t>(u);
    const int32_t n = s_f.count;
    if (s_f.infoReceived) {
        if (n == -1) {
            --s_f.retries;
            IpcReq_UnitTypeGet(slot);
            return;
        }
        // Zero may be the true count, so it is queried again at most three times instead of
        // twenty.
        if (n == 0) {
            if (s_f.typeRetries <= 0) {
                StopTimer();
                return;
            }
            --s_f.retries;
            --s_f.typeRetries;
            IpcReq_UnitTypeGet(slot);
            return;
        }
        if (MasksComplete(n)) {
            StopTimer();
            return;
        }
        --s_f.retries;
    } else {
        --s_f.retries;
        IpcReq_UnitInfoGet(slot);
        if (n == -1) {
            IpcReq_UnitTypeGet(slot);
            return;
        }
        if (n == 0) {
            --s_f.typeRetries;
            IpcReq_UnitTypeGet(slot);
            return;
        }
    }
    // Also reached while the information is missing, if the count is known, so one tick can ask
    // for both.
    for (int32_t i = 0; i < std::min<int32_t>(n, 4); ++i) {
        if (!(s_f.descMask & (1u << i)))
            IpcReq_EffectParamListGet(slot, static_cast<uint32_t>(i));
        if (!(s_f.valueMask & (1u << i)))
            IpcReq_ParamValueGet(slot, static_cast<uint32_t>(i));
    }
}

bool Ui_EditParamStep(int32_t delta)
{
    if (delta == 0)
        return true;
    const int32_t row = get_var_cursor_pos() - kFirstRow;
    if (row >= 0 && row < kRows)
        if (lv_obj_t* r = Ui_EditParamRow(static_cast<uint32_t>(row)))
            lv_obj_scroll_to_view(r, LV_ANIM_OFF);
    const int32_t index = get_var_param_index();
    int32_t range = 0;
    if (index >= 0 && index < kRows)
        range = VarInt(kVar_param_max_1 + index) - VarInt(kVar_param_min_1 + index);
    // The slider's own range, where the slider exists, replaces the one from the variables; it
    // decides how strongly a fast turn is accelerated.
    if (lv_obj_t* s = Ui_EditParamSlider(static_cast<uint32_t>(index)))
        range = lv_slider_get_max_value(s) - lv_slider_get_min_value(s);
    const int32_t step = static_cast<int32_t>(Ui_EditStepSize(delta, range));
    IpcReq_ParamValueStep(static_cast<uint32_t>(get_var_edit_slot()), static_cast<uint32_t>(index),
                          delta < 0 ? -step : step);
    return true;
}

bool Ui_EditParamSet(uint32_t index, int32_t value)
{
    if (index > 11)
        return false;
    IpcReq_ParamValueSet(static_cast<uint32_t>(get_var_edit_slot()), index, static_cast<uint32_t>(value));
    return true;
}

void Ui_EditParamSetRange(uint32_t index, int32_t min, int32_t max, int32_t value)
{
    // An empty or reversed range is ignored and leaves slider and variables as they were.
    if (index > 11 || min >= max)
        return;
    SetVarInt(kVar_param_min_1 + static_cast<int32_t>(index), min);
    SetVarInt(kVar_param_max_1 + static_cast<int32_t>(index), max);
    SetVarInt(kVar_param_value_1 + static_cast<int32_t>(index), value);
    if (lv_obj_t* s = Ui_EditParamSlider(index)) {
        // Range before value: LVGL clamps the value to the current range, so with an old range of
        // 0..10 a new value of 50 would be cut to 10.
        lv_slider_set_range(s, min, max);
        lv_slider_set_value(s, value, LV_ANIM_OFF);
        lv_obj_remove_flag(s, LV_OBJ_FLAG_HIDDEN);
    }
}

void Ui_EditFocusShow(void)
{
    set_var_cursor_visible(1);
    const int32_t n = Rows() + kFirstRow;
    // Wraps into the ring from both sides: with 4 rows n is 10, so position 12 becomes 2 and -1
    // becomes 9. The position may date from a unit with more rows.
    int32_t f = ((get_var_cursor_pos() % n) + n) % n;
    // Stomp mode 1 leaves out the presets at 3 to 5. Without rows n is 6 and kFirstRow % n gives
    // 0, the close control.
    if (get_var_stomp_mode() == 1 && f >= 3 && f <= 5)
        f = kFirstRow % n;
    SetFocus(f);
}

void Ui_EditFocusStep(int32_t delta)
{
    set_var_cursor_visible(1);
    const int32_t n = Rows() + kFirstRow;
    int32_t f = Ui_StepIndex(get_var_cursor_pos(), n, delta, 0);
    // The skip follows the turn: forwards to the first row, backwards to the type name at 2. Going
    // to the first row both ways would trap a backward turn there.
    if (get_var_stomp_mode() == 1 && f >= 3 && f <= 5)
        f = delta >= 0 ? kFirstRow % n : 2;
    SetFocus(f);
}

// Row 3 becomes position 9 and is in adjusting mode at once, without a push.
void Ui_EditFocusParam(uint32_t index)
{
    if (index >= kRows)
        return;
    set_var_cursor_pos(static_cast<int32_t>(index) + kFirstRow);
    set_var_cursor_visible(1);
    set_var_param_adjust(true);
}

// Works in stages: a push first ends adjusting, else shows a hidden cursor, else acts on the
// focused position. A row starts adjusting; a fixed control is operated.
void action_edit_push(void)
{
    if (get_var_param_adjust()) {
        set_var_param_adjust(false);
        set_var_cursor_visible(1);
        return;
    }
    if (get_var_cursor_visible() == 0) {
        Ui_EditFocusShow();
        return;
    }
    const int32_t f = get_var_cursor_pos();
    if (f >= kFirstRow) {
        set_var_param_adjust(true);
        return;
    }
    Ui_StampPress();
    // Holds during the calls below and is cleared after them; lv_obj_send_event runs the handlers
    // before it returns, so they still see it.
    s_f.keyAction = true;
    if (f == 0) {
        ClickObject("close_dummy");
    } else if (f == 1) {
        PressSwitch();
    } else if (f == 2) {
        ClickObject("type_name_dummy");
    } else if (f >= 3 && f <= 5 && get_var_stomp_mode() != 1) {
        SelectPresetButton(f - 3);
        // Set first, because action_preset_select reads the choice from this variable.
        set_var_edit_preset(f - 3);
        action_preset_select();
    }
    s_f.keyAction = false;
}

void action_edit_push_release(void)
{
    s_f.keyAction = true;
    ReleaseSwitch();
    s_f.keyAction = false;
}

void action_param_adjust_exit(void)
{
    set_var_param_adjust(false);
    set_var_cursor_visible(0);
}

void Ui_EditParamAdjustEnd(void)
{
    if (get_var_param_adjust())
        set_var_param_adjust(false);
}

void action_param_rows_invalidate(void)
{
    if (lv_obj_t* row = Ui_EditParamRow(0))
        if (lv_obj_t* list = lv_obj_get_parent(row))
            lv_obj_invalidate(list);
}

void action_edit_colours(void) { Repaint(); }

// Every row back to its own grey, then the sliders in the unit's colour.
void action_edit_rows_reset(void)
{
    Ui_EditHookRows();
    PaintSliders(lv_color_hex(kRowGrey));
    PaintToggles(lv_color_hex(kRowGrey));
    PaintSliders(lv_color_hex(Ui_IconColour(get_var_edit_icon_index())));
}

void action_effect_onoff(void)
{
    ResetFocusForTouch(1);
    const int32_t u = get_var_edit_slot();
    if (!SplitterOrMixer(u))
        IpcReq_EffectOnOffToggle(static_cast<uint32_t>(u));
}

void action_onoff_switch_press(void)
{
    ResetFocusForTouch(1);
    PressSwitch();
}
void action_switch_press(void) { PressSwitch(); }
void action_onoff_switch_release(void) { ReleaseSwitch(); }
void action_switch_release(void) { ReleaseSwitch(); }

// A changed preset is sent and the values are fetched again; pressing the current one asks for its
// parameter list, at most once in 500 ms. Preset p sits at focus position p + 3.
void action_preset_select(void)
{
    const int32_t u = get_var_edit_slot();
    const int32_t p = get_var_edit_preset();
    ResetFocusForTouch(p + 3);
    if (p != UnitPreset(u)) {
        IpcReq_SceneStore(static_cast<uint32_t>(p));
        IpcReq_SceneParamSet(static_cast<uint32_t>(u), static_cast<uint32_t>(get_var_program_number()),
                             static_cast<uint32_t>(p));
        SelectPresetButton(p);
        // Updated without waiting for an answer, so the next press on the same button takes the
        // path below.
        SetUnitPreset(u, p);
        for (int32_t i = 0; i < get_var_param_count(); ++i)
            IpcReq_ParamValueGet(static_cast<uint32_t>(u), static_cast<uint32_t>(i));
        return;
    }
    const uint32_t now = Now();
    if (s_lastPreset.valid && now - s_lastPreset.time < kPresetRepeatMs)
        return;
    s_lastPreset = {true, p, u, now};
    Ui_RememberPresetQuery(static_cast<uint32_t>(u), static_cast<uint32_t>(p));
    IpcReq_SceneParamListGet(static_cast<uint32_t>(u));
}

// Ui_EditOpenUnit uses the flag up; a change to a mode other than the editor drops it.
void Ui_EditSkipPresetReport(void) { s_f.skipPreset = true; }

void Ui_EditRefreshAfterTypeChange(uint32_t slot)
{
    if (get_var_ui_mode() != 1 || static_cast<int32_t>(slot) != get_var_edit_slot())
        return;
    // Both flags are set before the opening: it reads skipPreset itself, and the completion, which
    // may follow quickly on the link's task, reads coloursPending.
    s_f.skipPreset = true;
    s_f.coloursPending = true;
    Ui_EditOpenUnit(slot, false, false);
}

// A descriptor answered after its row's value keeps the value.
uint32_t Ui_IsParamValueKnown(uint32_t index) { return index < 32 && (s_f.valuesSeen & (1u << index)) ? 1u : 0u; }

// True for the open unit as well as a pre-selected one, since both use fetchSlot.
bool Ui_IsPendingSlot(uint32_t slot) { return s_f.fetchSlot != kNone && s_f.fetchSlot == static_cast<int32_t>(slot); }

// Compares with preSlot, which is none once the unit is open, so an open unit's fetch is not
// cancelled here.
void Ui_ClearPendingSlot(uint32_t slot)
{
    if (s_f.preSlot == kNone || s_f.preSlot != static_cast<int32_t>(slot))
        return;
    s_f.preSlot = kNone;
    s_f.fetchSlot = kNone;
    s_f.deferred = false;
}

// Returns false when a pre-selection was dropped, true when there was none. chainMoved stays set
// until the next tap on a Home box.
bool Ui_NoteChainMoved(void)
{
    s_f.chainMoved = true;
    if (s_f.preSlot != kNone) {
        Ui_ClearPendingSlot(static_cast<uint32_t>(s_f.preSlot));
        return false;
    }
    return true;
}

void Ui_OnUiModeChanged(int32_t old_mode, int32_t new_mode)
{
    if (old_mode == new_mode)
        return;
    // Mode 1 is the editor. With fetchSlot at none, late count and value answers no longer change
    // the fetch.
    if (old_mode == 1) {
        s_f.fetchSlot = kNone;
        s_f.waiting = false;
        s_f.coloursPending = false;
        Ui_BusyHide();
    }
    if (new_mode != 1) {
        if (s_f.preSlot != kNone) {
            s_f.preSlot = kNone;
            s_f.fetchSlot = kNone;
            s_f.deferred = false;
            s_f.waiting = false;
        }
        s_f.skipPreset = false;
    }
    // A change from 1 to 2 is leaving, 0 to 1 is entering unless stomp mode is 1, and 1 to 0 is
    // neither.
    const bool leaving = old_mode <= 1 && new_mode >= 2;
    const bool entering = old_mode == 0 && new_mode == 1 && get_var_stomp_mode() != 1;
    if (leaving || entering) {
        bool sent = false;
        // Each held footswitch with function 0 gets its own request; the unit list is asked for
        // once after them.
        for (uint32_t k = 0; k < 4; ++k)
            if (Port_IsInputActive(5 + k) && VarInt(kVar_footswitch_function_1 + static_cast<int32_t>(k)) == 0) {
                IpcReq_SceneSlotPrev(k);
                sent = true;
            }
        if (sent)
            IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
    }
    if (old_mode == 1 && s_sw.pressed && s_sw.unit != kNone) {
        const int32_t u = s_sw.unit;
        s_sw.pressed = false;
        s_sw.unit = kNone;
        // After another patch load the same number may be a different unit, so the release goes
        // out only if the count still equals the one at the press.
        if (!SplitterOrMixer(u) && Ui_PatchLoadCount() == s_sw.loads) {
            IpcReq_EffectFswRelease(static_cast<uint32_t>(u));
            IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
        }
    }
}

void Ui_RegisterEditActions(void)
{
    FlowAction* t = Ui_ActionTable();
    t[7] = action_param_rows_invalidate;
    t[10] = action_effect_onoff;
    t[11] = action_onoff_switch_press;
    t[12] = action_onoff_switch_release;
    t[14] = action_edit_push_release;
    t[16] = action_edit_push;
    t[19] = action_param_adjust_exit;
    t[22] = action_edit_enter;
    t[24] = action_edit_colours;
    t[25] = action_edit_rows_reset;
    t[38] = action_preset_select;
    t[138] = action_switch_press;
    t[139] = action_switch_release;
}

EditFetchView Ui_EditFetchState(void)
{
    // Filled by position, so the order must follow the fields of EditFetchView.
    return {s_f.fetchSlot, s_f.preSlot, s_f.count, s_f.descMask, s_f.valueMask, s_f.infoReceived, s_f.waiting,
            s_f.coloursPending, s_f.deferred, s_f.skipPreset, s_f.chainMoved, s_f.retries, s_f.typeRetries,
            s_f.timer != nullptr, s_sw.pressed, s_sw.unit};
}

void Ui_EditResetForTest(void)
{
    // Stopped first, because the assignment below would lose the pointer while the timer kept
    // running.
    StopTimer();
    s_f = Fetch{};
    s_sw = Switch{};
    s_lastPreset = PresetPress{};
}

// The edit view's answers.
void Ui_UnitTypeNameAnswer(const char* name) { set_var_unit_type_name(name); }
void Ui_EditUnitOnAnswer(uint32_t on) { set_var_edit_unit_on(on != 0); }
void Ui_ParamCountAnswer(uint32_t count) { set_var_param_count(static_cast<int32_t>(count)); }
int32_t Ui_ParamCountShown(void) { return get_var_param_count(); }
