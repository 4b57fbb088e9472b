#pragma once
// Fonts (4-bit glyph bitmaps with advances and kerning in whole pixels) and
// text: measuring, UTF-8 and drawing.
#include "platform/lvgl/lv_draw.h"

typedef struct {
    uint32_t codepoint;
    uint32_t bitmap_offset;  // into lv_font_t::bitmap; rows of box_w pixels, 2 a byte, each row whole bytes
    uint16_t adv_w;          // pixels
    uint8_t box_w;
    uint8_t box_h;
    int8_t ofs_x;            // box left from the pen
    int8_t ofs_y;            // box bottom above the base line
} lv_font_glyph_t;

typedef struct {
    uint32_t left;
    uint32_t right;
    int8_t value;  // pixels added to the left glyph's advance
} lv_font_kern_t;

struct lv_font_t {
    const lv_font_glyph_t* glyphs;  // sorted by codepoint
    uint32_t glyph_count;
    const uint8_t* bitmap;
    const lv_font_kern_t* kerns;    // sorted by (left, right)
    uint32_t kern_count;
    int32_t line_height;
    int32_t base_line;              // from the bottom of the line up to the base line
    const lv_font_t* fallback;
    const char* name;
};

// The glyph of a character, from the font or its fallbacks (NULL: none).
const lv_font_glyph_t* lv_font_get_glyph(const lv_font_t* font, uint32_t letter, const lv_font_t** owner);
// Advance of letter followed by letter_next (0: none), kerning included.
uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter, uint32_t letter_next);
int8_t lv_font_get_kerning(const lv_font_t* font, uint32_t left, uint32_t right);
int32_t lv_font_get_line_height(const lv_font_t* font);

typedef enum {
    LV_TEXT_FLAG_NONE = 0,
    LV_TEXT_FLAG_EXPAND = 1 << 1,  // no wrapping
} lv_text_flag_t;

// Next code point of a UTF-8 string (0 at its end); the bytes of a broken
// sequence are skipped.
uint32_t lv_text_utf8_next(const char* txt, uint32_t* i);
uint32_t lv_text_utf8_length(const char* txt);
// UTF-8 bytes of a code point (1..4).
int lv_text_utf8_encode(uint32_t cp, char out[4]);
// Width of a line of text (up to the end or a newline).
int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space);
// Size of a text, wrapped at max_width unless EXPAND (line_space between lines).
void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag);
// Bytes of the text that fit on a line of max_width (at least one character).
uint32_t lv_text_get_next_line(const char* txt, const lv_font_t* font, int32_t letter_space, int32_t max_width,
                               lv_text_flag_t flag);

typedef struct {
    const char* text;
    const lv_font_t* font;
    lv_color_t color;
    lv_opa_t opa;
    int32_t letter_space;
    int32_t line_space;
    lv_text_align_t align;
    lv_text_flag_t flag;
    int32_t ofs_x;  // scroll of the text inside its area
    int32_t ofs_y;
} lv_draw_label_dsc_t;

void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc);
// Draws the text in coords (wrapped to its width unless EXPAND), clipped to coords.
void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords);
void lv_draw_glyph(lv_layer_t* layer, const lv_font_t* font, uint32_t letter, int32_t pen_x, int32_t line_y,
                   lv_color_t color, lv_opa_t opa);
void lv_obj_init_draw_label_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_label_dsc_t* dsc);
