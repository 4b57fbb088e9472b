/*
 * Draws a grid of text buttons inside one object and turns pointer and key input on them into
 * value-changed events. A map of strings fills three parallel vectors for text, row and control
 * bits, which share one index, the button id. Drawing and hit testing both take a button's place
 * from lv_buttonmatrix_get_button_area, so what is shown and what can be pressed agree. Input
 * moves the selection, and Fire updates the checked state before it sends the event. Control bits
 * must be set after the map, because a new map resets them.
 */
#include <cstring>
#include <string>
#include <vector>

#include "platform/lvgl/widgets/lv_widget_base.h"
#include "platform/lvgl/widgets/lv_buttonmatrix_data.h"

namespace {
LvButtonMatrix* Data(const lv_obj_t* o) { return LvWidget_Data<LvButtonMatrix>(o); }

// A width of 0 counts as 1, so a control word without width bits still gets a share of its row,
// and the divisor in lv_buttonmatrix_get_button_area cannot be 0.
uint32_t Width(uint32_t ctrl)
{
    const uint32_t w = ctrl & LV_BUTTONMATRIX_CTRL_WIDTH_MASK;
    return w ? w : 1;
}

// The state a button's ITEMS styles see: only the selected one takes the
// matrix's focus states.
lv_state_t ButtonState(const lv_obj_t* o, uint32_t id)
{
    const LvButtonMatrix* m = Data(o);
    // These states are decided per button below, so the object's own are stripped first. Otherwise
    // pressing one button would draw all of them as pressed.
    lv_state_t s = o->state & ~(LV_STATE_FOCUSED | LV_STATE_FOCUS_KEY | LV_STATE_PRESSED | LV_STATE_CHECKED |
                                LV_STATE_DISABLED);
    if (id == m->selected)
        s |= o->state & (LV_STATE_FOCUSED | LV_STATE_FOCUS_KEY);
    if (id == m->selected && m->pressing)
        s |= LV_STATE_PRESSED;
    if (m->ctrl[id] & LV_BUTTONMATRIX_CTRL_CHECKED)
        s |= LV_STATE_CHECKED;
    // A disabled matrix makes every button look disabled, whatever its own bits say.
    if ((m->ctrl[id] & LV_BUTTONMATRIX_CTRL_DISABLED) || (o->state & LV_STATE_DISABLED))
        s |= LV_STATE_DISABLED;
    return s;
}

// Returns the first visible button that contains p, or NONE when p lies in a gap. Disabled buttons
// are returned too, so the caller filters the result with Usable.
uint32_t Hit(const lv_obj_t* o, const lv_point_t& p)
{
    const LvButtonMatrix* m = Data(o);
    for (uint32_t i = 0; i < m->texts.size(); ++i) {
        if (m->ctrl[i] & LV_BUTTONMATRIX_CTRL_HIDDEN)
            continue;
        lv_area_t a;
        lv_buttonmatrix_get_button_area(o, i, &a);
        if (lv_area_is_point_on(&a, &p))
            return i;
    }
    return LV_BUTTONMATRIX_BUTTON_NONE;
}

// The range test comes first, so an id past the end is rejected before ctrl is read.
bool Usable(const LvButtonMatrix* m, uint32_t id)
{
    return id < m->texts.size() && !(m->ctrl[id] & (LV_BUTTONMATRIX_CTRL_HIDDEN | LV_BUTTONMATRIX_CTRL_DISABLED));
}

// Needs an id that is in range; the callers check it with Usable. The checked bit changes before
// the event goes out, so handlers see the new state.
void Fire(lv_obj_t* o, uint32_t id)
{
    LvButtonMatrix* m = Data(o);
    if (m->ctrl[id] & LV_BUTTONMATRIX_CTRL_CHECKABLE) {
        const bool on = !(m->ctrl[id] & LV_BUTTONMATRIX_CTRL_CHECKED);
        if (m->one_checked) {
            for (uint32_t& c : m->ctrl)
                c &= ~static_cast<uint32_t>(LV_BUTTONMATRIX_CTRL_CHECKED);
            m->ctrl[id] |= LV_BUTTONMATRIX_CTRL_CHECKED;  // one stays checked
        } else if (on) {
            m->ctrl[id] |= LV_BUTTONMATRIX_CTRL_CHECKED;
        } else {
            m->ctrl[id] &= ~static_cast<uint32_t>(LV_BUTTONMATRIX_CTRL_CHECKED);
        }
    }
    lv_obj_invalidate(o);
    // Handlers get a pointer to this local, valid only while the event is being sent. A handler
    // may load another map, as the keyboard does, so the record is not read afterwards.
    uint32_t param = id;
    lv_obj_send_event(o, LV_EVENT_VALUE_CHANGED, &param);
}

void Draw(lv_obj_t* o, lv_layer_t* layer)
{
    LvButtonMatrix* m = Data(o);
    const lv_state_t saved = o->state;
    for (uint32_t i = 0; i < m->texts.size(); ++i) {
        if (m->ctrl[i] & LV_BUTTONMATRIX_CTRL_HIDDEN)
            continue;
        lv_area_t a;
        lv_buttonmatrix_get_button_area(o, i, &a);
        // The descriptor calls take their styles from the object's state, so it is swapped for the
        // button's state while they run and put back before drawing.
        o->state = ButtonState(o, i);
        lv_draw_rect_dsc_t r;
        lv_obj_init_draw_rect_dsc(o, LV_PART_ITEMS, &r);
        lv_draw_label_dsc_t d;
        lv_obj_init_draw_label_dsc(o, LV_PART_ITEMS, &d);
        o->state = saved;
        lv_draw_rect(layer, &r, &a);
        if (!d.font)
            continue;
        d.text = m->texts[i].c_str();
        d.flag = LV_TEXT_FLAG_EXPAND;
        d.align = LV_TEXT_ALIGN_CENTER;
        // The label box is one line high and centred: in a button 30 high with a line height of 16
        // it starts (30 - 16) / 2 = 7 below the top and ends at 22.
        const int32_t th = d.font->line_height;
        lv_area_t t{a.x1, a.y1 + (lv_area_get_height(&a) - th) / 2, a.x2, a.y1 + (lv_area_get_height(&a) - th) / 2 + th - 1};
        lv_draw_label(layer, &d, &t);
    }
    o->state = saved;
}

void BtnmEvent(const lv_obj_class_t* cls, lv_event_t* e)
{
    auto* o = static_cast<lv_obj_t*>(e->current_target);
    // The matrix's own press state is its buttons'; the base class handles the rest.
    if (e->code != LV_EVENT_DRAW_MAIN && lv_obj_event_base(cls, e) != LV_RESULT_OK)
        return;
    LvButtonMatrix* m = Data(o);
    lv_indev_t* in = lv_event_get_indev(e);
    switch (e->code) {
    case LV_EVENT_DRAW_MAIN:
        // The base class paints the background first, or it would cover the buttons. The test
        // above leaves this event out so that the base does not handle it twice.
        lv_obj_event_base(cls, e);
        Draw(o, static_cast<lv_layer_t*>(e->param));
        break;
    case LV_EVENT_PRESSED:
    case LV_EVENT_PRESSING:
        if (in && lv_indev_get_type(in) == LV_INDEV_TYPE_POINTER) {
            lv_point_t p;
            lv_indev_get_point(in, &p);
            const uint32_t id = Hit(o, p);
            if (Usable(m, id)) {
                // PRESSING repeats while the pointer is held, so a redraw is requested only when
                // the pressed button changes.
                if (id != m->selected || !m->pressing) {
                    m->selected = id;
                    m->pressing = true;
                    lv_obj_invalidate(o);
                }
            } else if (m->pressing) {
                m->pressing = false;  // slid off the buttons
                lv_obj_invalidate(o);
            }
        }
        break;
    case LV_EVENT_LONG_PRESSED_REPEAT:
        if (m->pressing && Usable(m, m->selected) && !(m->ctrl[m->selected] & LV_BUTTONMATRIX_CTRL_NO_REPEAT))
            Fire(o, m->selected);
        break;
    case LV_EVENT_RELEASED:
        if (m->pressing && Usable(m, m->selected)) {
            // Cleared before Fire, so handlers already see the press as over.
            m->pressing = false;
            Fire(o, m->selected);
        }
        m->pressing = false;
        lv_obj_invalidate(o);
        break;
    case LV_EVENT_PRESS_LOST:
        m->pressing = false;
        lv_obj_invalidate(o);
        break;
    case LV_EVENT_KEY: {
        const uint32_t k = lv_event_get_key(e);
        const uint32_t n = static_cast<uint32_t>(m->texts.size());
        if (n == 0)
            break;
        if (k == LV_KEY_RIGHT || k == LV_KEY_LEFT) {
            uint32_t id = m->selected == LV_BUTTONMATRIX_BUTTON_NONE ? 0 : m->selected;
            for (uint32_t step = 0; step < n; ++step) {
                // Adding n - 1 steps left without an unsigned underflow: with n = 5, Left from 0
                // gives 4. Unusable buttons are skipped, and if none is usable the n steps end
                // where they began.
                id = (id + (k == LV_KEY_RIGHT ? 1 : n - 1)) % n;
                if (Usable(m, id))
                    break;
            }
            m->selected = id;
            lv_obj_invalidate(o);
        } else if (k == LV_KEY_ENTER && Usable(m, m->selected)) {
            Fire(o, m->selected);
        }
        break;
    }
    default:
        break;
    }
}

void BtnmConstructor(const lv_obj_class_t*, lv_obj_t* o)
{
    // The braces zero the record, but a selection of 0 would mean the first button, so NONE is set
    // explicitly. BtnmDestructor frees the record.
    o->widget = new LvButtonMatrix{};
    Data(o)->selected = LV_BUTTONMATRIX_BUTTON_NONE;
    lv_obj_remove_flag(o, LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_SCROLL_ON_FOCUS);
}

void BtnmDestructor(const lv_obj_class_t*, lv_obj_t* o)
{
    delete Data(o);
    o->widget = nullptr;
}

// One set of styles serves all matrices and keyboards. They live at file scope because an LVGL
// style must outlive the objects that use it.
lv_style_t g_main, g_items, g_items_pressed, g_items_checked;
void BtnmTheme(lv_obj_t* o, const lv_theme_t* t)
{
    lv_style_reset(&g_main);
    lv_style_set_bg_color(&g_main, lv_color_hex(t->dark ? 0x15171A : 0xEEEEEE));
    lv_style_set_bg_opa(&g_main, LV_OPA_COVER);
    lv_style_set_pad_all(&g_main, 4);
    lv_style_set_pad_row(&g_main, 4);
    lv_style_set_pad_column(&g_main, 4);
    lv_style_reset(&g_items);
    lv_style_set_bg_color(&g_items, lv_color_hex(t->dark ? 0x3A3D42 : 0xFFFFFF));
    lv_style_set_bg_opa(&g_items, LV_OPA_COVER);
    lv_style_set_radius(&g_items, 6);
    lv_style_set_text_color(&g_items, lv_color_hex(t->dark ? 0xF0F0F0 : 0x202124));
    lv_style_reset(&g_items_pressed);
    lv_style_set_bg_color(&g_items_pressed, lv_color_darken(t->color_primary, 40));
    lv_style_reset(&g_items_checked);
    lv_style_set_bg_color(&g_items_checked, t->color_primary);
    lv_style_set_text_color(&g_items_checked, lv_color_white());
    lv_obj_add_style(o, &g_main, 0);
    lv_obj_add_style(o, &g_items, LV_PART_ITEMS);
    lv_obj_add_style(o, &g_items_pressed, uint32_t(LV_PART_ITEMS) | LV_STATE_PRESSED);
    lv_obj_add_style(o, &g_items_checked, uint32_t(LV_PART_ITEMS) | LV_STATE_CHECKED);
}
}  // namespace

// The keyboard class uses the same theme callback. Both create functions call this before they
// build the object.
void LvButtonMatrix_Register()
{
    LvTheme_Register(&lv_buttonmatrix_class, BtnmTheme);
    LvTheme_Register(&lv_keyboard_class, BtnmTheme);
}

const lv_obj_class_t lv_buttonmatrix_class = {
    &lv_obj_class, BtnmConstructor, BtnmDestructor, BtnmEvent, "buttonmatrix", 200, 100, 1, 1, 1,
};

lv_obj_t* lv_buttonmatrix_create(lv_obj_t* parent)
{
    LvButtonMatrix_Register();
    return LvWidget_Create(&lv_buttonmatrix_class, parent);
}

// Stops at a null entry or one with no characters; a null map gives no buttons. {"1", "2", "\n",
// "3", ""} yields ids 0 to 2 in rows 0, 0 and 1, so rows is 2. The texts are copied, and each
// control word restarts as width 1 with no flags.
void lv_buttonmatrix_set_map(lv_obj_t* obj, const char* const map[])
{
    LvButtonMatrix* m = Data(obj);
    m->texts.clear();
    m->row.clear();
    m->ctrl.clear();
    int row = 0;
    for (std::size_t i = 0; map && map[i] && map[i][0]; ++i) {
        if (std::strcmp(map[i], "\n") == 0) {
            ++row;
            continue;
        }
        m->texts.push_back(map[i]);
        m->row.push_back(row);
        m->ctrl.push_back(1);
    }
    m->rows = m->texts.empty() ? 0 : row + 1;
    // A selection survives if its id still exists, even though that id may now be a different
    // button.
    if (m->selected != LV_BUTTONMATRIX_BUTTON_NONE && m->selected >= m->texts.size())
        m->selected = LV_BUTTONMATRIX_BUTTON_NONE;
    lv_obj_invalidate(obj);
}

// Needs one entry per button, with none for "\n". Each entry replaces the whole control word,
// width and checked state included.
void lv_buttonmatrix_set_ctrl_map(lv_obj_t* obj, const lv_buttonmatrix_ctrl_t ctrl_map[])
{
    LvButtonMatrix* m = Data(obj);
    for (std::size_t i = 0; i < m->ctrl.size(); ++i)
        m->ctrl[i] = ctrl_map[i];
    lv_obj_invalidate(obj);
}

// Bits are added to those already set. Width bits would merge as well (2 | 1 gives 3), so change a
// width with lv_buttonmatrix_set_button_width.
void lv_buttonmatrix_set_button_ctrl(lv_obj_t* obj, uint32_t id, lv_buttonmatrix_ctrl_t ctrl)
{
    LvButtonMatrix* m = Data(obj);
    if (id >= m->ctrl.size())
        return;
    if ((ctrl & LV_BUTTONMATRIX_CTRL_CHECKED) && m->one_checked)
        for (uint32_t& c : m->ctrl)
            c &= ~static_cast<uint32_t>(LV_BUTTONMATRIX_CTRL_CHECKED);
    m->ctrl[id] |= ctrl;
    lv_obj_invalidate(obj);
}

void lv_buttonmatrix_clear_button_ctrl(lv_obj_t* obj, uint32_t id, lv_buttonmatrix_ctrl_t ctrl)
{
    LvButtonMatrix* m = Data(obj);
    if (id >= m->ctrl.size())
        return;
    m->ctrl[id] &= ~static_cast<uint32_t>(ctrl);
    // Clearing may have wiped the width bits, so the width falls back to 1.
    if (!(m->ctrl[id] & LV_BUTTONMATRIX_CTRL_WIDTH_MASK))
        m->ctrl[id] |= 1;
    lv_obj_invalidate(obj);
}

// With one_checked on, passing CHECKED leaves just the last button checked, since each step
// unchecks the others.
void lv_buttonmatrix_set_button_ctrl_all(lv_obj_t* obj, lv_buttonmatrix_ctrl_t ctrl)
{
    for (uint32_t i = 0; i < Data(obj)->ctrl.size(); ++i)
        lv_buttonmatrix_set_button_ctrl(obj, i, ctrl);
}

// True only if all bits of ctrl are set, not just some of them.
bool lv_buttonmatrix_has_button_ctrl(lv_obj_t* obj, uint32_t id, lv_buttonmatrix_ctrl_t ctrl)
{
    LvButtonMatrix* m = Data(obj);
    return id < m->ctrl.size() && (m->ctrl[id] & ctrl) == static_cast<uint32_t>(ctrl);
}

void lv_buttonmatrix_set_button_width(lv_obj_t* obj, uint32_t id, uint32_t width)
{
    LvButtonMatrix* m = Data(obj);
    if (id >= m->ctrl.size() || width < 1 || width > 15)
        return;
    m->ctrl[id] = (m->ctrl[id] & ~static_cast<uint32_t>(LV_BUTTONMATRIX_CTRL_WIDTH_MASK)) | width;
    lv_obj_invalidate(obj);
}

// Turning this on keeps the checked button with the lowest id and unchecks the rest. Turning it
// off leaves the checked states alone.
void lv_buttonmatrix_set_one_checked(lv_obj_t* obj, bool en)
{
    LvButtonMatrix* m = Data(obj);
    m->one_checked = en;
    if (!en)
        return;
    bool seen = false;
    for (uint32_t& c : m->ctrl) {
        if ((c & LV_BUTTONMATRIX_CTRL_CHECKED) && seen)
            c &= ~static_cast<uint32_t>(LV_BUTTONMATRIX_CTRL_CHECKED);
        seen |= (c & LV_BUTTONMATRIX_CTRL_CHECKED) != 0;
    }
    lv_obj_invalidate(obj);
}

void lv_buttonmatrix_set_selected_button(lv_obj_t* obj, uint32_t id)
{
    LvButtonMatrix* m = Data(obj);
    m->selected = id < m->texts.size() ? id : LV_BUTTONMATRIX_BUTTON_NONE;
    lv_obj_invalidate(obj);
}

uint32_t lv_buttonmatrix_get_selected_button(const lv_obj_t* obj) { return Data(obj)->selected; }

// The pointer belongs to the stored string, so loading a new map invalidates it.
const char* lv_buttonmatrix_get_button_text(const lv_obj_t* obj, uint32_t id)
{
    const LvButtonMatrix* m = Data(obj);
    return id < m->texts.size() ? m->texts[id].c_str() : nullptr;
}

uint32_t lv_buttonmatrix_get_button_count(const lv_obj_t* obj) { return static_cast<uint32_t>(Data(obj)->texts.size()); }

void lv_buttonmatrix_get_button_area(const lv_obj_t* obj, uint32_t id, lv_area_t* area)
{
    const LvButtonMatrix* m = Data(obj);
    // An area of zero width and height is the answer for an unknown id.
    lv_area_set(area, 0, 0, -1, -1);
    if (id >= m->texts.size() || m->rows == 0)
        return;
    // Pending layout work must finish first, or the content area could be out of date.
    LvLayout_UpdateAll();
    const lv_area_t ca = LvWidget_ContentArea(obj);
    const int32_t gap_r = lv_obj_get_style_pad_row(obj, 0), gap_c = lv_obj_get_style_pad_column(obj, 0);
    const int32_t row = m->row[id];
    const int32_t h = lv_area_get_height(&ca), rows = m->rows;
    // Both edges come from the same division, so rounding leaves no uneven gaps. With height 100,
    // gap 4 and 3 rows, 92 pixels are shared: row 0 covers 0 to 29, row 1 covers 34 to 64 and row
    // 2 covers 69 to 99.
    const int32_t y1 = ca.y1 + (h - gap_r * (rows - 1)) * row / rows + gap_r * row;
    const int32_t y2 = ca.y1 + (h - gap_r * (rows - 1)) * (row + 1) / rows + gap_r * row - 1;
    uint32_t units = 0, before = 0, count = 0, index_in_row = 0;
    for (uint32_t i = 0; i < m->texts.size(); ++i) {
        if (m->row[i] != row)
            continue;
        if (i < id) {
            before += Width(m->ctrl[i]);
            ++index_in_row;
        }
        // Hidden buttons count too, so hiding one leaves a hole and the others stay in place.
        units += Width(m->ctrl[i]);
        ++count;
    }
    // Widths are shares of the row. With 100 pixels, gap 4 and widths 1, 2, 1, w is 92 and units
    // is 4, so the middle button runs from 92 * 1 / 4 + 4 = 27 to 92 * 3 / 4 + 4 - 1 = 72.
    const int32_t w = lv_area_get_width(&ca) - gap_c * static_cast<int32_t>(count - 1);
    const int32_t x1 = ca.x1 + w * static_cast<int32_t>(before) / static_cast<int32_t>(units) + gap_c * static_cast<int32_t>(index_in_row);
    const int32_t x2 = ca.x1 + w * static_cast<int32_t>(before + Width(m->ctrl[id])) / static_cast<int32_t>(units) +
                       gap_c * static_cast<int32_t>(index_in_row) - 1;
    lv_area_set(area, x1, y1, x2, y2);
}
