/*
 * Builds an on-screen keyboard on the button matrix, sharing its LvButtonMatrix record. Each mode
 * is an index into two tables, key maps and control maps, and ApplyMode loads the current pair
 * into the matrix. A pressed key comes back as a value-changed event, and lv_keyboard_def_event_cb
 * decides by the key's text whether to switch mode, send an event or edit the linked text area.
 */
#include <cstring>

#include "platform/lvgl/widgets/lv_buttonmatrix_data.h"
#include "platform/lvgl/widgets/lv_widget_base.h"

// Our standard maps (the look is ours).
namespace {
#define W(n) static_cast<lv_buttonmatrix_ctrl_t>(n)
// Some labels double as commands: lv_keyboard_def_event_cb compares their text, so a renamed "ABC"
// or "1#" would be typed instead of switching the mode.
const char* const kLower[] = {"1#", "q", "w", "e", "r", "t", "y", "u", "i", "o", "p", LV_KEYBOARD_KEY_BACKSPACE, "\n",
                              "ABC", "a", "s", "d", "f", "g", "h", "j", "k", "l", "\n",
                              "_", "-", "z", "x", "c", "v", "b", "n", "m", ".", ",", "\n",
                              LV_KEYBOARD_KEY_HIDE, LV_KEYBOARD_KEY_LEFT, " ", LV_KEYBOARD_KEY_RIGHT, LV_KEYBOARD_KEY_OK, ""};
const char* const kUpper[] = {"1#", "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", LV_KEYBOARD_KEY_BACKSPACE, "\n",
                              "abc", "A", "S", "D", "F", "G", "H", "J", "K", "L", "\n",
                              "_", "-", "Z", "X", "C", "V", "B", "N", "M", ".", ",", "\n",
                              LV_KEYBOARD_KEY_HIDE, LV_KEYBOARD_KEY_LEFT, " ", LV_KEYBOARD_KEY_RIGHT, LV_KEYBOARD_KEY_OK, ""};
// One width per key in map order, with none for "\n". It serves both kLower and kUpper, so these
// must keep the same layout of 12, 10, 11 and 5 keys. In the last row the widths add up to 14, of
// which the space key takes 6.
const lv_buttonmatrix_ctrl_t kTextCtrl[] = {
    W(5), W(4), W(4), W(4), W(4), W(4), W(4), W(4), W(4), W(4), W(4), W(6),
    W(6), W(3), W(3), W(3), W(3), W(3), W(3), W(3), W(3), W(3),
    W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1),
    W(2), W(2), W(6), W(2), W(2)};
const char* const kSpecial[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", LV_KEYBOARD_KEY_BACKSPACE, "\n",
                                "abc", "+", "&", "/", "*", "=", "%", "!", "?", "#", "<", ">", "\n",
                                "\\", "@", "$", "(", ")", "{", "}", "[", "]", ";", "\"", "'", "\n",
                                LV_KEYBOARD_KEY_HIDE, LV_KEYBOARD_KEY_LEFT, " ", LV_KEYBOARD_KEY_RIGHT, LV_KEYBOARD_KEY_OK, ""};
const lv_buttonmatrix_ctrl_t kSpecialCtrl[] = {
    W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(2),
    W(2), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1),
    W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1),
    W(2), W(2), W(6), W(2), W(2)};
const char* const kNumber[] = {"1", "2", "3", LV_KEYBOARD_KEY_HIDE, "\n", "4", "5", "6", LV_KEYBOARD_KEY_OK, "\n",
                               "7", "8", "9", LV_KEYBOARD_KEY_BACKSPACE, "\n", "+/-", "0", ".", LV_KEYBOARD_KEY_LEFT,
                               LV_KEYBOARD_KEY_RIGHT, ""};
const lv_buttonmatrix_ctrl_t kNumberCtrl[] = {W(1), W(1), W(1), W(2), W(1), W(1), W(1), W(2), W(1), W(1), W(1), W(2),
                                              W(1), W(1), W(1), W(1), W(1)};
#undef W

LvButtonMatrix* Data(const lv_obj_t* o) { return LvWidget_Data<LvButtonMatrix>(o); }

void ApplyMode(lv_obj_t* kb)
{
    LvButtonMatrix* m = Data(kb);
    const int i = static_cast<int>(m->mode);
    // The map goes first because loading it resets the control words. Without a control map the
    // keys of a row stay equally wide.
    lv_buttonmatrix_set_map(kb, m->maps[i]);
    if (m->ctrl_maps[i])
        lv_buttonmatrix_set_ctrl_map(kb, m->ctrl_maps[i]);
}

void KbConstructor(const lv_obj_class_t*, lv_obj_t* o)
{
    // The record is made by BtnmConstructor, so the base class constructor must have run before
    // this one.
    LvButtonMatrix* m = Data(o);
    m->maps[LV_KEYBOARD_MODE_TEXT_LOWER] = kLower;
    m->maps[LV_KEYBOARD_MODE_TEXT_UPPER] = kUpper;
    m->maps[LV_KEYBOARD_MODE_SPECIAL] = kSpecial;
    m->maps[LV_KEYBOARD_MODE_NUMBER] = kNumber;
    m->ctrl_maps[LV_KEYBOARD_MODE_TEXT_LOWER] = kTextCtrl;
    m->ctrl_maps[LV_KEYBOARD_MODE_TEXT_UPPER] = kTextCtrl;
    m->ctrl_maps[LV_KEYBOARD_MODE_SPECIAL] = kSpecialCtrl;
    m->ctrl_maps[LV_KEYBOARD_MODE_NUMBER] = kNumberCtrl;
    // User modes start with the lower-case layout, so they show keys even before
    // lv_keyboard_set_map is called.
    for (int i = LV_KEYBOARD_MODE_USER_1; i <= LV_KEYBOARD_MODE_USER_4; ++i) {
        m->maps[i] = kLower;
        m->ctrl_maps[i] = kTextCtrl;
    }
    m->mode = LV_KEYBOARD_MODE_TEXT_LOWER;
    lv_obj_add_event_cb(o, lv_keyboard_def_event_cb, LV_EVENT_VALUE_CHANGED, nullptr);
}
}  // namespace

// There is no destructor here because BtnmDestructor in the base class frees the shared record.
const lv_obj_class_t lv_keyboard_class = {
    &lv_buttonmatrix_class, KbConstructor, nullptr, nullptr, "keyboard", LV_PCT(100), LV_PCT(50), 1, 1, 1,
};

lv_obj_t* lv_keyboard_create(lv_obj_t* parent)
{
    LvButtonMatrix_Register();
    lv_obj_t* kb = LvWidget_Create(&lv_keyboard_class, parent);
    lv_obj_align(kb, LV_ALIGN_BOTTOM_MID, 0, 0);
    ApplyMode(kb);
    return kb;
}

// The text area is borrowed, not owned. With null, text and editing keys do nothing, while mode,
// hide and OK keys still work.
void lv_keyboard_set_textarea(lv_obj_t* kb, lv_obj_t* ta) { Data(kb)->textarea = ta; }
lv_obj_t* lv_keyboard_get_textarea(const lv_obj_t* kb) { return Data(kb)->textarea; }

void lv_keyboard_set_mode(lv_obj_t* kb, lv_keyboard_mode_t mode)
{
    Data(kb)->mode = mode;
    ApplyMode(kb);
}

lv_keyboard_mode_t lv_keyboard_get_mode(const lv_obj_t* kb) { return Data(kb)->mode; }

// Both arrays are kept by pointer and read again at each switch to the mode, so they must stay
// alive. ctrl_map may be null.
void lv_keyboard_set_map(lv_obj_t* kb, lv_keyboard_mode_t mode, const char* const map[],
                         const lv_buttonmatrix_ctrl_t ctrl_map[])
{
    LvButtonMatrix* m = Data(kb);
    m->maps[mode] = map;
    m->ctrl_maps[mode] = ctrl_map;
    if (m->mode == mode)
        ApplyMode(kb);
}

void lv_keyboard_def_event_cb(lv_event_t* e)
{
    lv_obj_t* kb = lv_event_get_current_target_obj(e);
    LvButtonMatrix* m = Data(kb);
    const uint32_t* idp = static_cast<const uint32_t*>(lv_event_get_param(e));
    // An event sent without a parameter falls back to the selected button.
    const uint32_t id = idp ? *idp : m->selected;
    const char* t = lv_buttonmatrix_get_button_text(kb, id);
    if (!t)
        return;
    // Switching the mode rebuilds the matrix texts, which leaves t dangling, so each of these
    // branches returns at once.
    if (std::strcmp(t, "abc") == 0) {
        lv_keyboard_set_mode(kb, LV_KEYBOARD_MODE_TEXT_LOWER);
        return;
    }
    if (std::strcmp(t, "ABC") == 0) {
        lv_keyboard_set_mode(kb, LV_KEYBOARD_MODE_TEXT_UPPER);
        return;
    }
    if (std::strcmp(t, "1#") == 0) {
        lv_keyboard_set_mode(kb, LV_KEYBOARD_MODE_SPECIAL);
        return;
    }
    lv_obj_t* ta = m->textarea;
    if (std::strcmp(t, LV_KEYBOARD_KEY_HIDE) == 0) {
        // Nothing is hidden here; the handlers of this event decide what happens.
        lv_obj_send_event(kb, LV_EVENT_CANCEL, nullptr);
        if (ta)
            lv_obj_send_event(ta, LV_EVENT_CANCEL, nullptr);
        return;
    }
    if (std::strcmp(t, LV_KEYBOARD_KEY_OK) == 0) {
        lv_obj_send_event(kb, LV_EVENT_READY, nullptr);
        if (ta)
            lv_obj_send_event(ta, LV_EVENT_READY, nullptr);
        return;
    }
    if (!ta)
        return;
    if (std::strcmp(t, LV_KEYBOARD_KEY_BACKSPACE) == 0)
        lv_textarea_delete_char(ta);
    else if (std::strcmp(t, LV_KEYBOARD_KEY_LEFT) == 0)
        lv_textarea_cursor_left(ta);
    else if (std::strcmp(t, LV_KEYBOARD_KEY_RIGHT) == 0)
        lv_textarea_cursor_right(ta);
    else if (std::strcmp(t, "+/-") == 0) {
        // Toggles a leading minus and keeps the cursor beside the same character. "-5" with the
        // cursor at 2 becomes "5" with it at 1, and pressing again restores "-5" and 2. The cursor
        // is moved to 1 first because the deletion removes the character before it.
        const char* cur = lv_textarea_get_text(ta);
        if (cur[0] == '-') {
            const uint32_t pos = lv_textarea_get_cursor_pos(ta);
            lv_textarea_set_cursor_pos(ta, 1);
            lv_textarea_delete_char(ta);
            lv_textarea_set_cursor_pos(ta, static_cast<int32_t>(pos) - 1);
        } else {
            const uint32_t pos = lv_textarea_get_cursor_pos(ta);
            lv_textarea_set_cursor_pos(ta, 0);
            lv_textarea_add_char(ta, '-');
            lv_textarea_set_cursor_pos(ta, static_cast<int32_t>(pos) + 1);
        }
    } else
        lv_textarea_add_text(ta, t);
}
