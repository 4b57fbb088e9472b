// Row sliders: presses select the row, horizontal drags set values (discrete
// positions, absolute for wide ranges, relative otherwise), a double tap sets
// the default. Runs on the GUI task.
#include "panelfw/ui/edit/menu_slider.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "native_vars.h"
#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/ui_helpers.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/gui/ui_steps.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/edit/edit_param.h"
#include "panelfw/ui/home/home_logic.h"

namespace {

constexpr int32_t kModes = 16;
// Indexed by ui_mode. The pointer is kept, not a copy, so a registered table must outlive its use;
// a null entry makes the handlers return early.
const MenuSliderOps* s_ops[kModes];

// State of the one current touch, shared by the rows. dragStartedHere outlives dragging: release
// clears dragging, while this flag stays set so that a click following a drag is not taken for a
// tap.
struct SliderTouch {
    uint8_t dragging = 0, dragStartedHere = 0;
    lv_obj_t* slider = nullptr;
    int32_t startValue = 0;
    uint8_t pendingSend = 0;
    int32_t pendingDelta = 0;
    uint32_t lastSendTick = 0;
    int32_t lastValue = INT32_MIN;
    int32_t startX = 0, startY = 0, anchorX = 0;
    int32_t row = -1, lastTapRow = -1;
    uint32_t lastTapTick = 0;
};
SliderTouch s_t;

// Null when ui_mode lies outside 0..15 or has no operations registered, so callers must test the
// result.
const MenuSliderOps* Ops()
{
    const int32_t m = get_var_ui_mode();
    return m >= 0 && m < kModes ? s_ops[m] : nullptr;
}

// Returns max minus min, one less than the number of positions: limits 0 and 3 give a range of 3
// and four positions.
int32_t Range(const MenuSliderOps* o, int32_t row, int32_t* min = nullptr)
{
    int32_t lo = 0, hi = 0;
    o->range(row, &lo, &hi);
    if (min)
        *min = lo;
    return hi - lo;
}

// The effect editor's rows.
lv_obj_t* EditSlider(int32_t row) { return row >= 0 ? Ui_EditParamSlider(static_cast<uint32_t>(row)) : nullptr; }
void EditRange(int32_t row, int32_t* min, int32_t* max)
{
    *min = *max = 0;
    // A live slider's limits win; without one, rows 0..11 fall back to the variables and other
    // rows get 0..0.
    if (lv_obj_t* s = EditSlider(row)) {
        *min = lv_slider_get_min_value(s);
        *max = lv_slider_get_max_value(s);
    } else if (row >= 0 && row < 12) {
        *min = NativeVarTable[kVar_param_min_1 + row].get_int();
        *max = NativeVarTable[kVar_param_max_1 + row].get_int();
    }
}
int32_t EditShown(int32_t row) { return row >= 0 && row < 12 ? NativeVarTable[kVar_param_value_1 + row].get_int() : 0; }
void EditSelect(int32_t row)
{
    // A negative row would become a huge index in the unsigned cast.
    if (row >= 0)
        Ui_EditFocusParam(static_cast<uint32_t>(row));
}
void EditSet(int32_t row, int32_t value)
{
    int32_t lo, hi;
    EditRange(row, &lo, &hi);
    // std::clamp needs its low bound not above its high one; with inverted limits the value is
    // pinned to lo.
    value = std::clamp(value, lo, std::max(lo, hi));
    if (value == EditShown(row))
        return;
    Ui_EditParamSet(static_cast<uint32_t>(row), value);
}
void EditStep(int32_t row, int32_t start, int32_t delta)
{
    // The sum is formed in 64 bits so that a large delta cannot overflow; EditSet then limits it
    // to the row's range.
    EditSet(row, static_cast<int32_t>(std::clamp<int64_t>(int64_t(start) + delta, INT32_MIN, INT32_MAX)));
}
const MenuSliderOps kEditOps = {EditSlider, EditRange, EditShown, EditSelect, EditSet, EditStep, nullptr};

// Uses up the row number noted when the touch began. A token of 2 lets only row 2 be selected,
// while a negative token lets every row through. Since taking it resets it, a second call in the
// same touch is allowed.
bool PressAllowed(int32_t row)
{
    const int32_t token = Gui_TakePressToken();
    return token < 0 || token == row;
}

// The slider's area without its left and right padding. The width can come out below 1 when the
// padding is large; the mapping functions handle that.
void InnerArea(lv_obj_t* s, int32_t* left, int32_t* width)
{
    lv_area_t a;
    lv_obj_get_coords(s, &a);
    const int32_t pl = lv_obj_get_style_pad_left(s, LV_PART_MAIN);
    const int32_t pr = lv_obj_get_style_pad_right(s, LV_PART_MAIN);
    *left = a.x1 + pl;
    *width = lv_area_get_width(&a) - pl - pr;
}

// Falls back to the active input device when the event carries none. On false, the point is left
// unset.
bool PointerOf(lv_event_t* e, lv_point_t* p)
{
    lv_indev_t* in = lv_event_get_indev(e);
    if (!in)
        in = lv_indev_active();
    if (!in)
        return false;
    lv_indev_get_point(in, p);
    return true;
}

// Handles the two kinds of row whose value follows the pointer's position: ranges of 2 to 4, and
// ranges with more units than the slider has pixels. For other ranges it does nothing, as those
// are dragged relatively in Pressing.
void SendFromPointer(const MenuSliderOps* o, int32_t row, lv_obj_t* s, int32_t x)
{
    int32_t min = 0;
    const int32_t range = Range(o, row, &min);
    int32_t left, w;
    InnerArea(s, &left, &w);
    int32_t v;
    if (range >= 2 && range <= 4) {
        v = min + MenuSlider_DiscreteIndex(range + 1, x, left, w);
    } else if (range > lv_obj_get_width(s)) {
        v = MenuSlider_AbsoluteValue(min, min + range, x, left, w);
    } else {
        return;
    }
    // Pointer events repeat while the finger rests on one position, so a value is passed on once.
    // INT32_MIN means nothing was sent yet in this touch.
    if (v != s_t.lastValue) {
        s_t.lastValue = v;
        MenuRow_SetFromUi(row, v);
    }
}

// Runs on each pressing event: first decides whether the movement is a horizontal drag, then sets
// the value by position or by distance from the anchor, depending on the row's range.
void Pressing(lv_event_t* e, const MenuSliderOps* o, lv_obj_t* s)
{
    lv_point_t p;
    if (!PointerOf(e, &p))
        return;
    const int32_t row = s_t.row;
    if (!s_t.dragging) {
        const int32_t dx = p.x - s_t.startX, dy = p.y - s_t.startY;
        // A drag needs at least 10 pixels sideways and more sideways than vertical movement. With
        // dx 12 and dy 15 nothing happens, which leaves the gesture to scrolling.
        if ((dx >= -9 && dx <= 9) || std::abs(dx) <= std::abs(dy))
            return;
        s_t.dragging = s_t.dragStartedHere = 1;
        // Stops the drag from also scrolling the parent; the release handler puts the flag back.
        lv_obj_remove_flag(s, LV_OBJ_FLAG_SCROLL_CHAIN);
        set_var_int_103(row);
        set_var_param_index(row);
        // Selects here as well, because the press token may have refused the selection at the
        // press.
        o->select(row);
        // The anchor sits at the threshold, so the value does not jump when the drag starts: from
        // 100 to 112 the anchor is 110 and 2 pixels count.
        s_t.anchorX = s_t.startX + (dx > 0 ? 10 : -10);
    }
    // The slider is checked while its row is the edited one, which every
    // press makes it; a two-option row hides its slider and takes clicks on
    // its options instead, so the checked state is no reason to ignore a drag.
    const int32_t range = Range(o, row);
    const int32_t width = lv_obj_get_width(s);
    if ((range >= 2 && range <= 4) || range > width) {
        SendFromPointer(o, row, s, p.x);
        return;
    }
    if (range < 1)
        return;
    // Pixels that cover the full range, capped at the slider's width. Range 10 at 30 pixels a step
    // asks for 300; on a slider 200 wide it becomes 200, or 20 pixels a unit. The lower bound of 1
    // protects the division below.
    const int32_t eff = std::max<int32_t>(1, std::min(range * MenuSlider_PixelsPerStep(range), width));
    // Division truncates towards zero, so a unit counts once it is fully covered: 50 pixels with
    // range 10 and eff 200 give 2.
    const int32_t d = static_cast<int32_t>(int64_t(range) * (p.x - s_t.anchorX) / eff);
    // The parameter editor steps from the value now shown and moves the anchor along. The other
    // modes keep the anchor and send the whole distance from the start value each time.
    if (get_var_ui_mode() == 1) {
        if (d == 0)
            return;
        const int32_t before = o->shown(row);
        int32_t lo = 0, hi = 0;
        o->range(row, &lo, &hi);
        const int64_t target = std::clamp<int64_t>(int64_t(before) + d, lo, std::max(lo, hi));
        o->step(row, before, d);
        // The anchor advances by whole units and the rest carries over: with range 10 and eff 200,
        // d = 2 moves it 40 of 50 covered pixels. At a limit the value stays and so does the
        // anchor, so the pointer must come back past it before the value turns round.
        if (target != before) {
            // the value changed: the anchor moves by what the pointer covered
            if (eff < range)
                s_t.anchorX = p.x;
            else
                s_t.anchorX += static_cast<int32_t>(int64_t(d) * eff / range);
        }
        return;
    }
    s_t.pendingDelta = d;
    s_t.pendingSend = 1;
    const uint32_t now = lv_tick_get();
    // At most one step goes out per 65 ms. Skipped ones lose nothing, since each delta is the
    // total from the anchor, and the last pending one is sent on release.
    if (now - s_t.lastSendTick > 65) {
        o->step(row, s_t.startValue, d);
        s_t.lastSendTick = now;
        s_t.pendingSend = 0;
    }
}

}  // namespace

// Maps a pointer position to the nearest of n evenly spaced positions. With n = 4 and w = 100, an
// offset of 40 gives num 123 and (246 + 100) / 200 = 1; an offset of 60 gives 2. Positions outside
// the slider end at the first or last index.
int32_t MenuSlider_DiscreteIndex(int32_t n, int32_t x, int32_t inner_left, int32_t w)
{
    if (w < 1 || n < 2)
        return 0;
    // The + 1 makes the last inner pixel count as the full width.
    const int64_t num = int64_t(n - 1) * (x - inner_left + 1);
    // round half away from zero
    int64_t idx = num >= 0 ? (2 * num + w) / (2 * w) : -((-2 * num + w) / (2 * w));
    return static_cast<int32_t>(std::clamp<int64_t>(idx, 0, n - 1));
}

// Chooses the grid for wide ranges. Each bound is 61 times its step, so below 15250 a range spans
// fewer than 61 steps: 1000 gets step 20, which is 50 steps. Larger ranges stay at 500.
int32_t MenuSlider_StepOfRange(int64_t r)
{
    if (r < 122) return 2;
    if (r < 305) return 5;
    if (r < 610) return 10;
    if (r < 1220) return 20;
    if (r < 1525) return 25;
    if (r < 3050) return 50;
    if (r < 6100) return 100;
    if (r < 12200) return 200;
    if (r < 15250) return 250;
    return 500;
}

// Maps linearly, then rounds to the step grid. For 0..1000 on 200 pixels, an offset of 51 gives
// 102200 / 400 = 255, and step 20 turns that into 260.
int32_t MenuSlider_AbsoluteValue(int32_t min, int32_t max, int32_t x, int32_t left, int32_t w)
{
    // Beyond either end the exact limit is returned, so min and max can be reached even when they
    // are not on the grid.
    if (w < 1 || x < left)
        return min;
    if (x > left + w - 1)
        return max;
    const int64_t range = int64_t(max) - min;
    int64_t v = min + (w + 2 * int64_t(x - left) * range) / (2 * int64_t(w));
    const int64_t step = MenuSlider_StepOfRange(range);
    // Grid values are multiples of the step counted from zero, not from min, and negative values
    // are rounded as mirror images of positive ones.
    const int64_t q = v >= 0 ? (v + step / 2) / step : -((-v + step / 2) / step);
    v = q * step;
    // A grid value may fall outside the limits: with 5..1005 and step 20, a v of 5 rounds to 0 and
    // is brought back to 5.
    return static_cast<int32_t>(std::clamp<int64_t>(v, min, max));
}

int32_t MenuSlider_PixelsPerStep(int32_t range)
{
    switch (range) {
    case 1: return 100;
    case 2: return 70;
    case 3: return 50;
    default: return 30;
    }
}

// Replaces the mode's table; null removes it. Modes outside 0..15 are ignored.
void MenuSlider_SetOps(int32_t mode, const MenuSliderOps* ops)
{
    if (mode >= 0 && mode < kModes)
        s_ops[mode] = ops;
}

// Uses the mode passed in, not the current ui_mode, so a row can be styled while another mode is
// active.
void MenuRow_ApplyStyle(int32_t row, int32_t mode)
{
    const MenuSliderOps* o = mode >= 0 && mode < kModes ? s_ops[mode] : nullptr;
    if (!o)
        return;
    lv_obj_t* s = o->slider(row);
    if (!s)
        return;
    const int32_t r = Range(o, row);
    // Rows of three to five positions hide the indicator bar, as MenuSlider_DrawTicks marks their
    // positions instead.
    lv_obj_set_style_bg_opa(s, r >= 2 && r <= 4 ? LV_OPA_TRANSP : LV_OPA_COVER, LV_PART_INDICATOR);
}

void MenuRow_Hook(lv_obj_t* label, lv_obj_t* slider, int32_t row, int32_t mode)
{
    void* rowData = reinterpret_cast<void*>(static_cast<intptr_t>(row));
    // The row sits in the low 8 bits and the mode above them: row 2 in mode 6 is 0x602. A row must
    // therefore fit 0..255.
    void* drawData = reinterpret_cast<void*>(static_cast<intptr_t>(row | (mode << 8)));
    if (label) {
        // Earlier registrations are removed until none is left, so hooking the same object again
        // does not make one event run twice.
        while (lv_obj_remove_event_cb(label, MenuRow_OnPressed)) {
        }
        lv_obj_add_event_cb(label, MenuRow_OnPressed, LV_EVENT_PRESSED, rowData);
    }
    if (slider) {
        while (lv_obj_remove_event_cb(slider, MenuSlider_OnEvent)) {
        }
        while (lv_obj_remove_event_cb(slider, MenuSlider_DrawTicks)) {
        }
        for (lv_event_code_t c : {LV_EVENT_PRESSED, LV_EVENT_PRESSING, LV_EVENT_RELEASED, LV_EVENT_PRESS_LOST,
                                  LV_EVENT_SHORT_CLICKED})
            lv_obj_add_event_cb(slider, MenuSlider_OnEvent, c, rowData);
        lv_obj_add_event_cb(slider, MenuSlider_DrawTicks, LV_EVENT_DRAW_MAIN_END, drawData);
    }
    MenuRow_ApplyStyle(row, mode);
}

void MenuRow_SetFromUi(int32_t row, int32_t value)
{
    const MenuSliderOps* o = Ops();
    // A value equal to the one shown is dropped, so repeated touches do not reach the menu's set
    // operation.
    if (o && value != o->shown(row))
        o->set(row, value);
}

bool MenuSlider_IsDragging(int32_t row) { return s_t.dragging && s_t.row == row; }

void MenuRow_OnPressed(lv_event_t* e)
{
    const int32_t row = static_cast<int32_t>(reinterpret_cast<intptr_t>(lv_event_get_user_data(e)));
    // Stored even if the token refuses the selection below, because action_slider_value reads the
    // row from this variable.
    set_var_menu_row_event(row);
    const MenuSliderOps* o = Ops();
    if (o && PressAllowed(row))
        o->select(row);
}

void MenuSlider_OnEvent(lv_event_t* e)
{
    const MenuSliderOps* o = Ops();
    if (!o)
        return;
    const int32_t row = static_cast<int32_t>(reinterpret_cast<intptr_t>(lv_event_get_user_data(e)));
    lv_obj_t* s = static_cast<lv_obj_t*>(lv_event_get_current_target(e));
    switch (lv_event_get_code(e)) {
    case LV_EVENT_PRESSED: {
        if (PressAllowed(row))
            o->select(row);
        // Each press starts from a clean state, so a delta or drag mark left by the previous touch
        // cannot affect this one.
        s_t.dragging = s_t.dragStartedHere = s_t.pendingSend = 0;
        s_t.startValue = 0;
        s_t.lastSendTick = 0;
        s_t.lastValue = INT32_MIN;
        s_t.row = row;
        s_t.slider = s;
        // Relative drags outside the editor count from this value for the whole touch.
        s_t.startValue = o->shown(row);
        lv_point_t p;
        if (PointerOf(e, &p)) {
            s_t.startX = s_t.anchorX = p.x;
            s_t.startY = p.y;
        }
        break;
    }
    case LV_EVENT_PRESSING:
        // The touch state belongs to the slider that was pressed; events from another slider or
        // row are ignored.
        if (s == s_t.slider && s_t.row == row)
            Pressing(e, o, s);
        break;
    case LV_EVENT_RELEASED:
    case LV_EVENT_PRESS_LOST:
        lv_obj_add_flag(s, LV_OBJ_FLAG_SCROLL_CHAIN);
        // Sends the last delta held back by the 65 ms limit; without it the value would stop short
        // of where the finger was lifted.
        if (s_t.pendingSend && s_t.row >= 0) {
            o->step(s_t.row, s_t.startValue, s_t.pendingDelta);
            s_t.pendingSend = 0;
        }
        s_t.dragging = 0;
        s_t.slider = nullptr;
        s_t.row = -1;
        break;
    case LV_EVENT_SHORT_CLICKED: {
        // A double tap is not used in the parameter editor or for ranges up to 4, and a click that
        // ends a drag does not count as a tap.
        if (get_var_ui_mode() == 1 || Range(o, row) <= 4 || s_t.dragStartedHere) {
            s_t.dragStartedHere = 0;
            return;
        }
        const uint32_t now = lv_tick_get();
        // The first tap is noted; a second on the same row within 250 ms asks for the default. A
        // later tap or one on another row counts as a new first tap.
        if (row != s_t.lastTapRow || now - s_t.lastTapTick > 250) {
            s_t.lastTapRow = row;
            s_t.lastTapTick = now;
            return;
        }
        // Forget the pair, so a third quick tap starts a new one.
        s_t.lastTapRow = -1;
        int32_t v;
        if (o->defaultValue && o->defaultValue(row, &v))
            MenuRow_SetFromUi(row, v);
        break;
    }
    default: break;
    }
}

void MenuSlider_DrawTicks(lv_event_t* e)
{
    const intptr_t data = reinterpret_cast<intptr_t>(lv_event_get_user_data(e));
    const int32_t row = static_cast<int32_t>(data & 0xFF), mode = static_cast<int32_t>(data >> 8);
    const MenuSliderOps* o = mode >= 0 && mode < kModes ? s_ops[mode] : nullptr;
    if (!o)
        return;
    int32_t min = 0;
    const int32_t range = Range(o, row, &min);
    if (range < 2 || range > 4)
        return;
    lv_obj_t* s = static_cast<lv_obj_t*>(lv_event_get_current_target(e));
    lv_layer_t* layer = lv_event_get_layer(e);
    if (!s || !layer)
        return;
    lv_area_t a;
    lv_obj_get_coords(s, &a);
    int32_t left, w;
    InnerArea(s, &left, &w);
    const int32_t n = range + 1;
    // Zero-based index of the slider's own value. That position gets no mark below.
    const int32_t current = lv_slider_get_value(s) - min;
    const int32_t mid = (a.y1 + a.y2) / 2;
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.bg_color = lv_obj_get_style_bg_color(s, LV_PART_KNOB);
    d.bg_opa = LV_OPA_COVER;
    d.radius = 0;
    // Draws 5 by 5 pixel marks, as LVGL areas include both edges. With w = 100 and four positions
    // they start at left + 1, + 30, + 63 and + 95; the outer two are set inwards to stay inside
    // the slider.
    for (int32_t i = 0; i < n; ++i) {
        if (i == current)
            continue;
        int32_t x;
        if (i == 0)
            x = left + 1;
        else if (i == n - 1)
            x = left + w - 5;
        else
            x = i * w / (n - 1) + left - 3;
        const lv_area_t m = {x, mid - 2, x + 4, mid + 2};
        lv_draw_rect(layer, &d, &m);
    }
}

namespace {
// The touch that clicked: the flow runs the action after the event, when no
// input device is active any more; the display's pointer keeps its last point.
lv_indev_t* PointerOf(lv_obj_t* obj)
{
    if (lv_indev_t* in = lv_indev_active())
        return in;
    return Ui_FindPointerInputOf(obj);
}
}  // namespace

// Runs for the row stored by the last press: selects it and, for ranges of 2 to 4, sets the
// position under the pointer.
void action_slider_value(void)
{
    const int32_t row = get_var_menu_row_event();
    const MenuSliderOps* o = Ops();
    if (!o || row < 0)
        return;
    set_var_int_103(row);
    if (get_var_ui_mode() == 1)
        set_var_param_index(row);
    o->select(row);
    lv_obj_t* s = o->slider(row);
    const int32_t range = Range(o, row);
    // After a drag the value already follows the finger, so the tap position is not applied on
    // top.
    if (s && !s_t.dragStartedHere && range >= 2 && range <= 4) {
        lv_point_t p;
        lv_indev_t* in = PointerOf(s);
        if (in) {
            lv_indev_get_point(in, &p);
            // Clears the repeat filter, or a tap on the value sent last would be skipped even if
            // the shown value has changed since.
            s_t.lastValue = INT32_MIN;
            SendFromPointer(o, row, s, p.x);
        }
    }
}

void action_031(void) { action_slider_value(); }

void action_slider_value_alt(void)
{
    const int32_t row = get_var_menu_row_event();
    const MenuSliderOps* o = Ops();
    if (!o || row < 0)
        return;
    o->select(row);
    lv_obj_t* s = o->slider(row);
    lv_indev_t* in = s ? PointerOf(s) : nullptr;
    if (!in)
        return;
    lv_point_t p;
    lv_indev_get_point(in, &p);
    lv_obj_t* rowObj = lv_obj_get_parent(s);
    lv_area_t a;
    lv_obj_get_coords(rowObj ? rowObj : s, &a);
    int32_t lo = 0, hi = 0;
    o->range(row, &lo, &hi);
    // The halves of the parent row act as the two options: for x from 0 to 319 the middle is 159,
    // so 158 picks the minimum and 159 the maximum.
    MenuRow_SetFromUi(row, p.x < (a.x1 + a.x2) / 2 ? lo : hi);
}

void action_home_encoder(void)
{
    const int32_t raw = get_var_encoder_delta();
    // Cleared as soon as it is read, so the same turn is not counted again on the next call.
    set_var_encoder_delta(0);
    const int32_t mode = get_var_ui_mode();
    if (mode == 1) {
        if (get_var_param_adjust()) {
            // The raw delta goes on unclamped here, unlike the focus steps.
            Ui_EditParamStep(raw);
        } else if (get_var_cursor_visible()) {
            Ui_RateLimitedStep(Ui_EditFocusStep, Ui_EncoderClamp(raw));
        } else {
            // With the cursor hidden, the first turn just shows it and its amount is dropped.
            Ui_EditFocusShow();
        }
    } else if (mode == 0) {
        // Includes turns collected while another mode was active; the accumulator is emptied even
        // if the sum is zero.
        const int32_t sum = get_var_encoder_accum() + raw;
        set_var_encoder_accum(0);
        if (sum != 0)
            Ui_RateLimitedStep(Ui_HomeFocusStep, Ui_EncoderClamp(sum));
    } else {
        // Modes other than 0 and 1 only collect the turn here, for later use.
        set_var_encoder_accum(get_var_encoder_accum() + raw);
    }
}

void Ui_EditHookRows(void)
{
    for (int32_t i = 0; i < 12; ++i) {
        char name[40];
        // Object names count from 1 while rows count from 0, so row 0 is hooked to
        // param1__panel_frame.
        std::snprintf(name, sizeof name, "param%d__panel_frame", static_cast<int>(i + 1));
        MenuRow_Hook(Ui_ObjectNamed(name), Ui_EditParamSlider(static_cast<uint32_t>(i)), i, 1);
    }
}

// Should run before Ui_EditHookRows: until then mode 1 has no operations and the styling done by
// the hook has no effect.
void Ui_RegisterSliderActions(void)
{
    MenuSlider_SetOps(1, &kEditOps);
    FlowAction* t = Ui_ActionTable();
    t[15] = action_home_encoder;
    t[31] = action_031;
    t[108] = action_slider_value;
    t[111] = action_slider_value_alt;
}

// Resets the touch state alone; registered operations stay.
void MenuSlider_ResetForTest(void) { s_t = SliderTouch{}; }
