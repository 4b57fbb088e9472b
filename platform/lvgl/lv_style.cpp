/*
 * Keeps style properties in small growable arrays and resolves the value an object shows for one
 * of its parts. Each object carries a list of entries with its local styles first, then the shared
 * ones, newest first, and lookups rely on that order to settle ties. Changes to this list end in
 * StyleChanged, while edits to a shared lv_style_t reach no object until
 * lv_obj_report_style_change is called. A read tries the object, then its parents if the property
 * is inherited, then the table default or, for fonts, g_font_default.
 */
#include <cstdlib>
#include <cstring>

#include "platform/lvgl/lv_private.h"

namespace {
// Null until lv_font_set_default runs. It is read at lookup time, so a new default shows up on the
// next read of an object without a font.
const lv_font_t* g_font_default;

constexpr lv_style_selector_t kPartMask = 0xFF0000;
constexpr lv_style_selector_t kStateMask = 0x00FFFF;

// Expands the property table into one case per row, so a new row gets its default without an edit
// here. Pointer rows ignore the table's default column and yield null.
lv_style_value_t DefaultOf(lv_style_prop_t prop)
{
    switch (prop) {
#define DEF_N(d) lv_style_detail::N(static_cast<int32_t>(d))
#define DEF_C(d) lv_style_detail::C(lv_color_hex(static_cast<uint32_t>(d)))
#define DEF_P(d) lv_style_detail::P(nullptr)
#define LV_STYLE_DEF_(UP, low, T, K, I, D) \
    case LV_STYLE_##UP:                     \
        return DEF_##K(D);
        LV_STYLE_PROPS(LV_STYLE_DEF_)
#undef LV_STYLE_DEF_
#undef DEF_N
#undef DEF_C
#undef DEF_P
    default:
        return lv_style_detail::N(0);
    }
}

// Picks the matching entry with the highest state value that really holds the property. With
// object state 0x22, an entry for 0x02 weighs 2, one for 0x20 weighs 32 and beats it, and one for
// 0x22 weighs 34 and beats both. An entry without the property does not raise the weight, so a
// weaker one can still supply the value.
bool Lookup(const lv_obj_t* o, lv_part_t part, lv_style_prop_t prop, lv_style_value_t* out)
{
    // Starts below 0, the weight of an entry with no state bits, so such an entry can win and the
    // final test can tell a hit from a miss.
    int32_t weight = -1;
    for (const LvObjStyle& s : o->styles) {
        const lv_style_selector_t spart = s.selector & kPartMask;
        const lv_style_selector_t sstate = s.selector & kStateMask;
        if (spart != part && spart != LV_PART_ANY)
            continue;
        int32_t w = static_cast<int32_t>(sstate);
        // Has to come before the subset test, which would otherwise require the object to have all
        // the bits of LV_STATE_ANY set.
        if (sstate == LV_STATE_ANY)
            w = 0;
        else if (sstate & ~o->state)
            continue;
        // Equal weights keep the earlier entry. This is what makes local styles beat shared ones
        // for the same state.
        if (w <= weight)
            continue;
        lv_style_value_t v;
        if (lv_style_get_prop(s.style, prop, &v)) {
            *out = v;
            weight = w;
        }
    }
    return weight >= 0;
}

void StyleChanged(lv_obj_t* obj)
{
    lv_obj_invalidate(obj);
    LvLayout_Mark(obj);
    lv_obj_send_event(obj, LV_EVENT_STYLE_CHANGED, nullptr);
}
}  // namespace

const lv_font_t* lv_font_get_default(void) { return g_font_default; }
void lv_font_set_default(const lv_font_t* font) { g_font_default = font; }

void lv_style_init(lv_style_t* style) { std::memset(style, 0, sizeof *style); }

void lv_style_reset(lv_style_t* style)
{
    // Freeing null is allowed, so an empty style can be reset, and clearing the fields afterwards
    // keeps a second reset from freeing the same array.
    std::free(style->entries);
    lv_style_init(style);
}

void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value)
{
    for (uint16_t i = 0; i < style->count; ++i) {
        if (style->entries[i].prop == prop) {
            style->entries[i].value = value;
            return;
        }
    }
    if (style->count == style->capacity) {
        // Capacity runs 0, 4, 8, 16 and so on.
        const uint16_t cap = style->capacity ? static_cast<uint16_t>(style->capacity * 2) : 4;
        auto* e = static_cast<lv_style_entry_t*>(std::realloc(style->entries, cap * sizeof(lv_style_entry_t)));
        // On failure the old array is still valid and owned by the style; the new property is
        // dropped and the caller is not told.
        if (!e)
            return;
        style->entries = e;
        style->capacity = cap;
    }
    style->entries[style->count].prop = static_cast<uint16_t>(prop);
    style->entries[style->count].value = value;
    style->count++;
}

bool lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value)
{
    for (uint16_t i = 0; i < style->count; ++i) {
        if (style->entries[i].prop == prop) {
            if (value)
                *value = style->entries[i].value;
            return true;
        }
    }
    return false;
}

bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop)
{
    for (uint16_t i = 0; i < style->count; ++i) {
        if (style->entries[i].prop == prop) {
            // Moves the last entry into the hole. Order has no meaning here because
            // lv_style_set_prop keeps each property at most once.
            style->entries[i] = style->entries[style->count - 1];
            style->count--;
            return true;
        }
    }
    return false;
}

bool lv_style_prop_is_inherited(lv_style_prop_t prop)
{
    switch (prop) {
#define LV_STYLE_INH_(UP, low, T, K, I, D) \
    case LV_STYLE_##UP:                     \
        return I;
        LV_STYLE_PROPS(LV_STYLE_INH_)
#undef LV_STYLE_INH_
    default:
        return false;
    }
}

void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector)
{
    // After the local styles, before older ones: a later style wins.
    std::size_t pos = 0;
    while (pos < obj->styles.size() && obj->styles[pos].local)
        ++pos;
    obj->styles.insert(obj->styles.begin() + static_cast<std::ptrdiff_t>(pos),
                       LvObjStyle{const_cast<lv_style_t*>(style), selector, false});
    StyleChanged(obj);
}

void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector)
{
    bool changed = false;
    for (auto it = obj->styles.begin(); it != obj->styles.end();) {
        // Local entries stay even when style is null. Unless the selector is both ANY values
        // combined, it must match exactly, so naming just the part does not remove an entry added
        // for that part plus a state.
        if (!it->local && (style == nullptr || it->style == style) &&
            (selector == (uint32_t(LV_PART_ANY) | uint32_t(LV_STATE_ANY)) || it->selector == selector)) {
            it = obj->styles.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        StyleChanged(obj);
}

void lv_obj_remove_style_all(lv_obj_t* obj)
{
    for (auto& s : obj->styles) {
        // The object owns its local styles alone; shared ones belong to whoever created them and
        // are merely detached.
        if (s.local) {
            lv_style_reset(s.style);
            delete s.style;
        }
    }
    obj->styles.clear();
    StyleChanged(obj);
}

void lv_obj_report_style_change(lv_style_t*)
{
    // Does not search for users of the style: every display is marked for layout and its screens
    // and top layer are invalidated, whichever style is passed.
    for (lv_display_t* d : LvG().displays) {
        d->layout_dirty = true;
        for (lv_obj_t* s : d->screens)
            lv_obj_invalidate(s);
        lv_obj_invalidate(d->top_layer);
    }
}

void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector)
{
    lv_style_t* style = nullptr;
    for (auto& s : obj->styles) {
        if (s.local && s.selector == selector) {
            style = s.style;
            break;
        }
    }
    if (!style) {
        style = new lv_style_t;
        lv_style_init(style);
        // Goes to the front so that local entries stay ahead of shared ones, which the scan in
        // lv_obj_add_style depends on.
        obj->styles.insert(obj->styles.begin(), LvObjStyle{style, selector, true});
    } else {
        lv_style_value_t old;
        // If the stored bytes already match, nothing is written and no change event goes out.
        if (lv_style_get_prop(style, prop, &old) && std::memcmp(&old, &value, sizeof value) == 0)
            return;
    }
    lv_style_set_prop(style, prop, value);
    StyleChanged(obj);
}

bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector)
{
    for (auto& s : obj->styles) {
        // The local style stays in the list even when this empties it, and the next set with the
        // same selector reuses it.
        if (s.local && s.selector == selector && lv_style_remove_prop(s.style, prop)) {
            StyleChanged(obj);
            return true;
        }
    }
    return false;
}

lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop)
{
    const bool inherit = lv_style_prop_is_inherited(prop);
    for (const lv_obj_t* o = obj; o; o = o->parent) {
        lv_style_value_t v;
        if (Lookup(o, part, prop, &v))
            return v;
        if (!inherit)
            break;
        // Parents are asked for their main part, whichever part the search began with, and each is
        // matched against its own state.
        part = LV_PART_MAIN;
    }
    if (prop == LV_STYLE_TEXT_FONT)
        return lv_style_detail::P(g_font_default);
    return DefaultOf(prop);
}

void lv_style_set_pad_all(lv_style_t* s, int32_t v)
{
    lv_style_set_pad_top(s, v);
    lv_style_set_pad_bottom(s, v);
    lv_style_set_pad_left(s, v);
    lv_style_set_pad_right(s, v);
}

void lv_style_set_size(lv_style_t* s, int32_t w, int32_t h)
{
    lv_style_set_width(s, w);
    lv_style_set_height(s, h);
}

void lv_obj_set_style_pad_all(lv_obj_t* o, int32_t v, lv_style_selector_t sel)
{
    lv_obj_set_style_pad_hor(o, v, sel);
    lv_obj_set_style_pad_ver(o, v, sel);
}

void lv_obj_set_style_pad_hor(lv_obj_t* o, int32_t v, lv_style_selector_t sel)
{
    lv_obj_set_style_pad_left(o, v, sel);
    lv_obj_set_style_pad_right(o, v, sel);
}

void lv_obj_set_style_pad_ver(lv_obj_t* o, int32_t v, lv_style_selector_t sel)
{
    lv_obj_set_style_pad_top(o, v, sel);
    lv_obj_set_style_pad_bottom(o, v, sel);
}

void lv_obj_set_style_pad_gap(lv_obj_t* o, int32_t v, lv_style_selector_t sel)
{
    lv_obj_set_style_pad_row(o, v, sel);
    lv_obj_set_style_pad_column(o, v, sel);
}

void lv_obj_set_style_margin_all(lv_obj_t* o, int32_t v, lv_style_selector_t sel)
{
    lv_obj_set_style_margin_top(o, v, sel);
    lv_obj_set_style_margin_bottom(o, v, sel);
    lv_obj_set_style_margin_left(o, v, sel);
    lv_obj_set_style_margin_right(o, v, sel);
}

void lv_obj_set_style_size(lv_obj_t* o, int32_t w, int32_t h, lv_style_selector_t sel)
{
    lv_obj_set_style_width(o, w, sel);
    lv_obj_set_style_height(o, h, sel);
}

namespace {
// The side property is a bit mask, so the width counts just when this side's bit is set: FULL is
// 15, and 15 & 4 keeps the left border, while INTERNAL is 16, and 16 & 4 gives 0.
int32_t BorderOn(const lv_obj_t* o, lv_part_t part, lv_border_side_t side)
{
    if (!(lv_obj_get_style_border_side(o, part) & side))
        return 0;
    return lv_obj_get_style_border_width(o, part);
}
}  // namespace

int32_t lv_obj_get_style_space_left(const lv_obj_t* o, lv_part_t part)
{
    return lv_obj_get_style_pad_left(o, part) + BorderOn(o, part, LV_BORDER_SIDE_LEFT);
}

int32_t lv_obj_get_style_space_right(const lv_obj_t* o, lv_part_t part)
{
    return lv_obj_get_style_pad_right(o, part) + BorderOn(o, part, LV_BORDER_SIDE_RIGHT);
}

int32_t lv_obj_get_style_space_top(const lv_obj_t* o, lv_part_t part)
{
    return lv_obj_get_style_pad_top(o, part) + BorderOn(o, part, LV_BORDER_SIDE_TOP);
}

int32_t lv_obj_get_style_space_bottom(const lv_obj_t* o, lv_part_t part)
{
    return lv_obj_get_style_pad_bottom(o, part) + BorderOn(o, part, LV_BORDER_SIDE_BOTTOM);
}

lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t* o, lv_part_t part)
{
    uint32_t opa = lv_obj_get_style_opa(o, part);
    // Each step scales by parent / 255 and rounds down: 128 under a parent of 128 gives 16384 /
    // 255 = 64. Once the product is 0 no further parent can change it, so the walk stops.
    for (const lv_obj_t* p = o->parent; p && opa > 0; p = p->parent)
        opa = opa * lv_obj_get_style_opa(p, LV_PART_MAIN) / 255;
    return static_cast<lv_opa_t>(opa);
}
