#pragma once
// Widgets: label, image, button, bar, slider, arc, spinner, line, list, message box.
#include "platform/lvgl/lv_display.h"
#include "platform/lvgl/lv_font.h"
#include "platform/lvgl/lv_layout.h"

// Label.
typedef enum {
    LV_LABEL_LONG_MODE_WRAP,
    LV_LABEL_LONG_MODE_DOTS,
    LV_LABEL_LONG_MODE_SCROLL,
    LV_LABEL_LONG_MODE_SCROLL_CIRCULAR,
    LV_LABEL_LONG_MODE_CLIP,
} lv_label_long_mode_t;
#define LV_LABEL_LONG_WRAP LV_LABEL_LONG_MODE_WRAP
#define LV_LABEL_LONG_DOT LV_LABEL_LONG_MODE_DOTS
#define LV_LABEL_LONG_SCROLL LV_LABEL_LONG_MODE_SCROLL
#define LV_LABEL_LONG_SCROLL_CIRCULAR LV_LABEL_LONG_MODE_SCROLL_CIRCULAR
#define LV_LABEL_LONG_CLIP LV_LABEL_LONG_MODE_CLIP
// Speed of a scrolling text, pixels a second.
#define LV_LABEL_SCROLL_SPEED 40

extern const lv_obj_class_t lv_label_class;
lv_obj_t* lv_label_create(lv_obj_t* parent);
void lv_label_set_text(lv_obj_t* obj, const char* text);  // copies; NULL redraws the present text
void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...);
const char* lv_label_get_text(const lv_obj_t* obj);
void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t mode);
lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj);
int32_t lv_label_get_scroll_offset(const lv_obj_t* obj);  // x of the scrolling text, 0 at rest

// Image (lv_image_dsc_t sources).
extern const lv_obj_class_t lv_image_class;
lv_obj_t* lv_image_create(lv_obj_t* parent);
void lv_image_set_src(lv_obj_t* obj, const void* src);  // the same source again redraws it
const void* lv_image_get_src(lv_obj_t* obj);
void lv_image_set_scale(lv_obj_t* obj, uint32_t scale);  // 256: 100 %, around the centre
uint32_t lv_image_get_scale(lv_obj_t* obj);

// Button.
extern const lv_obj_class_t lv_button_class;
lv_obj_t* lv_button_create(lv_obj_t* parent);

// Bar and slider.
extern const lv_obj_class_t lv_bar_class;
extern const lv_obj_class_t lv_slider_class;
lv_obj_t* lv_bar_create(lv_obj_t* parent);
void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max);
void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim);
int32_t lv_bar_get_value(const lv_obj_t* obj);
int32_t lv_bar_get_min_value(const lv_obj_t* obj);
int32_t lv_bar_get_max_value(const lv_obj_t* obj);
lv_obj_t* lv_slider_create(lv_obj_t* parent);
void lv_slider_set_range(lv_obj_t* obj, int32_t min, int32_t max);
void lv_slider_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim);
int32_t lv_slider_get_value(const lv_obj_t* obj);
int32_t lv_slider_get_min_value(const lv_obj_t* obj);
int32_t lv_slider_get_max_value(const lv_obj_t* obj);
bool lv_slider_is_dragged(const lv_obj_t* obj);

// Arc and spinner (angles in degrees, 0 at 3 o'clock, clockwise).
extern const lv_obj_class_t lv_arc_class;
extern const lv_obj_class_t lv_spinner_class;
lv_obj_t* lv_arc_create(lv_obj_t* parent);
void lv_arc_set_range(lv_obj_t* obj, int32_t min, int32_t max);
void lv_arc_set_value(lv_obj_t* obj, int32_t value);
int32_t lv_arc_get_value(const lv_obj_t* obj);
int32_t lv_arc_get_min_value(const lv_obj_t* obj);
int32_t lv_arc_get_max_value(const lv_obj_t* obj);
void lv_arc_set_bg_angles(lv_obj_t* obj, int32_t start, int32_t end);
void lv_arc_set_rotation(lv_obj_t* obj, int32_t rotation);
lv_obj_t* lv_spinner_create(lv_obj_t* parent);  // an arc turning on a timer
void lv_spinner_set_anim_params(lv_obj_t* obj, uint32_t period_ms, uint32_t arc_angle);

// Line.
extern const lv_obj_class_t lv_line_class;
lv_obj_t* lv_line_create(lv_obj_t* parent);
void lv_line_set_points(lv_obj_t* obj, const lv_point_t* points, uint32_t count);  // kept by reference

// List: a flex column.
extern const lv_obj_class_t lv_list_class;
lv_obj_t* lv_list_create(lv_obj_t* parent);
lv_obj_t* lv_list_add_text(lv_obj_t* list, const char* text);
lv_obj_t* lv_list_add_button(lv_obj_t* list, const void* icon, const char* text);

// Message box.
extern const lv_obj_class_t lv_msgbox_class;
lv_obj_t* lv_msgbox_create(lv_obj_t* parent);
lv_obj_t* lv_msgbox_add_title(lv_obj_t* obj, const char* title);
lv_obj_t* lv_msgbox_add_text(lv_obj_t* obj, const char* text);
lv_obj_t* lv_msgbox_add_footer_button(lv_obj_t* obj, const char* text);
lv_obj_t* lv_msgbox_get_header(lv_obj_t* obj);
lv_obj_t* lv_msgbox_get_content(lv_obj_t* obj);
lv_obj_t* lv_msgbox_get_footer(lv_obj_t* obj);
lv_obj_t* lv_msgbox_get_title(lv_obj_t* obj);
void lv_msgbox_close(lv_obj_t* obj);

// Text area.
#define LV_TEXTAREA_CURSOR_LAST 0x7FFF
#define LV_PART_TEXTAREA_PLACEHOLDER LV_PART_CUSTOM_FIRST
extern const lv_obj_class_t lv_textarea_class;
lv_obj_t* lv_textarea_create(lv_obj_t* parent);
void lv_textarea_set_one_line(lv_obj_t* obj, bool en);
void lv_textarea_set_max_length(lv_obj_t* obj, uint32_t num);  // characters; 0: no limit
uint32_t lv_textarea_get_max_length(lv_obj_t* obj);
void lv_textarea_set_placeholder_text(lv_obj_t* obj, const char* txt);
void lv_textarea_set_password_mode(lv_obj_t* obj, bool en);  // every character shown as "•"
bool lv_textarea_get_password_mode(const lv_obj_t* obj);
void lv_textarea_set_text(lv_obj_t* obj, const char* txt);   // keeps at most the maximum length
const char* lv_textarea_get_text(const lv_obj_t* obj);
void lv_textarea_add_char(lv_obj_t* obj, uint32_t c);        // refused past the maximum length
void lv_textarea_add_text(lv_obj_t* obj, const char* txt);
void lv_textarea_delete_char(lv_obj_t* obj);                 // the one before the cursor
void lv_textarea_set_cursor_pos(lv_obj_t* obj, int32_t pos); // characters; LV_TEXTAREA_CURSOR_LAST: the end
uint32_t lv_textarea_get_cursor_pos(const lv_obj_t* obj);
void lv_textarea_cursor_left(lv_obj_t* obj);
void lv_textarea_cursor_right(lv_obj_t* obj);
int32_t lv_textarea_get_scroll_x(const lv_obj_t* obj);       // horizontal scroll of a one-line text

// Button matrix: buttons from a map ("\n" starts a row, "" ends it).
#define LV_BUTTONMATRIX_BUTTON_NONE 0xFFFF
typedef enum {
    LV_BUTTONMATRIX_CTRL_WIDTH_MASK = 0x000F,  // relative width 1..15
    LV_BUTTONMATRIX_CTRL_HIDDEN = 0x0010,
    LV_BUTTONMATRIX_CTRL_NO_REPEAT = 0x0020,
    LV_BUTTONMATRIX_CTRL_DISABLED = 0x0040,
    LV_BUTTONMATRIX_CTRL_CHECKABLE = 0x0080,
    LV_BUTTONMATRIX_CTRL_CHECKED = 0x0100,
    LV_BUTTONMATRIX_CTRL_CLICK_TRIG = 0x0200,
} lv_buttonmatrix_ctrl_t;
extern const lv_obj_class_t lv_buttonmatrix_class;
lv_obj_t* lv_buttonmatrix_create(lv_obj_t* parent);
void lv_buttonmatrix_set_map(lv_obj_t* obj, const char* const map[]);  // kept by reference
void lv_buttonmatrix_set_ctrl_map(lv_obj_t* obj, const lv_buttonmatrix_ctrl_t ctrl_map[]);
void lv_buttonmatrix_set_button_ctrl(lv_obj_t* obj, uint32_t id, lv_buttonmatrix_ctrl_t ctrl);
void lv_buttonmatrix_clear_button_ctrl(lv_obj_t* obj, uint32_t id, lv_buttonmatrix_ctrl_t ctrl);
void lv_buttonmatrix_set_button_ctrl_all(lv_obj_t* obj, lv_buttonmatrix_ctrl_t ctrl);
bool lv_buttonmatrix_has_button_ctrl(lv_obj_t* obj, uint32_t id, lv_buttonmatrix_ctrl_t ctrl);
void lv_buttonmatrix_set_button_width(lv_obj_t* obj, uint32_t id, uint32_t width);
void lv_buttonmatrix_set_one_checked(lv_obj_t* obj, bool en);
void lv_buttonmatrix_set_selected_button(lv_obj_t* obj, uint32_t id);
uint32_t lv_buttonmatrix_get_selected_button(const lv_obj_t* obj);
const char* lv_buttonmatrix_get_button_text(const lv_obj_t* obj, uint32_t id);
uint32_t lv_buttonmatrix_get_button_count(const lv_obj_t* obj);
void lv_buttonmatrix_get_button_area(const lv_obj_t* obj, uint32_t id, lv_area_t* area);

// Keyboard: a button matrix typing into a text area.
typedef enum {
    LV_KEYBOARD_MODE_TEXT_LOWER,
    LV_KEYBOARD_MODE_TEXT_UPPER,
    LV_KEYBOARD_MODE_SPECIAL,
    LV_KEYBOARD_MODE_NUMBER,
    LV_KEYBOARD_MODE_USER_1,
    LV_KEYBOARD_MODE_USER_2,
    LV_KEYBOARD_MODE_USER_3,
    LV_KEYBOARD_MODE_USER_4,
} lv_keyboard_mode_t;
extern const lv_obj_class_t lv_keyboard_class;
lv_obj_t* lv_keyboard_create(lv_obj_t* parent);
void lv_keyboard_set_textarea(lv_obj_t* kb, lv_obj_t* ta);
lv_obj_t* lv_keyboard_get_textarea(const lv_obj_t* kb);
void lv_keyboard_set_mode(lv_obj_t* kb, lv_keyboard_mode_t mode);
lv_keyboard_mode_t lv_keyboard_get_mode(const lv_obj_t* kb);
void lv_keyboard_set_map(lv_obj_t* kb, lv_keyboard_mode_t mode, const char* const map[],
                         const lv_buttonmatrix_ctrl_t ctrl_map[]);
// The standard handler (VALUE_CHANGED), added at creation; removable.
void lv_keyboard_def_event_cb(lv_event_t* e);
// Key texts of the standard maps with a meaning of their own.
#define LV_KEYBOARD_KEY_BACKSPACE "\xE2\x8C\xAB"  // ⌫
#define LV_KEYBOARD_KEY_LEFT "\xE2\x86\x90"       // ←
#define LV_KEYBOARD_KEY_RIGHT "\xE2\x86\x92"      // →
#define LV_KEYBOARD_KEY_OK "\xE2\x9C\x93"         // ✓
#define LV_KEYBOARD_KEY_HIDE "\xE2\x86\x93"       // ↓
