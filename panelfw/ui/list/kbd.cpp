/*
 * Runs the on-screen text keyboards for touch and for a cursor that is stepped and pressed. One
 * static state names the keyboard, text field and buttons in use, so one keyboard is driven by the
 * cursor at a time. Kbd_SetInitialText comes first, then an open action copies that text into the
 * field and fills the state, and from then on Kbd_Step and Kbd_Press work on it. A cursor press is
 * sent as the same LVGL value-changed event a touch produces, so both end in Kbd_OnKey. Cursor
 * position and visibility live in native variables, and Kbd_Refresh turns them into the look of
 * keys and field.
 */
#include "panelfw/ui/list/kbd.h"

#include <cstdio>
#include <cstring>

#include "native_vars.h"
#include "panelfw/ui/gui/ui_keypad.h"
#include "panelfw/ui/gui/ui_steps.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/home/home_actions.h"

namespace {

#define BS "\xE2\x8C\xAB"     // ⌫
#define SHIFT "\xE2\x87\xA7"  // ⇧
#define UPPER "\xE2\xAC\x86"  // ⬆

typedef lv_buttonmatrix_ctrl_t Ctrl;
// The low number is the key's relative width within its row: the bottom row has 3, 5 and 2, so
// Space takes half of it. NO_REPEAT is also what RepeatTick tests before pressing a held key
// again.
constexpr Ctrl kKey = Ctrl(1);
constexpr Ctrl kMode2 = Ctrl(2 | LV_BUTTONMATRIX_CTRL_CHECKED | LV_BUTTONMATRIX_CTRL_NO_REPEAT);
constexpr Ctrl kMode3 = Ctrl(3 | LV_BUTTONMATRIX_CTRL_CHECKED | LV_BUTTONMATRIX_CTRL_NO_REPEAT);
constexpr Ctrl kBack = Ctrl(2 | LV_BUTTONMATRIX_CTRL_CHECKED);
constexpr Ctrl kSpace = Ctrl(5);

// "\n" starts a new row and "" ends the map. Neither is a key, so the control array holds one
// entry per real key: 10 + 9 + 8 + 3 = 30 here. Adding or removing a key means changing the
// matching control array too.
const char* const kLower[] = {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "\n",
                              "a", "s", "d", "f", "g", "h", "j", "k", "l", "\n",
                              SHIFT, "z", "x", "c", "v", "b", "n", "m", "\n",
                              ".!123", "Space", BS, ""};
const char* const kUpper[] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "\n",
                              "A", "S", "D", "F", "G", "H", "J", "K", "L", "\n",
                              UPPER, "Z", "X", "C", "V", "B", "N", "M", "\n",
                              ".!123", "Space", BS, ""};
const Ctrl kLetterCtrl[] = {kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey,
                            kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey,
                            kMode2, kKey, kKey, kKey, kKey, kKey, kKey, kKey,
                            kMode3, kSpace, kBack};

#define NUM_ROWS_12 "1", "2", "3", "4", "5", "6", "7", "\n", "8", "9", "0", "!", "%", "&", "'", "\n"
const char* const kNumLower[] = {NUM_ROWS_12, "#+=", "+", ",", "-", ".", "=", "_", "\n", "abc", "Space", BS, ""};
const char* const kNumUpper[] = {NUM_ROWS_12, "#+=", "+", ",", "-", ".", "=", "_", "\n", "ABC", "Space", BS, ""};
// The restricted pages leave out "#+=", the only way to the symbols, so they have 23 keys against
// 24 and need their own control array.
const char* const kNumLowerR[] = {NUM_ROWS_12, "+", ",", "-", ".", "=", "_", "\n", "abc", "Space", BS, ""};
const char* const kNumUpperR[] = {NUM_ROWS_12, "+", ",", "-", ".", "=", "_", "\n", "ABC", "Space", BS, ""};
#define NUM_CTRL_12 kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey
const Ctrl kNumCtrl[] = {NUM_CTRL_12, kMode2, kKey, kKey, kKey, kKey, kKey, kKey, kMode3, kSpace, kBack};
const Ctrl kNumCtrlR[] = {NUM_CTRL_12, kKey, kKey, kKey, kKey, kKey, kKey, kMode3, kSpace, kBack};

#define SYM_ROWS_3                                                                                          \
    "`", "/", ":", ";", "(", ")", "@", "?", "\n", "#", "[", "]", "{", "}", "^", "*", "<", "\n", "123", ">", \
        "$", "\"", "\\", "|", "~", "\n"
const char* const kSymLower[] = {SYM_ROWS_3, "abc", "Space", BS, ""};
const char* const kSymUpper[] = {SYM_ROWS_3, "ABC", "Space", BS, ""};
const Ctrl kSymCtrl[] = {kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey, kKey,
                         kKey, kMode2, kKey, kKey, kKey, kKey, kKey, kKey, kMode3, kSpace, kBack};

struct KeyboardState {
    // Tick at which the present hold began; 0 means nothing is held.
    uint32_t holdStart;
    // Set once a long backspace has emptied the field, so further repeats do nothing until the
    // release.
    uint8_t clearDone;
    int32_t scrollX;
    lv_obj_t* keyboard;
    // While set, Kbd_Step moves the text cursor instead of walking the ring.
    uint8_t textEditing;
    lv_obj_t* textField;
    // Keyboards that already have their handlers and style; one found here skips that setup in
    // Kbd_Prepare.
    lv_obj_t* registered[4];
    lv_obj_t* closeButton;
    lv_obj_t* okButton;
    lv_timer_t* repeatTimer;
    // Set by Kbd_Press so that the first repeat tick, not the press itself, starts the hold time.
    uint8_t repeatStamp;
    uint8_t restrictedSet;
    uint8_t numberCase;  // 1: the letters were upper case
    // Room for 32 bytes and the terminator.
    char initialText[33];
    uint8_t nameSet;
    uint8_t keyHeld;
    lv_obj_t* keyObject;  // the screen's key container (its release ends the repeat)
};
KeyboardState s_k;
lv_style_t s_focusKey;
bool s_styleMade;

// A tick of 0 becomes 1, because holdStart uses 0 for no hold.
uint32_t Now() { return lv_tick_get() ? lv_tick_get() : 1; }

bool Registered(lv_obj_t* kb)
{
    for (lv_obj_t* o : s_k.registered)
        if (o == kb)
            return true;
    return false;
}

// Reads numberCase and restrictedSet, so both must be set before the call. The map is installed
// anew each time because the key leading back reads "abc" or "ABC" depending on the case left
// behind.
void ShowNumbers(lv_obj_t* kb)
{
    const bool up = s_k.numberCase != 0;
    if (s_k.restrictedSet)
        lv_keyboard_set_map(kb, LV_KEYBOARD_MODE_NUMBER, up ? kNumUpperR : kNumLowerR, kNumCtrlR);
    else
        lv_keyboard_set_map(kb, LV_KEYBOARD_MODE_NUMBER, up ? kNumUpper : kNumLower, kNumCtrl);
    lv_keyboard_set_mode(kb, LV_KEYBOARD_MODE_NUMBER);
}

void ShowSymbols(lv_obj_t* kb)
{
    if (s_k.restrictedSet) {
        ShowNumbers(kb);
        return;
    }
    lv_keyboard_set_map(kb, LV_KEYBOARD_MODE_SPECIAL, s_k.numberCase ? kSymUpper : kSymLower, kSymCtrl);
    lv_keyboard_set_mode(kb, LV_KEYBOARD_MODE_SPECIAL);
}

uint32_t KeyCount(lv_obj_t* kb) { return kb ? lv_buttonmatrix_get_button_count(kb) : 0; }

// Clamps the selection to the present page, since pages differ in key count: index 29 on a page of
// 24 keys gives 23, and no selection gives 0. An empty keyboard also gives 0, so callers that
// press must check KeyCount first.
int32_t SelectedKey(lv_obj_t* kb)
{
    const uint32_t n = KeyCount(kb);
    if (n == 0)
        return 0;
    const uint32_t sel = lv_buttonmatrix_get_selected_button(kb);
    return static_cast<int32_t>(sel == LV_BUTTONMATRIX_BUTTON_NONE ? 0 : (sel >= n ? n - 1 : sel));
}

// An empty field disables OK, and Kbd_Press refuses a disabled OK.
void UpdateOk()
{
    if (!s_k.okButton)
        return;
    const char* t = s_k.textField ? lv_textarea_get_text(s_k.textField) : "";
    if (!t || !*t)
        lv_obj_add_state(s_k.okButton, LV_STATE_DISABLED);
    else
        lv_obj_remove_state(s_k.okButton, LV_STATE_DISABLED);
}

// The key of the new page that matches the one pressed on the old page.
const char* Partner(const char* t)
{
    if (!std::strcmp(t, SHIFT))
        return UPPER;
    if (!std::strcmp(t, UPPER))
        return SHIFT;
    // Kbd_OnKey stores numberCase before it asks for the partner, so this names the label really
    // on the new page.
    if (!std::strcmp(t, ".!123"))
        return s_k.numberCase ? "ABC" : "abc";
    if (!std::strcmp(t, "abc") || !std::strcmp(t, "ABC"))
        return ".!123";
    if (!std::strcmp(t, "#+="))
        return "123";
    if (!std::strcmp(t, "123"))
        return "#+=";
    return nullptr;
}

void OnLongPressed(lv_event_t*) { s_k.holdStart = Now(); }
void OnReleased(lv_event_t*)
{
    s_k.holdStart = 0;
    s_k.clearDone = 0;
}
// A touch hides the cursor but leaves it on the keys, so the next step starts from the touched
// key.
void OnKeyPressed(lv_event_t*)
{
    if (Ui_IsRecentPress())
        return;
    set_var_cursor_visible(0);
    set_var_cursor_pos(kKbdKeys);
    Kbd_Refresh();
}

void StopRepeat()
{
    // RepeatTick may get here from inside this very timer, which LVGL allows.
    if (s_k.repeatTimer)
        lv_timer_delete(s_k.repeatTimer);
    s_k.repeatTimer = nullptr;
    s_k.keyHeld = 0;
    s_k.holdStart = 0;
    s_k.clearDone = 0;
}

void PressSelected()
{
    if (!s_k.keyboard || KeyCount(s_k.keyboard) == 0)
        return;
    uint32_t id = static_cast<uint32_t>(SelectedKey(s_k.keyboard));
    // The selection is set before the event because LVGL's default handler, which types ordinary
    // characters, reads the selected button and not the event parameter. The event is handled
    // before the call returns, so the address of a local is enough.
    lv_buttonmatrix_set_selected_button(s_k.keyboard, id);
    lv_obj_send_event(s_k.keyboard, LV_EVENT_VALUE_CHANGED, &id);
}

void RepeatTick(lv_timer_t*)
{
    // The repeat ends by itself when the cursor leaves the keys or the keyboard is reset, even if
    // no release arrives.
    if (!s_k.keyHeld || !s_k.keyboard || get_var_cursor_pos() != kKbdKeys) {
        StopRepeat();
        return;
    }
    const uint32_t id = static_cast<uint32_t>(SelectedKey(s_k.keyboard));
    // Without this a held shift or page key would flip the page on every tick.
    if (lv_buttonmatrix_has_button_ctrl(s_k.keyboard, id, LV_BUTTONMATRIX_CTRL_NO_REPEAT))
        return;
    // The first tick, about 100 ms after the press, starts the hold time. A held backspace
    // therefore deletes one character per tick and clears the field at about 1200 ms, when the
    // hold reaches 1100.
    if (s_k.repeatStamp) {
        s_k.repeatStamp = 0;
        s_k.holdStart = Now();
    }
    PressSelected();
}

void OnScreenKey(lv_event_t* e)
{
    if (lv_event_get_key(e) == kUiKeyButtonOff)
        Kbd_KeyReleased();
}

void OnFieldPressed(lv_event_t*)
{
    if (!s_k.textField)
        return;
    s_k.scrollX = lv_textarea_get_scroll_x(s_k.textField);
    if (!s_k.keyboard)
        return;
    // The cursor must be shown on the field before Kbd_Refresh runs, or the refresh would clear
    // textEditing again.
    set_var_cursor_visible(1);
    set_var_cursor_pos(kKbdField);
    s_k.textEditing = 1;
    Kbd_Refresh();
}

// Hooked in the preprocess phase, so it stops the event before the text area's own handling sees
// it. This keeps the field in its focused state while keys are being touched.
void OnFieldSuppress(lv_event_t* e) { lv_event_stop_processing(e); }

void SetFieldLook(lv_color_t main, lv_color_t cursor)
{
    if (!s_k.textField)
        return;
    lv_obj_set_style_border_color(s_k.textField, main, 0);
    lv_obj_set_style_border_color(s_k.textField, cursor, LV_PART_CURSOR);
    lv_obj_set_style_bg_color(s_k.textField, cursor, LV_PART_CURSOR);
}

void OpenSteps(const char* keyboard, const char* field, const char* ok, const char* close, const char* keyObject,
               uint32_t restricted)
{
    lv_obj_t* kb = Ui_ObjectNamed(keyboard);
    lv_obj_t* ta = Ui_ObjectNamed(field);
    if (!kb || !ta)
        return;
    // Kbd_Prepare clears the keyboard, field and button pointers, so it has to run before they are
    // assigned below. When the keyboard or field is absent the function has already returned with
    // the earlier state untouched.
    Kbd_Prepare(kb, restricted);
    lv_keyboard_set_textarea(kb, ta);
    lv_textarea_set_text(ta, s_k.initialText);
    // what the field kept is the text to compare with (it refuses characters past its maximum)
    std::snprintf(s_k.initialText, sizeof s_k.initialText, "%s", lv_textarea_get_text(ta));
    Kbd_HookField(ta);
    s_k.keyboard = kb;
    s_k.textField = ta;
    s_k.okButton = Ui_ObjectNamed(ok);
    s_k.closeButton = Ui_ObjectNamed(close);
    s_k.textEditing = 0;
    lv_obj_t* key = Ui_ObjectNamed(keyObject);
    // Opening again with the same key container must not add a second handler.
    if (key && key != s_k.keyObject) {
        lv_obj_add_event_cb(key, OnScreenKey, LV_EVENT_KEY, nullptr);
        s_k.keyObject = key;
    }
    if (s_k.okButton) {
        lv_obj_set_style_opa(s_k.okButton, 60, LV_STATE_DISABLED);
        lv_obj_set_style_text_opa(s_k.okButton, 100, LV_STATE_DISABLED);
    }
    UpdateOk();
    Kbd_Refresh();
}

}  // namespace

void Kbd_SetInitialText(const char* text)
{
    // Null gives an empty text, and longer texts are cut to 32 bytes.
    std::snprintf(s_k.initialText, sizeof s_k.initialText, "%.32s", text ? text : "");
    s_k.nameSet = 0;
}

const char* Kbd_InitialText(void) { return s_k.initialText; }

uint32_t Kbd_TextChanged(void)
{
    if (!s_k.textField)
        return 0;
    return std::strcmp(lv_textarea_get_text(s_k.textField), s_k.initialText) != 0;
}

lv_obj_t* Kbd_Field(void) { return s_k.textField; }
const char* Kbd_Text(void) { return s_k.textField ? lv_textarea_get_text(s_k.textField) : ""; }
uint32_t Kbd_TextEditing(void) { return s_k.textEditing; }

// Does the handlers, letter maps and style once per registered keyboard, then resets the shared
// state on every call. Afterwards no keyboard is attached to the cursor; OpenSteps does that.
void Kbd_Prepare(lv_obj_t* kb, uint32_t restricted)
{
    if (!kb)
        return;
    if (!Registered(kb)) {
        for (lv_obj_t*& slot : s_k.registered)
            if (!slot) {
                slot = kb;
                break;
            }
        lv_keyboard_set_map(kb, LV_KEYBOARD_MODE_TEXT_LOWER, kLower, kLetterCtrl);
        lv_keyboard_set_map(kb, LV_KEYBOARD_MODE_TEXT_UPPER, kUpper, kLetterCtrl);
        // LVGL's own handler is taken off so that Kbd_OnKey sees each key first and passes on just
        // the ones it does not handle. With both attached, a letter would be typed twice and
        // "Space" entered as a word.
        lv_obj_remove_event_cb(kb, lv_keyboard_def_event_cb);
        lv_obj_add_event_cb(kb, Kbd_OnKey, LV_EVENT_VALUE_CHANGED, nullptr);
        lv_obj_add_event_cb(kb, OnLongPressed, LV_EVENT_LONG_PRESSED, nullptr);
        lv_obj_add_event_cb(kb, OnReleased, LV_EVENT_RELEASED, nullptr);
        lv_obj_add_event_cb(kb, OnReleased, LV_EVENT_PRESS_LOST, nullptr);
        lv_obj_add_event_cb(kb, OnKeyPressed, LV_EVENT_PRESSED, nullptr);
        if (!s_styleMade) {
            lv_style_init(&s_focusKey);
            lv_style_set_border_color(&s_focusKey, lv_color_hex(0xFFFFFF));
            lv_style_set_border_width(&s_focusKey, 2);
            lv_style_set_text_color(&s_focusKey, lv_color_hex(0xFFFFFF));
            lv_style_set_bg_color(&s_focusKey, lv_color_hex(0x636366));
            s_styleMade = true;
        }
        // Shows only while the keyboard has the FOCUS_KEY state, which Kbd_Refresh sets when the
        // cursor is on the keys.
        lv_obj_add_style(kb, &s_focusKey, lv_style_selector_t(LV_PART_ITEMS) | LV_STATE_FOCUS_KEY);
    }
    s_k.restrictedSet = restricted ? 1 : 0;
    s_k.keyboard = nullptr;
    s_k.textField = nullptr;
    s_k.okButton = nullptr;
    s_k.closeButton = nullptr;
    s_k.textEditing = 0;
    s_k.numberCase = 0;
    // Installs the number page for the restricted setting and lower case stored just above; the
    // next line then returns to the letters.
    ShowNumbers(kb);
    lv_keyboard_set_mode(kb, LV_KEYBOARD_MODE_TEXT_LOWER);
    lv_buttonmatrix_set_selected_button(kb, 0);
}

void Kbd_HookField(lv_obj_t* field)
{
    if (!field)
        return;
    // Removed first so that a field opened again does not run OnFieldPressed twice for one touch.
    lv_obj_remove_event_cb(field, OnFieldPressed);
    lv_obj_remove_event_cb(field, OnFieldSuppress);
    lv_obj_add_event_cb(field, OnFieldSuppress, lv_event_code_t(LV_EVENT_DEFOCUSED | LV_EVENT_PREPROCESS), nullptr);
    lv_obj_add_event_cb(field, OnFieldSuppress, lv_event_code_t(LV_EVENT_STYLE_CHANGED | LV_EVENT_PREPROCESS),
                        nullptr);
    lv_obj_add_event_cb(field, OnFieldPressed, LV_EVENT_PRESSED, nullptr);
    lv_obj_add_state(field, LV_STATE_FOCUSED);
    // The layout has to be current, because placing the cursor scrolls the text according to the
    // field's size.
    lv_obj_update_layout(field);
    lv_textarea_set_cursor_pos(field, LV_TEXTAREA_CURSOR_LAST);
    s_k.scrollX = lv_textarea_get_scroll_x(field);
}

// Works on the keyboard and text area of the event, not on the static state, so it also serves a
// keyboard that was only prepared. It acts on the key's label, then puts the selection on a
// sensible key of the page now shown.
void Kbd_OnKey(lv_event_t* e)
{
    lv_obj_t* kb = lv_event_get_current_target_obj(e);
    const uint32_t* idp = static_cast<const uint32_t*>(lv_event_get_param(e));
    const uint32_t id = idp ? *idp : lv_buttonmatrix_get_selected_button(kb);
    const char* full = lv_buttonmatrix_get_button_text(kb, id);
    if (!full)
        return;
    char t[8];
    // Seven bytes are enough for the labels compared here; the longest, such as "Space", have
    // five.
    std::snprintf(t, sizeof t, "%.7s", full);
    lv_obj_t* ta = lv_keyboard_get_textarea(kb);
    if (!std::strcmp(t, SHIFT) || !std::strcmp(t, UPPER)) {
        lv_keyboard_set_mode(kb, lv_keyboard_get_mode(kb) == LV_KEYBOARD_MODE_TEXT_UPPER ? LV_KEYBOARD_MODE_TEXT_LOWER
                                                                                         : LV_KEYBOARD_MODE_TEXT_UPPER);
    } else if (!std::strcmp(t, ".!123")) {
        // The case must be read before ShowNumbers changes the mode.
        s_k.numberCase = lv_keyboard_get_mode(kb) == LV_KEYBOARD_MODE_TEXT_UPPER;
        ShowNumbers(kb);
    } else if (!std::strcmp(t, "#+=")) {
        ShowSymbols(kb);
    } else if (!std::strcmp(t, "123")) {
        ShowNumbers(kb);
    } else if (!std::strcmp(t, "Space")) {
        if (ta)
            lv_textarea_add_char(ta, ' ');
    } else if (!std::strcmp(t, BS)) {
        // Order matters: after a clear nothing more is deleted, then a hold of 1100 ms or longer
        // clears the field, and otherwise one character goes.
        if (s_k.clearDone) {
        } else if (s_k.holdStart && Now() - s_k.holdStart > 1099) {
            if (ta)
                lv_textarea_set_text(ta, "");
            s_k.clearDone = 1;
        } else if (ta) {
            lv_textarea_delete_char(ta);
        }
    } else {
        // Besides typing characters, LVGL's handler knows "abc" and "ABC" and switches back to the
        // lower or upper letters.
        lv_keyboard_def_event_cb(e);
    }
    if (ta == s_k.textField)
        UpdateOk();
    // Page keys sit at different indexes: ".!123" is key 27 on the letters, while "abc" is key 21
    // on the full number page and 20 on the restricted one. Selecting the partner lets a second
    // press go straight back. Other keys keep their index.
    const char* partner = Partner(t);
    int32_t at = partner ? Kbd_FindKey(kb, partner) : -1;
    if (at < 0) {
        const uint32_t n = KeyCount(kb);
        at = n == 0 ? 0 : static_cast<int32_t>(id >= n ? n - 1 : id);
    }
    lv_buttonmatrix_set_selected_button(kb, static_cast<uint32_t>(at));
}

// Relies on the keyboard's cursor positions forming one numeric range from kKbdClose to kKbdField.
uint32_t Kbd_IsCursorOnKeyboard(int32_t pos) { return pos >= kKbdClose && pos <= kKbdField; }

void Kbd_Refresh(void)
{
    if (!s_k.keyboard)
        return;
    const int32_t pos = get_var_cursor_pos();
    const bool shown = get_var_cursor_visible() != 0;
    // Editing ends as soon as the cursor is hidden or leaves the field.
    if (!(shown && pos == kKbdField))
        s_k.textEditing = 0;
    if (shown && pos == kKbdKeys)
        lv_obj_add_state(s_k.keyboard, LV_STATE_FOCUS_KEY);
    else
        lv_obj_remove_state(s_k.keyboard, LV_STATE_FOCUS_KEY);
    // Three looks: editing has a dark border and white text cursor, a selected field a white
    // border and grey text cursor, and otherwise the border is dark and the text cursor grey.
    if (s_k.textEditing)
        SetFieldLook(lv_color_hex(0x2C2C2E), lv_color_hex(0xFFFFFF));
    else if (shown && pos == kKbdField)
        SetFieldLook(lv_color_hex(0xFFFFFF), lv_color_hex(0xAEAEB2));
    else
        SetFieldLook(lv_color_hex(0x2C2C2E), lv_color_hex(0xAEAEB2));
}

void Kbd_Step(int32_t delta)
{
    if (!s_k.keyboard)
        return;
    if (s_k.textEditing && s_k.textField) {
        const int32_t at = static_cast<int32_t>(lv_textarea_get_cursor_pos(s_k.textField)) + delta;
        // Only the lower end is clamped here; LVGL limits positions past the end of the text.
        lv_textarea_set_cursor_pos(s_k.textField, at < 0 ? 0 : at);
        return;
    }
    // the ring: close, the field (when attached), OK, then every key
    const int32_t fixed = s_k.textField ? 3 : 2;
    // With a field and the 30 letter keys the ring has 33 places: close 0, field 1, OK 2, "q" 3
    // and backspace 32. Without a field OK is 1 and the keys start at 2. A cursor position outside
    // the keyboard counts as close.
    const int32_t keys = static_cast<int32_t>(KeyCount(s_k.keyboard));
    const int32_t pos = get_var_cursor_pos();
    int32_t place = 0;
    if (pos == kKbdField && s_k.textField)
        place = 1;
    else if (pos == kKbdOk)
        place = fixed - 1;
    else if (pos == kKbdKeys)
        place = fixed + SelectedKey(s_k.keyboard);
    const int32_t next = Ui_StepIndex(place, fixed + keys, delta, 0);
    if (next == 0)
        set_var_cursor_pos(kKbdClose);
    else if (next == 1 && s_k.textField)
        set_var_cursor_pos(kKbdField);
    else if (next == fixed - 1)
        set_var_cursor_pos(kKbdOk);
    else {
        set_var_cursor_pos(kKbdKeys);
        lv_buttonmatrix_set_selected_button(s_k.keyboard, static_cast<uint32_t>(next - fixed));
    }
    Kbd_Refresh();
}

void Kbd_Press(int32_t fallback)
{
    if (!s_k.keyboard)
        return;
    Ui_StampPress();
    const int32_t pos = get_var_cursor_pos();
    if (pos == kKbdKeys) {
        PressSelected();
        Kbd_Refresh();
        // Ends any repeat still running before the new timer takes over its pointer.
        StopRepeat();
        s_k.keyHeld = 1;
        s_k.repeatStamp = 1;
        s_k.repeatTimer = lv_timer_create(RepeatTick, 100, nullptr);
    } else if (pos == kKbdField) {
        s_k.textEditing = !s_k.textEditing;
        Kbd_Refresh();
    } else if (pos == kKbdOk) {
        if (!s_k.okButton || lv_obj_has_state(s_k.okButton, LV_STATE_DISABLED))
            return;
        // The cursor moves to the fallback before the click is sent, so a position set by the
        // click's handler is not overwritten. A disabled OK returned above with the cursor
        // unmoved.
        set_var_cursor_pos(fallback);
        Kbd_Refresh();
        lv_obj_send_event(s_k.okButton, LV_EVENT_CLICKED, nullptr);
    } else if (pos == kKbdClose) {
        set_var_cursor_pos(fallback);
        Kbd_Refresh();
        if (s_k.closeButton)
            lv_obj_send_event(s_k.closeButton, LV_EVENT_CLICKED, nullptr);
    }
}

void Kbd_KeyReleased(void) { StopRepeat(); }

// Matches the whole label and returns the button index, which does not count row breaks; -1 when
// no key fits or text is null.
int32_t Kbd_FindKey(lv_obj_t* kb, const char* text)
{
    const uint32_t n = KeyCount(kb);
    for (uint32_t i = 0; i < n; ++i) {
        const char* t = lv_buttonmatrix_get_button_text(kb, i);
        if (t && text && std::strcmp(t, text) == 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void action_rig_kbd_open_right(void)
{
    // The 1 selects the restricted set, so a rig name cannot use the symbol page.
    OpenSteps("rig_keyboard_r", "rig_name_ta_r", "rig_connect_btn_1_r", "close_dummy_7",
              "back_black_rig_list_keyboard_r", 1);
}

void action_rig_kbd_open_left(void)
{
    OpenSteps("rig_keyboard_l", "rig_name_ta_l", "rig_connect_btn_1_l", "close_dummy_12",
              "back_black_rig_list_keyboard_l", 1);
}

void action_bt_name_kbd_open(void)
{
    OpenSteps("bt_name_keyboard", "bt_name_ta", "bt_name_ok_btn", "close_dummy_6", "back_black_bt_name_r", 0);
    lv_obj_t* ok = Ui_ObjectNamed("bt_name_ok_btn");
    lv_obj_t* field = Ui_ObjectNamed("bt_name_ta");
    lv_obj_t* okMark = Ui_ObjectNamed("cursor_bt_name_ok");
    lv_obj_t* fieldMark = Ui_ObjectNamed("cursor_bt_name_field");
    if (ok && okMark) {
        // The coordinates are valid only after a layout pass. The mark goes 4 px up and left of
        // the button, so a button at x 100 puts it at 96. These are screen coordinates, while
        // lv_obj_set_pos counts from the parent.
        lv_obj_update_layout(ok);
        lv_area_t a;
        lv_obj_get_coords(ok, &a);
        lv_obj_set_pos(okMark, a.x1 - 4, a.y1 - 4);
    }
    if (field && fieldMark) {
        lv_area_t a;
        lv_obj_get_coords(field, &a);
        lv_obj_set_pos(fieldMark, a.x1 - 4, a.y1 - 4);
    }
}

void action_wifi_kbd_open(void)
{
    lv_obj_t* kb = Ui_ObjectNamed("wifi_keyboard");
    // Only prepares the keyboard, with symbols allowed. The state's keyboard stays null, so
    // Kbd_Step and Kbd_Press do nothing, while touched keys still reach Kbd_OnKey.
    if (kb)
        Kbd_Prepare(kb, 0);
}

void Kbd_Forget(void)
{
    // Also empties the list of registered keyboards, so the next Kbd_Prepare repeats the
    // first-time setup, style included.
    s_k = KeyboardState{};
    s_styleMade = false;
}
