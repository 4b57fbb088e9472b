/*
 * Does the colour arithmetic in integers: mixing, darkening, palette shades and packing to RGB565.
 * A palette shade takes the main colour from the table and moves it towards white or black by a
 * level.
 */
#include "platform/lvgl/lv_color.h"

namespace {
// Indexed by lv_palette_t, so the order must match the enum.
const uint32_t kPalette[LV_PALETTE_LAST] = {
    0xF44336, 0xE91E63, 0x9C27B0, 0x673AB7, 0x3F51B5, 0x2196F3, 0x03A9F4, 0x00BCD4, 0x009688, 0x4CAF50,
    0x8BC34A, 0xCDDC39, 0xFFEB3B, 0xFFC107, 0xFF9800, 0xFF5722, 0x795548, 0x607D8B, 0x9E9E9E,
};

// Adding 127 rounds to nearest instead of down. With a 200, b 100 and mix 51 the result is 120.
uint8_t MixChannel(uint8_t a, uint8_t b, uint8_t mix)
{
    return static_cast<uint8_t>((uint32_t(a) * mix + uint32_t(b) * (255 - mix) + 127) / 255);
}
}  // namespace

lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix)
{
    return lv_color_make(MixChannel(c1.red, c2.red, mix), MixChannel(c1.green, c2.green, mix),
                         MixChannel(c1.blue, c2.blue, mix));
}

lv_color_t lv_color_darken(lv_color_t c, lv_opa_t level)
{
    const uint32_t k = 255u - level;
    return lv_color_make(static_cast<uint8_t>(c.red * k / 255), static_cast<uint8_t>(c.green * k / 255),
                         static_cast<uint8_t>(c.blue * k / 255));
}

lv_color_t lv_color_lighten(lv_color_t c, lv_opa_t level) { return lv_color_mix(lv_color_white(), c, level); }

lv_color_t lv_palette_main(lv_palette_t p)
{
    // Values past the table, LV_PALETTE_NONE among them, give black.
    return p < LV_PALETTE_LAST ? lv_color_hex(kPalette[p]) : lv_color_black();
}

lv_color_t lv_palette_lighten(lv_palette_t p, uint8_t level)
{
    // Each level adds 40 of 255: level 2 mixes in 80, and 7 or more is capped at 255, plain white.
    return lv_color_lighten(lv_palette_main(p), static_cast<lv_opa_t>(level * 40 > 255 ? 255 : level * 40));
}

lv_color_t lv_palette_darken(lv_palette_t p, uint8_t level)
{
    return lv_color_darken(lv_palette_main(p), static_cast<lv_opa_t>(level * 40 > 255 ? 255 : level * 40));
}

uint16_t lv_color_to_u16(lv_color_t c)
{
    // Keeps the top 5, 6 and 5 bits: 0xF44336 becomes 0xF206.
    return static_cast<uint16_t>(((c.red & 0xF8) << 8) | ((c.green & 0xFC) << 3) | (c.blue >> 3));
}

uint8_t lv_color_format_get_size(lv_color_format_t cf)
{
    switch (cf) {
    case LV_COLOR_FORMAT_RGB565:
    case LV_COLOR_FORMAT_RGB565_SWAPPED:
    case LV_COLOR_FORMAT_RGB565A8:
        return 2;
    case LV_COLOR_FORMAT_RGB888:
        return 3;
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_XRGB8888:
        return 4;
    default:
        return 0;
    }
}
