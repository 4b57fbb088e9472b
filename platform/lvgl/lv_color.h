/*
 * Defines the colour types and the small conversions between them. The structs store blue first,
 * while lv_color_make takes red first and reorders, so building colours through it or lv_color_hex
 * avoids swapped channels.
 */
#pragma once
// Colours: 24-bit RGB, the material palette, mixing and darkening.
#include "platform/lvgl/lv_types.h"

typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
} lv_color_t;

// Four bytes a pixel in the order blue, green, red, alpha, the layout lv_display_render_area
// fills.
typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t alpha;
} lv_color32_t;

typedef enum {
    LV_PALETTE_RED,
    LV_PALETTE_PINK,
    LV_PALETTE_PURPLE,
    LV_PALETTE_DEEP_PURPLE,
    LV_PALETTE_INDIGO,
    LV_PALETTE_BLUE,
    LV_PALETTE_LIGHT_BLUE,
    LV_PALETTE_CYAN,
    LV_PALETTE_TEAL,
    LV_PALETTE_GREEN,
    LV_PALETTE_LIGHT_GREEN,
    LV_PALETTE_LIME,
    LV_PALETTE_YELLOW,
    LV_PALETTE_AMBER,
    LV_PALETTE_ORANGE,
    LV_PALETTE_DEEP_ORANGE,
    LV_PALETTE_BROWN,
    LV_PALETTE_BLUE_GREY,
    LV_PALETTE_GREY,
    // Number of palette colours and size of the colour table, not a colour.
    LV_PALETTE_LAST,
    LV_PALETTE_NONE = 0xff,
} lv_palette_t;

typedef enum {
    LV_COLOR_FORMAT_UNKNOWN = 0,
    LV_COLOR_FORMAT_RGB565 = 0x12,
    LV_COLOR_FORMAT_RGB565A8 = 0x14,
    LV_COLOR_FORMAT_RGB888 = 0x0F,
    LV_COLOR_FORMAT_ARGB8888 = 0x10,
    LV_COLOR_FORMAT_XRGB8888 = 0x11,
    LV_COLOR_FORMAT_RGB565_SWAPPED = 0x1B,
} lv_color_format_t;

inline lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b) { return lv_color_t{b, g, r}; }
inline lv_color_t lv_color_hex(uint32_t c)
{
    // The casts keep the low byte of each shift: 0xF44336 gives red 0xF4, green 0x43 and blue
    // 0x36, and bits above 23 are dropped.
    return lv_color_make(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
}
inline lv_color_t lv_color_white() { return lv_color_make(255, 255, 255); }
inline lv_color_t lv_color_black() { return lv_color_make(0, 0, 0); }
// Gives 0xAARRGGBB with alpha forced to opaque.
inline uint32_t lv_color_to_u32(lv_color_t c)
{
    return 0xFF000000u | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
}
inline bool lv_color_eq(lv_color_t a, lv_color_t b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
// mix = share of c1 (255: c1 only).
lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix);
// Each channel × (255 − level) / 255.
lv_color_t lv_color_darken(lv_color_t c, lv_opa_t level);
// level is the share of white: 0 leaves the colour as it is, 255 gives white.
lv_color_t lv_color_lighten(lv_color_t c, lv_opa_t level);
lv_color_t lv_palette_main(lv_palette_t p);
lv_color_t lv_palette_lighten(lv_palette_t p, uint8_t level);
lv_color_t lv_palette_darken(lv_palette_t p, uint8_t level);
uint16_t lv_color_to_u16(lv_color_t c);  // RGB565
// Bytes per pixel, 0 for a format it does not know.
uint8_t lv_color_format_get_size(lv_color_format_t cf);
