/*
 * Decodes UTF-8 text, measures and wraps it with a font's glyph and kerning tables, and draws the
 * result pixel by pixel. Everything here reads text through lv_text_utf8_next, so positions and
 * lengths are in bytes while widths are summed per code point. lv_text_get_next_line decides where
 * lines end, and both lv_text_get_size and lv_draw_label build on it, so a measured size matches
 * what is drawn if both get the same font, spacing, width and flag.
 */
#include <algorithm>
#include <cstring>

#include "platform/lvgl/lv_private.h"

namespace {
// Binary search, so the glyph table must be sorted by ascending codepoint; an unsorted table makes
// existing glyphs appear missing.
const lv_font_glyph_t* Find(const lv_font_t* f, uint32_t cp)
{
    const lv_font_glyph_t* b = f->glyphs;
    const lv_font_glyph_t* e = f->glyphs + f->glyph_count;
    auto it = std::lower_bound(b, e, cp, [](const lv_font_glyph_t& g, uint32_t c) { return g.codepoint < c; });
    return it != e && it->codepoint == cp ? it : nullptr;
}

// A line may end after one of these characters, not before it, so a hyphen stays on the upper
// line.
bool IsBreak(uint32_t c) { return c == ' ' || c == '-' || c == '/' || c == ','; }
}  // namespace

// Tries the font, then its fallback chain, and the first hit wins. The owner matters because a
// glyph's bitmap offset counts within the bitmap of the font that holds it. On a miss owner is not
// written.
const lv_font_glyph_t* lv_font_get_glyph(const lv_font_t* font, uint32_t letter, const lv_font_t** owner)
{
    for (const lv_font_t* f = font; f; f = f->fallback) {
        if (const lv_font_glyph_t* g = Find(f, letter)) {
            if (owner)
                *owner = f;
            return g;
        }
    }
    return nullptr;
}

int8_t lv_font_get_kerning(const lv_font_t* font, uint32_t left, uint32_t right)
{
    if (!font || !font->kerns)
        return 0;
    const lv_font_kern_t* b = font->kerns;
    const lv_font_kern_t* e = b + font->kern_count;
    // Pairs must be sorted by left, then by right, for this search to find them.
    auto it = std::lower_bound(b, e, std::make_pair(left, right), [](const lv_font_kern_t& k, std::pair<uint32_t, uint32_t> p) {
        return k.left < p.first || (k.left == p.first && k.right < p.second);
    });
    return it != e && it->left == left && it->right == right ? it->value : 0;
}

uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter, uint32_t letter_next)
{
    const lv_font_t* owner = nullptr;
    const lv_font_glyph_t* g = font ? lv_font_get_glyph(font, letter, &owner) : nullptr;
    if (!g)
        return 0;
    int32_t w = g->adv_w;
    // Kerning applies just when the letter comes from the font itself, since the pair table
    // belongs to that font and not to a fallback.
    if (letter_next && owner == font && lv_font_get_glyph(font, letter_next, nullptr))
        w += lv_font_get_kerning(font, letter, letter_next);
    // Negative kerning may exceed the advance; without the clamp, -1 would turn into 65535.
    return static_cast<uint16_t>(std::max<int32_t>(0, w));
}

int32_t lv_font_get_line_height(const lv_font_t* font) { return font ? font->line_height : 0; }

// Returns the next code point and moves the index past it, or returns 0 at the terminator without
// moving. Bytes E2 82 AC start with 2, become 0x82 and then 0x20AC, and the index grows by 3.
uint32_t lv_text_utf8_next(const char* txt, uint32_t* i)
{
    const auto* s = reinterpret_cast<const uint8_t*>(txt);
    for (;;) {
        const uint8_t c = s[*i];
        if (c == 0)
            return 0;
        if (c < 0x80) {
            ++*i;
            return c;
        }
        int n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = n > 0;
        for (int k = 1; ok && k < n; ++k) {
            // A terminator inside a sequence fails the continuation test and ends the loop, so
            // nothing beyond it is read.
            const uint8_t d = s[*i + k];
            if ((d & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (d & 0x3F);
        }
        // Smallest code point allowed for each sequence length. It rejects overlong forms: C0 80
        // decodes to 0, which is below 0x80.
        const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && cp >= min[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            *i += static_cast<uint32_t>(n);
            return cp;
        }
        ++*i;  // broken: skip the byte
    }
}

uint32_t lv_text_utf8_length(const char* txt)
{
    uint32_t i = 0, n = 0;
    while (lv_text_utf8_next(txt, &i))
        ++n;
    return n;
}

// Returns the number of bytes written and adds no terminator. The tail is filled from the back,
// six bits at a time: 0xE9 gives A9 in out[1], then 3 remains and out[0] becomes C3.
int lv_text_utf8_encode(uint32_t c, char out[4])
{
    const int n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (n == 1) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    for (int k = n - 1; k > 0; --k) {
        out[k] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<char>((n == 2 ? 0xC0 : n == 3 ? 0xE0 : 0xF0) | c);
    return n;
}

int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space)
{
    if (!txt || !font)
        return 0;
    int32_t w = 0;
    uint32_t i = 0;
    bool any = false;
    while (i < length) {
        uint32_t j = i;
        const uint32_t c = lv_text_utf8_next(txt, &j);
        // A character that extends past length is left out rather than measured in part.
        if (c == 0 || c == '\n' || j > length)
            break;
        uint32_t k = j;
        const uint32_t next = k < length ? lv_text_utf8_next(txt, &k) : 0;
        w += lv_font_get_glyph_width(font, c, next == '\n' ? 0 : next) + letter_space;
        any = true;
        i = j;
    }
    // Spacing belongs between letters, so the last one is taken off: three letters of width 10
    // with spacing 2 give 36 - 2 = 34.
    return any ? w - letter_space : 0;
}

// Returns the bytes the line uses, including its newline. With letters and space 10 wide, no
// spacing and a maximum of 35, "ab cd" reaches 30 after the space, c would make 40, and the result
// is 3. Without a break point the line is cut before the letter that does not fit.
uint32_t lv_text_get_next_line(const char* txt, const lv_font_t* font, int32_t letter_space, int32_t max_width,
                               lv_text_flag_t flag)
{
    uint32_t i = 0, last_break = 0;
    int32_t w = 0;
    for (;;) {
        uint32_t j = i;
        const uint32_t c = lv_text_utf8_next(txt, &j);
        if (c == 0)
            return i;
        if (c == '\n')
            return j;
        uint32_t k = j;
        const uint32_t next = lv_text_utf8_next(txt, &k);
        const int32_t cw = lv_font_get_glyph_width(font, c, next == '\n' ? 0 : next);
        // The i > 0 test puts at least one character on each line, so callers advance even when
        // the width is too small. A space never wraps; it hangs past the edge and callers trim it.
        if (!(flag & LV_TEXT_FLAG_EXPAND) && i > 0 && w + cw > max_width && c != ' ')
            return last_break ? last_break : i;
        w += cw + letter_space;
        i = j;
        if (IsBreak(c))
            last_break = i;
    }
}

void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag)
{
    size_res->x = size_res->y = 0;
    if (!font || !text)
        return;
    const int32_t lh = font->line_height;
    uint32_t pos = 0;
    int lines = 0;
    for (;;) {
        const uint32_t n = lv_text_get_next_line(text + pos, font, letter_space, max_width, flag);
        uint32_t len = n;
        while (len > 0 && (text[pos + len - 1] == '\n' || text[pos + len - 1] == ' '))
            --len;
        size_res->x = std::max(size_res->x, lv_text_get_width(text + pos, len, font, letter_space));
        ++lines;
        // Read before pos moves. Text ending in a newline gets one more, empty line: "a\n" counts
        // as two lines, and an empty string as one.
        const bool ended_newline = n > 0 && text[pos + n - 1] == '\n';
        pos += n;
        if (n == 0 || (text[pos] == 0 && !ended_newline))
            break;
    }
    size_res->y = lines * lh + (lines - 1) * line_space;
}

void lv_draw_label_dsc_init(lv_draw_label_dsc_t* d)
{
    // Text and font start null, so lv_draw_label draws nothing until both are set.
    std::memset(d, 0, sizeof *d);
    d->opa = LV_OPA_COVER;
    d->color = lv_color_black();
}

void lv_draw_glyph(lv_layer_t* layer, const lv_font_t* font, uint32_t letter, int32_t pen_x, int32_t line_y,
                   lv_color_t color, lv_opa_t opa)
{
    const lv_font_t* owner = nullptr;
    const lv_font_glyph_t* g = lv_font_get_glyph(font, letter, &owner);
    if (!g || !g->box_w || !g->box_h)
        return;
    // The baseline comes from the requested font, even for a fallback glyph, so mixed fonts line
    // up. With line_y 100, line height 20 and base_line 4 it is 116.
    const int32_t base = line_y + font->line_height - font->base_line;
    const int32_t top = base - (g->ofs_y + g->box_h), left = pen_x + g->ofs_x;
    // Two pixels per byte, each row padded to a whole byte: a width of 5 takes 3 bytes.
    const uint32_t row_bytes = (g->box_w + 1u) / 2u;
    const uint8_t* bm = owner->bitmap + g->bitmap_offset;
    for (int32_t y = 0; y < g->box_h; ++y) {
        const int32_t py = top + y;
        if (py < layer->clip_area.y1 || py > layer->clip_area.y2)
            continue;
        for (int32_t x = 0; x < g->box_w; ++x) {
            const uint8_t byte = bm[y * row_bytes + x / 2];
            const uint8_t v = (x & 1) ? (byte & 0x0F) : (byte >> 4);
            // Multiplying by 17 spreads the coverage 0 to 15 over 0 to 255 before the opacity
            // scales it.
            if (v)
                lv_draw_blend_pixel(layer, left + x, py, color, static_cast<lv_opa_t>(v * 17 * opa / 255));
        }
    }
}

void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* d, const lv_area_t* coords)
{
    if (!d->text || !d->font || d->opa == 0)
        return;
    lv_area_t clip;
    if (!lv_area_intersect(&clip, &layer->clip_area, coords))
        return;
    const lv_area_t saved = layer->clip_area;
    // Narrowed for this label and restored after the loop, so leave the loop with break and not
    // with return.
    layer->clip_area = clip;
    const int32_t w = lv_area_get_width(coords);
    const int32_t lh = d->font->line_height;
    int32_t y = coords->y1 + d->ofs_y;
    uint32_t pos = 0;
    while (d->text[pos] && y <= clip.y2) {
        const uint32_t n = lv_text_get_next_line(d->text + pos, d->font, d->letter_space, w, d->flag);
        // Happens with text left when just undecodable bytes remain; pos could not advance any
        // more.
        if (n == 0)
            break;
        uint32_t len = n;
        while (len > 0 && (d->text[pos + len - 1] == '\n' || d->text[pos + len - 1] == ' '))
            --len;
        // Lines wholly above the clip are not drawn, but they still have to be split to find where
        // the next one starts.
        if (y + lh > clip.y1) {
            const int32_t lw = lv_text_get_width(d->text + pos, len, d->font, d->letter_space);
            int32_t x = coords->x1 + d->ofs_x;
            if (d->align == LV_TEXT_ALIGN_CENTER)
                x += (w - lw) / 2;
            else if (d->align == LV_TEXT_ALIGN_RIGHT)
                x += w - lw;
            uint32_t i = 0;
            while (i < len) {
                const uint32_t c = lv_text_utf8_next(d->text + pos, &i);
                if (c == 0 || i > len)
                    break;
                uint32_t k = i;
                const uint32_t next = k < len ? lv_text_utf8_next(d->text + pos, &k) : 0;
                lv_draw_glyph(layer, d->font, c, x, y, d->color, d->opa);
                // The same advance that lv_text_get_width sums, which keeps centred and
                // right-aligned lines in place.
                x += lv_font_get_glyph_width(d->font, c, next) + d->letter_space;
            }
        }
        pos += n;
        y += lh + d->line_space;
    }
    layer->clip_area = saved;
}

// Fills the style-driven fields; text, flag and offsets stay zero for the caller to set. Opacity
// is the text opacity alone, without the factors of lv_obj_get_style_opa_recursive.
void lv_obj_init_draw_label_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_label_dsc_t* d)
{
    lv_draw_label_dsc_init(d);
    d->font = lv_obj_get_style_text_font(obj, part);
    d->color = lv_obj_get_style_text_color(obj, part);
    d->opa = lv_obj_get_style_text_opa(obj, part);
    d->letter_space = lv_obj_get_style_text_letter_space(obj, part);
    d->line_space = lv_obj_get_style_text_line_space(obj, part);
    d->align = lv_obj_get_style_text_align(obj, part);
}
