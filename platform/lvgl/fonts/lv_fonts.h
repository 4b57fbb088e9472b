#pragma once
// The panel's Inter fonts (made at build time by fx_make_font). The GUI port
// makes INTER_24_regular the layer's default font (lv_font_set_default).
#include "platform/lvgl/lv_font.h"

extern const lv_font_t INTER_12_regular;
extern const lv_font_t INTER_14_regular;
extern const lv_font_t INTER_16_regular;
extern const lv_font_t INTER_16_bold;
extern const lv_font_t INTER_18_regular;
extern const lv_font_t INTER_20_regular;
extern const lv_font_t INTER_20_bold;
extern const lv_font_t INTER_24_regular;
extern const lv_font_t INTER_28_regular;
extern const lv_font_t INTER_28_SemiBold;
extern const lv_font_t INTER_40_bold;
extern const lv_font_t INTER_42_bold;
extern const lv_font_t INTER_100_Bold;

// The layer's default font (set with lv_font_set_default at start-up).
#define LV_FONT_DEFAULT (&INTER_24_regular)
