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
