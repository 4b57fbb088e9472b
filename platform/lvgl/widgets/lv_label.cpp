/*
 * Shows a text that can wrap, end in an ellipsis, or scroll in a loop when it is too wide. A
 * change of text, mode or size goes through Restart, which stops the running animation and sets a
 * flag; the next draw sees the flag and starts a new scroll if the text does not fit. The
 * animation just moves the offset and requests a redraw. The label owns its text on the heap.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/lvgl/widgets/lv_widget_base.h"

namespace {
struct Label {
    char* text;
    lv_label_long_mode_t mode;
    int32_t ofs;
    bool restart;
};

const char kDots[] = "\xE2\x80\xA6";  // …

Label* Data(const lv_obj_t* o) { return LvWidget_Data<Label>(o); }

// Space between the two copies of a scrolling text, three blanks wide. StartScroll and Draw must
// use the same value, or the loop would jump.
int32_t Gap(const lv_font_t* f) { return f ? 3 * lv_font_get_glyph_width(f, ' ', 0) : 0; }

void ScrollExec(void* var, int32_t v)
{
    auto* o = static_cast<lv_obj_t*>(var);
    Data(o)->ofs = v;
    lv_obj_invalidate(o);
}

// The old animation goes first, since it would otherwise keep writing ofs after the reset.
void Restart(lv_obj_t* o)
{
    Label* l = Data(o);
    lv_anim_delete(o, ScrollExec);
    l->ofs = 0;
    l->restart = true;
    lv_obj_invalidate(o);
}

// Starts the circular scroll of a text wider than the label (at its first draw
// after a change, when the size is known).
void StartScroll(lv_obj_t* o)
{
    Label* l = Data(o);
    // Cleared before the early returns, so a label that needs no scrolling is not measured again
    // at each draw.
    l->restart = false;
    if (l->mode != LV_LABEL_LONG_MODE_SCROLL_CIRCULAR && l->mode != LV_LABEL_LONG_MODE_SCROLL)
        return;
    const lv_font_t* f = lv_obj_get_style_text_font(o, 0);
    const int32_t tw = lv_text_get_width(l->text, static_cast<uint32_t>(std::strlen(l->text)), f,
                                         lv_obj_get_style_text_letter_space(o, 0));
    const lv_area_t ca = LvWidget_ContentArea(o);
    if (tw <= lv_area_get_width(&ca))
        return;
    const int32_t dist = tw + Gap(f);
    const lv_anim_t* tmpl = lv_obj_get_style_anim(o, 0);
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, o);
    lv_anim_set_exec_cb(&a, ScrollExec);
    // One round moves by the text plus the gap. With a text of 120 and a gap of 12 it ends at
    // -132, where the second copy stands at -132 + 120 + 12 = 0, exactly where the first began, so
    // the repeat is seamless.
    lv_anim_set_values(&a, 0, -dist);
    // The duration follows from the distance, so long and short texts scroll at the same speed.
    lv_anim_set_duration(&a, lv_anim_speed_to_time(LV_LABEL_SCROLL_SPEED, 0, dist));
    // The style's animation supplies only the two delays.
    lv_anim_set_delay(&a, tmpl ? lv_anim_get_delay(tmpl) : 300);
    lv_anim_set_repeat_delay(&a, tmpl ? tmpl->repeat_delay : 0);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_set_early_apply(&a, false);
    lv_anim_start(&a);
}

void Draw(lv_obj_t* o, lv_layer_t* layer)
{
    Label* l = Data(o);
    if (l->restart)
        StartScroll(o);
    lv_draw_label_dsc_t d;
    lv_obj_init_draw_label_dsc(o, 0, &d);
    if (!d.font)
        return;
    const lv_area_t ca = LvWidget_ContentArea(o);
    const int32_t w = lv_area_get_width(&ca);
    d.text = l->text;
    switch (l->mode) {
    case LV_LABEL_LONG_MODE_SCROLL:
    case LV_LABEL_LONG_MODE_SCROLL_CIRCULAR: {
        const int32_t tw = lv_text_get_width(l->text, static_cast<uint32_t>(std::strlen(l->text)), d.font, d.letter_space);
        d.flag = LV_TEXT_FLAG_EXPAND;
        if (tw <= w) {
            lv_draw_label(layer, &d, &ca);
            return;
        }
        d.align = LV_TEXT_ALIGN_LEFT;
        d.ofs_x = l->ofs;
        lv_draw_label(layer, &d, &ca);
        d.ofs_x = l->ofs + tw + Gap(d.font);
        lv_draw_label(layer, &d, &ca);
        return;
    }
    case LV_LABEL_LONG_MODE_DOTS: {
        // Lines that fit the height; the last shown one ends with "…" when text remains.
        const int32_t lh = d.font->line_height + d.line_space;
        // The last line needs no spacing below it, hence the added line_space. With line height 16
        // and spacing 4, a height of 36 gives (36 + 4) / 20 = 2 rows. At least one row is shown.
        const int32_t rows = std::max<int32_t>(1, (lv_area_get_height(&ca) + d.line_space) / lh);
        std::string out;
        uint32_t pos = 0;
        for (int32_t r = 0; r < rows && l->text[pos]; ++r) {
            const uint32_t n = lv_text_get_next_line(l->text + pos, d.font, d.letter_space, w, LV_TEXT_FLAG_NONE);
            std::string line(l->text + pos, n);
            pos += n;
            if (r == rows - 1 && l->text[pos]) {
                while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
                    line.pop_back();
                std::string t = line + kDots;
                // Drops one character at a time until the line and the ellipsis fit. If nothing is
                // left, the ellipsis stands alone, even if it is too wide.
                while (!line.empty() &&
                       lv_text_get_width(t.c_str(), static_cast<uint32_t>(t.size()), d.font, d.letter_space) > w) {
                    // A UTF-8 character must go as a whole: for the bytes C3 A9 this loop removes
                    // A9, and the step below removes the lead byte C3.
                    while (!line.empty() && (static_cast<uint8_t>(line.back()) & 0xC0) == 0x80)
                        line.pop_back();  // continuation bytes of the last character
                    if (!line.empty())
                        line.pop_back();
                    t = line + kDots;
                }
                line = t;
            }
            // The finished text is drawn without wrapping, so a line broken by width needs an
            // explicit newline.
            if (!line.empty() && line.back() != '\n' && r < rows - 1 && l->text[pos])
                line += '\n';
            out += line;
        }
        d.text = out.c_str();
        d.flag = LV_TEXT_FLAG_EXPAND;
        lv_draw_label(layer, &d, &ca);
        return;
    }
    default:
        lv_draw_label(layer, &d, &ca);
        return;
    }
}

void LabelEvent(const lv_obj_class_t* cls, lv_event_t* e)
{
    if (lv_obj_event_base(cls, e) != LV_RESULT_OK)
        return;
    auto* o = static_cast<lv_obj_t*>(e->current_target);
    Label* l = Data(o);
    switch (e->code) {
    case LV_EVENT_GET_SELF_SIZE: {
        auto* s = static_cast<LvSelfSize*>(e->param);
        const lv_font_t* f = lv_obj_get_style_text_font(o, 0);
        lv_point_t p{0, 0};
        // Scrolling modes are measured unwrapped, as are the others when the available width is
        // unlimited.
        const bool wrap = l->mode == LV_LABEL_LONG_MODE_WRAP || l->mode == LV_LABEL_LONG_MODE_DOTS ||
                          l->mode == LV_LABEL_LONG_MODE_CLIP;
        lv_text_get_size(&p, l->text, f, lv_obj_get_style_text_letter_space(o, 0), lv_obj_get_style_text_line_space(o, 0),
                         s->avail_w, wrap && s->avail_w != LV_COORD_MAX ? LV_TEXT_FLAG_NONE : LV_TEXT_FLAG_EXPAND);
        s->w = std::max(s->w, p.x);
        s->h = std::max(s->h, p.y);
        break;
    }
    case LV_EVENT_SIZE_CHANGED:
    case LV_EVENT_STYLE_CHANGED:
        // Whether the text fits depends on the width, so a new size needs a fresh decision about
        // scrolling.
        if (e->code == LV_EVENT_SIZE_CHANGED)
            Restart(o);
        break;
    case LV_EVENT_DRAW_MAIN:
        Draw(o, static_cast<lv_layer_t*>(e->param));
        break;
    default:
        break;
    }
}

void LabelConstructor(const lv_obj_class_t*, lv_obj_t* o)
{
    auto* l = new Label{};
    // Allocated with malloc even for the default, because lv_label_set_text and the destructor
    // release it with free.
    l->text = static_cast<char*>(std::malloc(5));
    std::memcpy(l->text, "Text", 5);
    l->mode = LV_LABEL_LONG_MODE_WRAP;
    o->widget = l;
    lv_obj_remove_flag(o, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE);
}

void LabelDestructor(const lv_obj_class_t*, lv_obj_t* o)
{
    Label* l = Data(o);
    // Must come before the frees, or ScrollExec could run on a deleted record.
    lv_anim_delete(o, ScrollExec);
    std::free(l->text);
    delete l;
    o->widget = nullptr;
}
}  // namespace

const lv_obj_class_t lv_label_class = {
    &lv_obj_class, LabelConstructor, LabelDestructor, LabelEvent, "label", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0, 0, 1,
};

lv_obj_t* lv_label_create(lv_obj_t* parent) { return LvWidget_Create(&lv_label_class, parent); }

void lv_label_set_text(lv_obj_t* obj, const char* text)
{
    Label* l = Data(obj);
    // Null, or the label's own pointer, keeps the text but still refreshes layout and scrolling.
    if (text && text != l->text) {
        const std::size_t n = std::strlen(text);
        // The copy is made before the old text is freed, so text may point into the old buffer,
        // and a failed allocation leaves the label unchanged.
        char* copy = static_cast<char*>(std::malloc(n + 1));
        if (!copy)
            return;
        std::memcpy(copy, text, n + 1);
        std::free(l->text);
        l->text = copy;
    }
    lv_obj_invalidate(obj);
    LvLayout_Mark(obj);
    Restart(obj);
}

void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...)
{
    // Longer results are cut to 255 bytes plus the terminator.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    lv_label_set_text(obj, buf);
}

// The pointer stays valid until the text is replaced or the label is deleted.
const char* lv_label_get_text(const lv_obj_t* obj) { return Data(obj)->text; }

void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t mode)
{
    Data(obj)->mode = mode;
    // The measured size depends on the mode, so the layout must be redone.
    LvLayout_Mark(obj);
    Restart(obj);
}

lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj) { return Data(obj)->mode; }
// Zero at rest and negative while the text scrolls.
int32_t lv_label_get_scroll_offset(const lv_obj_t* obj) { return Data(obj)->ofs; }
