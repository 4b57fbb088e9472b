/*
 * Defines the style property table and generates from it the pieces that must agree: the property
 * ids, the typed setters for shared and local styles, and the typed getters. A typed setter packs
 * its value into the lv_style_value_t union and hands it to lv_style_set_prop or
 * lv_obj_set_local_style_prop; a typed getter calls lv_obj_get_style_prop and unpacks the result.
 * The union carries no tag, so the kind letter in the table is the sole record of which member is
 * in use. Defaults and inheritance come from the same rows, expanded in lv_style.cpp.
 */
#pragma once
// Styles: property records (lv_style_t), their addition to objects per part
// and state, local properties and the resolved getters.
#include "platform/lvgl/lv_color.h"

// Declared and never defined here, which is enough because the ANIM property stores just a pointer
// to it.
struct _lv_anim_t;

typedef enum { LV_GRAD_DIR_NONE = 0, LV_GRAD_DIR_VER, LV_GRAD_DIR_HOR } lv_grad_dir_t;
// Bit flags that can be combined: FULL is 1 + 2 + 4 + 8 = 15. INTERNAL lies outside FULL, so FULL
// does not imply it, and by itself it adds nothing to the space getters below.
typedef enum {
    LV_BORDER_SIDE_NONE = 0,
    LV_BORDER_SIDE_BOTTOM = 1,
    LV_BORDER_SIDE_TOP = 2,
    LV_BORDER_SIDE_LEFT = 4,
    LV_BORDER_SIDE_RIGHT = 8,
    LV_BORDER_SIDE_FULL = 15,
    LV_BORDER_SIDE_INTERNAL = 16,
} lv_border_side_t;
// lv_draw_label shifts text for CENTER and RIGHT; AUTO is drawn from the left edge, the same as
// LEFT.
typedef enum { LV_TEXT_ALIGN_AUTO = 0, LV_TEXT_ALIGN_LEFT, LV_TEXT_ALIGN_CENTER, LV_TEXT_ALIGN_RIGHT } lv_text_align_t;
typedef enum { LV_TEXT_DECOR_NONE = 0, LV_TEXT_DECOR_UNDERLINE = 1, LV_TEXT_DECOR_STRIKETHROUGH = 2 } lv_text_decor_t;
typedef enum { LV_BASE_DIR_LTR = 0, LV_BASE_DIR_RTL = 1, LV_BASE_DIR_AUTO = 2 } lv_base_dir_t;
typedef enum { LV_LAYOUT_NONE = 0, LV_LAYOUT_FLEX = 1 } lv_layout_t;
// Each value is a sum of the three flag bits defined below it: COLUMN_WRAP_REVERSE is 0x01 + 0x04
// + 0x08 = 0x0D. ROW has no bit of its own; it is the absence of the column bit.
typedef enum {
    LV_FLEX_FLOW_ROW = 0x00,
    LV_FLEX_FLOW_COLUMN = 0x01,
    LV_FLEX_FLOW_ROW_WRAP = 0x04,
    LV_FLEX_FLOW_ROW_REVERSE = 0x08,
    LV_FLEX_FLOW_ROW_WRAP_REVERSE = 0x0C,
    LV_FLEX_FLOW_COLUMN_WRAP = 0x05,
    LV_FLEX_FLOW_COLUMN_REVERSE = 0x09,
    LV_FLEX_FLOW_COLUMN_WRAP_REVERSE = 0x0D,
} lv_flex_flow_t;
// Masks for testing one trait of a flow value without listing the enumerators; they must stay in
// step with the values above.
#define LV_FLEX_COLUMN 0x01
#define LV_FLEX_WRAP 0x04
#define LV_FLEX_REVERSE 0x08
typedef enum {
    LV_FLEX_ALIGN_START = 0,
    LV_FLEX_ALIGN_END,
    LV_FLEX_ALIGN_CENTER,
    LV_FLEX_ALIGN_SPACE_EVENLY,
    LV_FLEX_ALIGN_SPACE_AROUND,
    LV_FLEX_ALIGN_SPACE_BETWEEN,
} lv_flex_align_t;

// PROP_(UPPER, lower, C type, kind N|C|P, inherited, default)
#define LV_STYLE_PROPS(PROP_)                                                        \
    PROP_(WIDTH, width, int32_t, N, 0, 0)                                            \
    PROP_(MIN_WIDTH, min_width, int32_t, N, 0, 0)                                    \
    PROP_(MAX_WIDTH, max_width, int32_t, N, 0, LV_COORD_MAX)                         \
    PROP_(HEIGHT, height, int32_t, N, 0, 0)                                          \
    PROP_(MIN_HEIGHT, min_height, int32_t, N, 0, 0)                                  \
    PROP_(MAX_HEIGHT, max_height, int32_t, N, 0, LV_COORD_MAX)                       \
    PROP_(X, x, int32_t, N, 0, 0)                                                    \
    PROP_(Y, y, int32_t, N, 0, 0)                                                    \
    PROP_(ALIGN, align, lv_align_t, N, 0, LV_ALIGN_DEFAULT)                          \
    PROP_(TRANSLATE_X, translate_x, int32_t, N, 0, 0)                                \
    PROP_(TRANSLATE_Y, translate_y, int32_t, N, 0, 0)                                \
    PROP_(RADIUS, radius, int32_t, N, 0, 0)                                          \
    PROP_(CLIP_CORNER, clip_corner, bool, N, 0, 0)                                   \
    PROP_(PAD_TOP, pad_top, int32_t, N, 0, 0)                                        \
    PROP_(PAD_BOTTOM, pad_bottom, int32_t, N, 0, 0)                                  \
    PROP_(PAD_LEFT, pad_left, int32_t, N, 0, 0)                                      \
    PROP_(PAD_RIGHT, pad_right, int32_t, N, 0, 0)                                    \
    PROP_(PAD_ROW, pad_row, int32_t, N, 0, 0)                                        \
    PROP_(PAD_COLUMN, pad_column, int32_t, N, 0, 0)                                  \
    PROP_(MARGIN_TOP, margin_top, int32_t, N, 0, 0)                                  \
    PROP_(MARGIN_BOTTOM, margin_bottom, int32_t, N, 0, 0)                            \
    PROP_(MARGIN_LEFT, margin_left, int32_t, N, 0, 0)                                \
    PROP_(MARGIN_RIGHT, margin_right, int32_t, N, 0, 0)                              \
    PROP_(BG_COLOR, bg_color, lv_color_t, C, 0, 0xFFFFFF)                            \
    PROP_(BG_OPA, bg_opa, lv_opa_t, N, 0, LV_OPA_TRANSP)                             \
    PROP_(BG_GRAD_COLOR, bg_grad_color, lv_color_t, C, 0, 0x000000)                  \
    PROP_(BG_GRAD_DIR, bg_grad_dir, lv_grad_dir_t, N, 0, LV_GRAD_DIR_NONE)           \
    PROP_(BG_MAIN_STOP, bg_main_stop, int32_t, N, 0, 0)                              \
    PROP_(BG_GRAD_STOP, bg_grad_stop, int32_t, N, 0, 255)                            \
    PROP_(BG_MAIN_OPA, bg_main_opa, lv_opa_t, N, 0, LV_OPA_COVER)                    \
    PROP_(BG_GRAD_OPA, bg_grad_opa, lv_opa_t, N, 0, LV_OPA_COVER)                    \
    PROP_(BG_IMAGE_SRC, bg_image_src, const void*, P, 0, 0)                          \
    PROP_(BORDER_COLOR, border_color, lv_color_t, C, 0, 0x000000)                    \
    PROP_(BORDER_OPA, border_opa, lv_opa_t, N, 0, LV_OPA_COVER)                      \
    PROP_(BORDER_WIDTH, border_width, int32_t, N, 0, 0)                              \
    PROP_(BORDER_SIDE, border_side, lv_border_side_t, N, 0, LV_BORDER_SIDE_FULL)     \
    PROP_(BORDER_POST, border_post, bool, N, 0, 0)                                   \
    PROP_(OUTLINE_WIDTH, outline_width, int32_t, N, 0, 0)                            \
    PROP_(OUTLINE_COLOR, outline_color, lv_color_t, C, 0, 0x000000)                  \
    PROP_(OUTLINE_OPA, outline_opa, lv_opa_t, N, 0, LV_OPA_COVER)                    \
    PROP_(OUTLINE_PAD, outline_pad, int32_t, N, 0, 0)                                \
    PROP_(SHADOW_WIDTH, shadow_width, int32_t, N, 0, 0)                              \
    PROP_(SHADOW_OFFSET_X, shadow_offset_x, int32_t, N, 0, 0)                        \
    PROP_(SHADOW_OFFSET_Y, shadow_offset_y, int32_t, N, 0, 0)                        \
    PROP_(SHADOW_SPREAD, shadow_spread, int32_t, N, 0, 0)                            \
    PROP_(SHADOW_COLOR, shadow_color, lv_color_t, C, 0, 0x000000)                    \
    PROP_(SHADOW_OPA, shadow_opa, lv_opa_t, N, 0, LV_OPA_COVER)                      \
    PROP_(IMAGE_OPA, image_opa, lv_opa_t, N, 0, LV_OPA_COVER)                        \
    PROP_(IMAGE_RECOLOR, image_recolor, lv_color_t, C, 0, 0x000000)                  \
    PROP_(IMAGE_RECOLOR_OPA, image_recolor_opa, lv_opa_t, N, 0, LV_OPA_TRANSP)       \
    PROP_(LINE_WIDTH, line_width, int32_t, N, 0, 0)                                  \
    PROP_(LINE_ROUNDED, line_rounded, bool, N, 0, 0)                                 \
    PROP_(LINE_COLOR, line_color, lv_color_t, C, 0, 0x000000)                        \
    PROP_(LINE_OPA, line_opa, lv_opa_t, N, 0, LV_OPA_COVER)                          \
    PROP_(ARC_WIDTH, arc_width, int32_t, N, 0, 0)                                    \
    PROP_(ARC_ROUNDED, arc_rounded, bool, N, 0, 0)                                   \
    PROP_(ARC_COLOR, arc_color, lv_color_t, C, 0, 0x000000)                          \
    PROP_(ARC_OPA, arc_opa, lv_opa_t, N, 0, LV_OPA_COVER)                            \
    PROP_(TEXT_COLOR, text_color, lv_color_t, C, 1, 0x000000)                        \
    PROP_(TEXT_OPA, text_opa, lv_opa_t, N, 1, LV_OPA_COVER)                          \
    PROP_(TEXT_FONT, text_font, const lv_font_t*, P, 1, 0)                           \
    PROP_(TEXT_LETTER_SPACE, text_letter_space, int32_t, N, 1, 0)                    \
    PROP_(TEXT_LINE_SPACE, text_line_space, int32_t, N, 1, 0)                        \
    PROP_(TEXT_DECOR, text_decor, lv_text_decor_t, N, 1, LV_TEXT_DECOR_NONE)         \
    PROP_(TEXT_ALIGN, text_align, lv_text_align_t, N, 1, LV_TEXT_ALIGN_AUTO)         \
    PROP_(OPA, opa, lv_opa_t, N, 0, LV_OPA_COVER)                                    \
    PROP_(TRANSFORM_ROTATION, transform_rotation, int32_t, N, 0, 0)                  \
    PROP_(ANIM, anim, const struct _lv_anim_t*, P, 0, 0)                             \
    PROP_(ANIM_DURATION, anim_duration, uint32_t, N, 0, 0)                           \
    PROP_(LAYOUT, layout, uint16_t, N, 0, LV_LAYOUT_NONE)                            \
    PROP_(BASE_DIR, base_dir, lv_base_dir_t, N, 1, LV_BASE_DIR_LTR)                  \
    PROP_(FLEX_FLOW, flex_flow, lv_flex_flow_t, N, 0, LV_FLEX_FLOW_ROW)              \
    PROP_(FLEX_MAIN_PLACE, flex_main_place, lv_flex_align_t, N, 0, LV_FLEX_ALIGN_START) \
    PROP_(FLEX_CROSS_PLACE, flex_cross_place, lv_flex_align_t, N, 0, LV_FLEX_ALIGN_START) \
    PROP_(FLEX_TRACK_PLACE, flex_track_place, lv_flex_align_t, N, 0, LV_FLEX_ALIGN_START) \
    PROP_(FLEX_GROW, flex_grow, uint8_t, N, 0, 0)

// Ids follow the row order of the table, starting at 1 for WIDTH, so 0 stays free as the invalid
// id and LV_STYLE_PROP_COUNT is one more than the last real id. Inserting or moving a row
// renumbers the ones after it, so ids must not be stored outside the program.
typedef enum {
    LV_STYLE_PROP_INV = 0,
#define LV_STYLE_ENUM_(UP, low, T, K, I, D) LV_STYLE_##UP,
    LV_STYLE_PROPS(LV_STYLE_ENUM_)
#undef LV_STYLE_ENUM_
    LV_STYLE_PROP_COUNT,
} lv_style_prop_t;

// Holds one property value, with num for kind N, color for kind C and ptr for kind P. Nothing in
// the value says which member was written, so a caller of the untyped functions has to follow the
// table.
typedef union {
    int32_t num;
    const void* ptr;
    lv_color_t color;
} lv_style_value_t;

typedef struct {
    // Narrower than the enum, so ids must fit in 16 bits.
    uint16_t prop;
    lv_style_value_t value;
} lv_style_entry_t;

// A growable array of properties in which count never exceeds capacity and each id occurs at most
// once. The style owns entries. Copying the struct copies just the pointer, so two copies share
// one array and no more than one of them may be changed or reset.
typedef struct {
    lv_style_entry_t* entries;
    uint16_t count;
    uint16_t capacity;
} lv_style_t;

// Needed before any other call on a fresh struct, since the others read count and entries. On a
// style that already holds properties use lv_style_reset, because this one forgets the array
// without freeing it.
void lv_style_init(lv_style_t* style);
void lv_style_reset(lv_style_t* style);
// Overwrites the value if the property is present, otherwise appends it. Objects that already use
// the style are not notified; call lv_obj_report_style_change after the last edit.
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value);
// Pass a null value to test for presence alone. On a miss the output is left untouched, so check
// the result before reading it.
bool lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value);
bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop);
bool lv_style_prop_is_inherited(lv_style_prop_t prop);

// Stores the pointer and not a copy, so the style must stay alive and at the same address until it
// is removed from the object. The selector is a part and a state combined with OR: the part sits
// in bits 16 to 23, the state in the low 16 bits.
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
// style NULL removes every style of the selector.
void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
// Also frees the object's local styles, so values set through lv_obj_set_style_* are lost along
// with the shared ones.
void lv_obj_remove_style_all(lv_obj_t* obj);
// Tells the objects that use a shared style that it changed (NULL: all styles).
void lv_obj_report_style_change(lv_style_t* style);
// The object keeps one local style per exact selector, created on the first set. Because it is
// searched before shared styles, it wins over them at equal state weight, but a shared style for a
// more specific active state still beats it.
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector);
// Returns false, with no change event, when that selector has no local value for the property.
bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector);
// Does not fail: if neither the object nor, for an inherited property, its parents set a value,
// the default comes back.
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);

namespace lv_style_detail {
// The helper names are the kind letters of the table, because the macros paste that letter to pick
// the packer and, after Get, the unpacker. A new kind needs both functions here, plus a DEF_ macro
// in lv_style.cpp.
inline lv_style_value_t N(int32_t v) { lv_style_value_t r; r.num = v; return r; }
inline lv_style_value_t C(lv_color_t v) { lv_style_value_t r; r.color = v; return r; }
inline lv_style_value_t P(const void* v) { lv_style_value_t r; r.ptr = v; return r; }
// Enums, bools and opacities travel as int32_t and are cast back to the row's type here.
template <typename T> inline T GetN(lv_style_value_t v) { return static_cast<T>(v.num); }
template <typename T> inline T GetC(lv_style_value_t v) { return v.color; }
// T has to be a pointer to const, since static_cast cannot remove the const of ptr.
template <typename T> inline T GetP(lv_style_value_t v) { return static_cast<T>(v.ptr); }
}  // namespace lv_style_detail

// Generates three functions per row. The WIDTH row gives lv_style_set_width for a shared style,
// lv_obj_set_style_width for a local value under a selector, and lv_obj_get_style_width, which
// reads the resolved value through GetN<int32_t>.
#define LV_STYLE_FUNCS_(UP, low, T, K, I, D)                                                     \
    inline void lv_style_set_##low(lv_style_t* s, T v)                                           \
    {                                                                                            \
        lv_style_set_prop(s, LV_STYLE_##UP, lv_style_detail::K(v));                              \
    }                                                                                            \
    inline void lv_obj_set_style_##low(lv_obj_t* o, T v, lv_style_selector_t sel)                \
    {                                                                                            \
        lv_obj_set_local_style_prop(o, LV_STYLE_##UP, lv_style_detail::K(v), sel);               \
    }                                                                                            \
    inline T lv_obj_get_style_##low(const lv_obj_t* o, lv_part_t part)                           \
    {                                                                                            \
        return lv_style_detail::Get##K<T>(lv_obj_get_style_prop(o, part, LV_STYLE_##UP));        \
    }
// Must come after the id enum, the untyped prototypes and the helpers, as the generated inline
// bodies use all three.
LV_STYLE_PROPS(LV_STYLE_FUNCS_)
#undef LV_STYLE_FUNCS_

// Shorthands.
void lv_style_set_pad_all(lv_style_t* s, int32_t v);
void lv_style_set_size(lv_style_t* s, int32_t w, int32_t h);
// The object shorthands make one local write per property, so a single call can send several
// change events, here up to four.
void lv_obj_set_style_pad_all(lv_obj_t* o, int32_t v, lv_style_selector_t sel);
void lv_obj_set_style_pad_hor(lv_obj_t* o, int32_t v, lv_style_selector_t sel);
void lv_obj_set_style_pad_ver(lv_obj_t* o, int32_t v, lv_style_selector_t sel);
// Sets the spacing properties pad_row and pad_column; the four side paddings are left alone.
void lv_obj_set_style_pad_gap(lv_obj_t* o, int32_t v, lv_style_selector_t sel);
void lv_obj_set_style_margin_all(lv_obj_t* o, int32_t v, lv_style_selector_t sel);
void lv_obj_set_style_size(lv_obj_t* o, int32_t w, int32_t h, lv_style_selector_t sel);
// Border plus padding on a side.
int32_t lv_obj_get_style_space_left(const lv_obj_t* o, lv_part_t part);
// With a right padding of 8 and a border width of 2 this gives 10, or 8 when the border side mask
// lacks RIGHT.
int32_t lv_obj_get_style_space_right(const lv_obj_t* o, lv_part_t part);
int32_t lv_obj_get_style_space_top(const lv_obj_t* o, lv_part_t part);
int32_t lv_obj_get_style_space_bottom(const lv_obj_t* o, lv_part_t part);
// Opacity of the object multiplied down from its parents.
lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t* o, lv_part_t part);

// The font of objects that set none (a setting of the layer).
const lv_font_t* lv_font_get_default(void);
// Keeps the pointer, so the font must outlive its use as the default. Objects are not invalidated
// or laid out again by this call.
void lv_font_set_default(const lv_font_t* font);
