/*
 * Edits UTF-8 text with a cursor counted in characters, while the string is addressed in bytes;
 * ByteOf converts between the two. Single characters, added strings and replaced text all go
 * through lv_textarea_add_text, which applies the length and newline rules. Edits end in Changed,
 * which asks for layout and redraw and then notifies. A one-line text scrolls sideways:
 * FollowCursor settles the offset when drawing or when the scroll is asked for.
 */
#include <string>

#include "platform/lvgl/widgets/lv_widget_base.h"

namespace {
const char kMask[] = "\xE2\x80\xA2";  // •

struct TextArea {
    std::string text;
    std::string placeholder;
    uint32_t max_len;  // characters, 0: none
    uint32_t cursor;   // characters
    bool one_line;
    bool password;
    int32_t scroll_x;
};

TextArea* Data(const lv_obj_t* o) { return LvWidget_Data<TextArea>(o); }

// Byte offset of a character index.
std::size_t ByteOf(const std::string& s, uint32_t chars)
{
    // In "aéb" the é takes two bytes, so character 2 starts at byte 3. A count past the end stops
    // the loop early.
    uint32_t i = 0;
    for (uint32_t n = 0; n < chars && lv_text_utf8_next(s.c_str(), &i); ++n) {
    }
    return i;
}

std::string Shown(const TextArea* t)
{
    if (!t->password)
        return t->text;
    // One bullet per character, so the cursor index fits both strings; byte offsets differ and
    // must be taken from the string being measured.
    std::string m;
    for (uint32_t n = lv_text_utf8_length(t->text.c_str()); n > 0; --n)
        m += kMask;
    return m;
}

void Changed(lv_obj_t* o)
{
    LvLayout_Mark(o);
    lv_obj_invalidate(o);
    lv_obj_send_event(o, LV_EVENT_VALUE_CHANGED, nullptr);
}

// Keeps the cursor inside the visible width of a one-line text.
void FollowCursor(lv_obj_t* o, const lv_area_t& ca)
{
    TextArea* t = Data(o);
    const lv_font_t* f = lv_obj_get_style_text_font(o, 0);
    const std::string s = Shown(t);
    const int32_t ls = lv_obj_get_style_text_letter_space(o, 0);
    const int32_t cx = lv_text_get_width(s.c_str(), static_cast<uint32_t>(ByteOf(s, t->cursor)), f, ls);
    // Two pixels stay free for the cursor bar. A content width of 102 gives 100: a cursor at 130
    // scrolls to 30, and one then moved back to 10 scrolls to 10.
    const int32_t w = lv_area_get_width(&ca) - 2;
    if (cx - t->scroll_x > w)
        t->scroll_x = cx - w;
    if (cx < t->scroll_x)
        t->scroll_x = cx;
    if (t->scroll_x < 0)
        t->scroll_x = 0;
}

void Draw(lv_obj_t* o, lv_layer_t* layer)
{
    TextArea* t = Data(o);
    const lv_area_t ca = LvWidget_ContentArea(o);
    lv_draw_label_dsc_t d;
    const bool empty = t->text.empty();
    lv_obj_init_draw_label_dsc(o, empty ? LV_PART_TEXTAREA_PLACEHOLDER : LV_PART_MAIN, &d);
    if (!d.font)
        return;
    // Must come before scroll_x is used for the text offset and the bar.
    if (t->one_line)
        FollowCursor(o, ca);
    const std::string s = empty ? t->placeholder : Shown(t);
    // The descriptor only points at s, so s has to live until the draw call returns.
    d.text = s.c_str();
    d.flag = t->one_line ? LV_TEXT_FLAG_EXPAND : LV_TEXT_FLAG_NONE;
    d.ofs_x = t->one_line ? -t->scroll_x : 0;
    if (t->one_line)
        d.align = LV_TEXT_ALIGN_LEFT;
    lv_draw_label(layer, &d, &ca);
    // Cursor: a bar before the character at the cursor.
    if (lv_obj_get_style_opa(o, LV_PART_CURSOR) == 0)
        return;
    // Measured on the real text, not the placeholder: with empty text the bar sits at the left
    // edge.
    const std::string shown = Shown(t);
    const int32_t cx = ca.x1 - (t->one_line ? t->scroll_x : 0) +
                       lv_text_get_width(shown.c_str(), static_cast<uint32_t>(ByteOf(shown, t->cursor)), d.font, d.letter_space);
    lv_draw_rect_dsc_t r;
    lv_obj_init_draw_rect_dsc(o, LV_PART_CURSOR, &r);
    // With no fill or border from the style the bar would be invisible, so it takes the text
    // colour.
    if (r.bg_opa == 0 && r.border_width == 0) {
        r.bg_opa = LV_OPA_COVER;
        r.bg_color = lv_obj_get_style_text_color(o, 0);
    }
    lv_area_t bar{cx, ca.y1, cx + 1, ca.y1 + d.font->line_height - 1};
    // The bar is clipped to the content area; the layer's own clip is put back for later drawing.
    const lv_area_t saved = layer->clip_area;
    lv_area_intersect(&layer->clip_area, &saved, &ca);
    lv_draw_rect(layer, &r, &bar);
    layer->clip_area = saved;
}

void TaEvent(const lv_obj_class_t* cls, lv_event_t* e)
{
    if (lv_obj_event_base(cls, e) != LV_RESULT_OK)
        return;
    auto* o = static_cast<lv_obj_t*>(e->current_target);
    TextArea* t = Data(o);
    if (e->code == LV_EVENT_GET_SELF_SIZE) {
        auto* s = static_cast<LvSelfSize*>(e->param);
        const lv_font_t* f = lv_obj_get_style_text_font(o, 0);
        lv_point_t p{0, 0};
        const std::string txt = t->text.empty() ? t->placeholder : Shown(t);
        lv_text_get_size(&p, txt.c_str(), f, lv_obj_get_style_text_letter_space(o, 0), 0, s->avail_w,
                         t->one_line || s->avail_w == LV_COORD_MAX ? LV_TEXT_FLAG_EXPAND : LV_TEXT_FLAG_NONE);
        s->h = std::max(s->h, p.y);
        // A one-line text adds no width, as it scrolls instead of widening the object.
        if (!t->one_line)
            s->w = std::max(s->w, p.x);
    } else if (lv_layer_t* layer = LvWidget_DrawLayer(e)) {
        Draw(o, layer);
    }
}

void TaConstructor(const lv_obj_class_t*, lv_obj_t* o)
{
    o->widget = new TextArea{};
    lv_obj_remove_flag(o, LV_OBJ_FLAG_SCROLLABLE);
}

void TaDestructor(const lv_obj_class_t*, lv_obj_t* o)
{
    delete Data(o);
    o->widget = nullptr;
}

uint32_t Length(const TextArea* t) { return lv_text_utf8_length(t->text.c_str()); }
}  // namespace

const lv_obj_class_t lv_textarea_class = {
    &lv_obj_class, TaConstructor, TaDestructor, TaEvent, "textarea", 200, LV_SIZE_CONTENT, 1, 1, 1,
};

lv_obj_t* lv_textarea_create(lv_obj_t* parent) { return LvWidget_Create(&lv_textarea_class, parent); }

void lv_textarea_set_one_line(lv_obj_t* obj, bool en)
{
    Data(obj)->one_line = en;
    LvLayout_Mark(obj);
    lv_obj_invalidate(obj);
}

// Checked on insertion only: lowering it does not shorten the present text.
void lv_textarea_set_max_length(lv_obj_t* obj, uint32_t num) { Data(obj)->max_len = num; }
uint32_t lv_textarea_get_max_length(lv_obj_t* obj) { return Data(obj)->max_len; }

void lv_textarea_set_placeholder_text(lv_obj_t* obj, const char* txt)
{
    Data(obj)->placeholder = txt ? txt : "";
    LvLayout_Mark(obj);
    lv_obj_invalidate(obj);
}

void lv_textarea_set_password_mode(lv_obj_t* obj, bool en)
{
    Data(obj)->password = en;
    lv_obj_invalidate(obj);
}

bool lv_textarea_get_password_mode(const lv_obj_t* obj) { return Data(obj)->password; }

void lv_textarea_set_text(lv_obj_t* obj, const char* txt)
{
    TextArea* t = Data(obj);
    t->text.clear();
    t->cursor = 0;
    lv_textarea_add_text(obj, txt);
    // Needed for null or empty txt, where lv_textarea_add_text reports nothing.
    Changed(obj);
}

// Points into the stored string, so it is good only until the next edit.
const char* lv_textarea_get_text(const lv_obj_t* obj) { return Data(obj)->text.c_str(); }

// Character by character: broken sequences are dropped, nothing past the maximum.
void lv_textarea_add_text(lv_obj_t* obj, const char* txt)
{
    TextArea* t = Data(obj);
    uint32_t i = 0;
    bool any = false;
    for (uint32_t c; txt && (c = lv_text_utf8_next(txt, &i));) {
        // With a maximum of 5 and "abcd" present, adding "xyz" inserts just the x.
        if (t->max_len && Length(t) >= t->max_len)
            break;
        if (t->one_line && c == '\n')
            continue;
        char one[4];
        const int n = lv_text_utf8_encode(c, one);
        t->text.insert(ByteOf(t->text, t->cursor), one, static_cast<std::size_t>(n));
        t->cursor++;
        any = true;
    }
    if (any)
        Changed(obj);
}

void lv_textarea_add_char(lv_obj_t* obj, uint32_t c)
{
    char buf[5] = {0};
    lv_text_utf8_encode(c, buf);
    lv_textarea_add_text(obj, buf);
}

void lv_textarea_delete_char(lv_obj_t* obj)
{
    TextArea* t = Data(obj);
    if (t->cursor == 0)
        return;
    // Whole characters go: with "aé" and the cursor at 2, bytes 1 and 2 are erased.
    const std::size_t from = ByteOf(t->text, t->cursor - 1), to = ByteOf(t->text, t->cursor);
    t->text.erase(from, to - from);
    t->cursor--;
    Changed(obj);
}

void lv_textarea_set_cursor_pos(lv_obj_t* obj, int32_t pos)
{
    TextArea* t = Data(obj);
    const uint32_t len = Length(t);
    // The sign is tested before the cast, which would turn -1 into a huge number.
    // LV_TEXTAREA_CURSOR_LAST is cut to the length, so 5 characters give 5.
    t->cursor = pos < 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(pos), len);
    lv_obj_invalidate(obj);
}

uint32_t lv_textarea_get_cursor_pos(const lv_obj_t* obj) { return Data(obj)->cursor; }
void lv_textarea_cursor_left(lv_obj_t* obj) { lv_textarea_set_cursor_pos(obj, static_cast<int32_t>(Data(obj)->cursor) - 1); }
void lv_textarea_cursor_right(lv_obj_t* obj) { lv_textarea_set_cursor_pos(obj, static_cast<int32_t>(Data(obj)->cursor) + 1); }

int32_t lv_textarea_get_scroll_x(const lv_obj_t* obj)
{
    // The content width must be current before the scroll is worked out; FollowCursor also stores
    // the result, hence the const_cast.
    lv_obj_update_layout(obj);
    FollowCursor(const_cast<lv_obj_t*>(obj), LvWidget_ContentArea(obj));
    return Data(obj)->scroll_x;
}
