#pragma once
// The default theme: one serves every display.
#include "platform/lvgl/lv_obj.h"

typedef void (*lv_theme_apply_cb_t)(lv_theme_t* theme, lv_obj_t* obj);

struct _lv_theme_t {
    lv_theme_apply_cb_t apply_cb;
    lv_color_t color_primary;
    lv_color_t color_secondary;
    const lv_font_t* font_small;
    const lv_font_t* font_normal;
    const lv_font_t* font_large;
    bool dark;
};

// (Re)initialises the default theme and makes it the theme of the display.
lv_theme_t* lv_theme_default_init(lv_display_t* disp, lv_color_t primary, lv_color_t secondary, bool dark,
                                  const lv_font_t* font);
lv_theme_t* lv_theme_default_get(void);
bool lv_theme_default_is_inited(void);
void lv_display_set_theme(lv_display_t* disp, lv_theme_t* theme);
lv_theme_t* lv_display_get_theme(lv_display_t* disp);
void lv_theme_apply(lv_obj_t* obj);
lv_color_t lv_theme_get_color_primary(lv_obj_t* obj);
lv_color_t lv_theme_get_color_secondary(lv_obj_t* obj);
const lv_font_t* lv_theme_get_font_normal(lv_obj_t* obj);
