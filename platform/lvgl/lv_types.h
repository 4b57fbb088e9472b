/*
 * Defines the plain types and numeric constants that the GUI modules exchange, with no dependency
 * on their headers. Several values are packed: a coordinate carries either pixels or a marked
 * percentage in one int32_t, and a style selector holds a part and a set of states in separate bit
 * ranges. Flags, states and directions are bit masks to be combined, whereas parts, alignments,
 * events and keys are plain numbers to be compared.
 */
#pragma once
// Basic types of the GUI layer: coordinates, areas, colours and the numbered
// names (flags, states, parts, events, directions) shared by every module.
#include <cstddef>
#include <cstdint>

typedef int32_t lv_coord_t;
typedef uint8_t lv_opa_t;
typedef uint32_t lv_state_t;
typedef uint32_t lv_part_t;
typedef uint32_t lv_style_selector_t;
typedef uint8_t lv_dir_t;

// Forward declarations let the headers pass these types by pointer without including one another;
// code that reads their fields needs the full definition.
typedef struct _lv_obj_t lv_obj_t;
typedef struct _lv_display_t lv_display_t;
typedef struct _lv_indev_t lv_indev_t;
typedef struct _lv_group_t lv_group_t;
typedef struct _lv_timer_t lv_timer_t;
typedef struct _lv_event_t lv_event_t;
typedef struct _lv_layer_t lv_layer_t;
typedef struct _lv_theme_t lv_theme_t;
typedef struct _lv_obj_class_t lv_obj_class_t;
typedef struct lv_font_t lv_font_t;

// The invalid result is 0, so a result also works as a condition.
typedef enum { LV_RESULT_INVALID = 0, LV_RESULT_OK = 1 } lv_result_t;

typedef struct {
    int32_t x;
    int32_t y;
} lv_point_t;

typedef struct {
    int32_t x1, y1, x2, y2;  // inclusive
} lv_area_t;

// Both edges belong to the area: 0..9 is 10 wide, and x2 = x1 - 1 gives width 0, which is how an
// empty area looks.
inline int32_t lv_area_get_width(const lv_area_t* a) { return a->x2 - a->x1 + 1; }
inline int32_t lv_area_get_height(const lv_area_t* a) { return a->y2 - a->y1 + 1; }
inline void lv_area_set(lv_area_t* a, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    a->x1 = x1; a->y1 = y1; a->x2 = x2; a->y2 = y2;
}
bool lv_area_intersect(lv_area_t* out, const lv_area_t* a, const lv_area_t* b);
bool lv_area_is_point_on(const lv_area_t* a, const lv_point_t* p);

// Opacity.
enum {
    // Each step is its percentage of 255, rounded down: 50% is 127.5 and becomes 127.
    LV_OPA_TRANSP = 0, LV_OPA_0 = 0, LV_OPA_10 = 25, LV_OPA_20 = 51, LV_OPA_30 = 76,
    LV_OPA_40 = 102, LV_OPA_50 = 127, LV_OPA_60 = 153, LV_OPA_70 = 178, LV_OPA_80 = 204,
    LV_OPA_90 = 229, LV_OPA_100 = 255, LV_OPA_COVER = 255,
};

// Coordinates: a flag bit marks special values (percentages, size to content).
#define LV_COORD_TYPE_SPEC (1 << 29)
// All bits below the flag bit are set, so this is both the largest plain coordinate and the mask
// that extracts the payload of a special one.
#define LV_COORD_MAX ((1 << 29) - 1)
#define LV_COORD_MIN (-LV_COORD_MAX)
// Small negative numbers such as -1 also have bit 29 set in two's complement; the test for c > 0
// keeps them plain coordinates.
#define LV_COORD_IS_SPEC(c) (((c) & LV_COORD_TYPE_SPEC) != 0 && (c) > 0)
#define LV_SIZE_CONTENT (LV_COORD_TYPE_SPEC | LV_COORD_MAX)  // 1,073,741,823
#define LV_PCT_POS_MAX 1000
// Negative percentages are stored above 1000: LV_PCT(50) has payload 50, LV_PCT(-20) has payload
// 1020. The argument is evaluated twice, so it must have no side effects; lv_pct avoids that.
#define LV_PCT(x) (LV_COORD_TYPE_SPEC | ((x) < 0 ? (LV_PCT_POS_MAX - (x)) : (x)))
// Payloads up to 2000 cover -1000% to 1000%. LV_SIZE_CONTENT is special too, but its payload is
// far larger, so it is not taken for a percentage.
#define LV_COORD_IS_PCT(c) (LV_COORD_IS_SPEC(c) && ((c) & LV_COORD_MAX) <= 2 * LV_PCT_POS_MAX)
// Undoes LV_PCT: payload 1020 gives 1000 - 1020 = -20. Meaningful only if LV_COORD_IS_PCT holds.
#define LV_COORD_GET_PCT(c) \
    (((c) & LV_COORD_MAX) > LV_PCT_POS_MAX ? LV_PCT_POS_MAX - ((c) & LV_COORD_MAX) : ((c) & LV_COORD_MAX))
inline int32_t lv_pct(int32_t x) { return LV_PCT(x); }
#define LV_RADIUS_CIRCLE 0x7FFF

// Directions.
enum {
    LV_DIR_NONE = 0x00,
    LV_DIR_LEFT = 1 << 0,
    LV_DIR_RIGHT = 1 << 1,
    LV_DIR_TOP = 1 << 2,
    LV_DIR_BOTTOM = 1 << 3,
    // Joint masks: a nonzero AND with one of them means at least one of its directions is set, not
    // all.
    LV_DIR_HOR = LV_DIR_LEFT | LV_DIR_RIGHT,
    LV_DIR_VER = LV_DIR_TOP | LV_DIR_BOTTOM,
    LV_DIR_ALL = LV_DIR_HOR | LV_DIR_VER,
};

// Alignment of an object in its parent.
typedef enum {
    LV_ALIGN_DEFAULT = 0,
    LV_ALIGN_TOP_LEFT,
    LV_ALIGN_TOP_MID,
    LV_ALIGN_TOP_RIGHT,
    LV_ALIGN_BOTTOM_LEFT,
    LV_ALIGN_BOTTOM_MID,
    LV_ALIGN_BOTTOM_RIGHT,
    LV_ALIGN_LEFT_MID,
    LV_ALIGN_RIGHT_MID,
    LV_ALIGN_CENTER,
} lv_align_t;

// Object flags.
typedef enum : uint32_t {
    LV_OBJ_FLAG_HIDDEN = 1u << 0,
    LV_OBJ_FLAG_CLICKABLE = 1u << 1,
    LV_OBJ_FLAG_CLICK_FOCUSABLE = 1u << 2,
    LV_OBJ_FLAG_CHECKABLE = 1u << 3,
    LV_OBJ_FLAG_SCROLLABLE = 1u << 4,
    LV_OBJ_FLAG_SCROLL_ELASTIC = 1u << 5,
    LV_OBJ_FLAG_SCROLL_MOMENTUM = 1u << 6,
    LV_OBJ_FLAG_SCROLL_ONE = 1u << 7,
    LV_OBJ_FLAG_SCROLL_CHAIN_HOR = 1u << 8,
    LV_OBJ_FLAG_SCROLL_CHAIN_VER = 1u << 9,
    // Covers both chain bits. To ask whether both are set, compare the masked value with this
    // constant; a nonzero test is already true with one.
    LV_OBJ_FLAG_SCROLL_CHAIN = (1u << 8) | (1u << 9),
    LV_OBJ_FLAG_SCROLL_ON_FOCUS = 1u << 10,
    LV_OBJ_FLAG_SCROLL_WITH_ARROW = 1u << 11,
    LV_OBJ_FLAG_SNAPPABLE = 1u << 12,
    LV_OBJ_FLAG_PRESS_LOCK = 1u << 13,
    LV_OBJ_FLAG_EVENT_BUBBLE = 1u << 14,
    LV_OBJ_FLAG_GESTURE_BUBBLE = 1u << 15,
    LV_OBJ_FLAG_ADV_HITTEST = 1u << 16,
    LV_OBJ_FLAG_IGNORE_LAYOUT = 1u << 17,
    LV_OBJ_FLAG_FLOATING = 1u << 18,
    LV_OBJ_FLAG_SEND_DRAW_TASK_EVENTS = 1u << 19,
    LV_OBJ_FLAG_OVERFLOW_VISIBLE = 1u << 20,
    LV_OBJ_FLAG_FLEX_IN_NEW_TRACK = 1u << 21,
    LV_OBJ_FLAG_LAYOUT_1 = 1u << 23,
    LV_OBJ_FLAG_LAYOUT_2 = 1u << 24,
    LV_OBJ_FLAG_WIDGET_1 = 1u << 25,
    LV_OBJ_FLAG_WIDGET_2 = 1u << 26,
    LV_OBJ_FLAG_USER_1 = 1u << 27,
    LV_OBJ_FLAG_USER_2 = 1u << 28,
    LV_OBJ_FLAG_USER_3 = 1u << 29,
    LV_OBJ_FLAG_USER_4 = 1u << 30,
} lv_obj_flag_t;

// States.
enum {
    // States use the low 16 bits and parts start at bit 16, so they combine without overlap:
    // LV_PART_KNOB | LV_STATE_PRESSED is 0x030020.
    LV_STATE_DEFAULT = 0x0000,
    LV_STATE_CHECKED = 0x0001,
    LV_STATE_FOCUSED = 0x0002,
    LV_STATE_FOCUS_KEY = 0x0004,
    LV_STATE_EDITED = 0x0008,
    LV_STATE_HOVERED = 0x0010,
    LV_STATE_PRESSED = 0x0020,
    LV_STATE_SCROLLED = 0x0040,
    LV_STATE_DISABLED = 0x0080,
    LV_STATE_USER_1 = 0x1000,
    LV_STATE_USER_2 = 0x2000,
    LV_STATE_USER_3 = 0x4000,
    LV_STATE_USER_4 = 0x8000,
    LV_STATE_ANY = 0xFFFF,
};

// Parts (combined with states into a style selector).
enum {
    // Parts are numbers, not bits: SCROLLBAR | INDICATOR would equal KNOB (0x030000). Mask a
    // selector with LV_PART_ANY and compare for equality.
    LV_PART_MAIN = 0x000000,
    LV_PART_SCROLLBAR = 0x010000,
    LV_PART_INDICATOR = 0x020000,
    LV_PART_KNOB = 0x030000,
    LV_PART_SELECTED = 0x040000,
    LV_PART_ITEMS = 0x050000,
    LV_PART_CURSOR = 0x060000,
    LV_PART_CUSTOM_FIRST = 0x080000,
    LV_PART_ANY = 0x0F0000,
};

// Event codes.
typedef enum {
    // The codes count up from 0 in this order, so inserting one shifts all those after it up to
    // LV_EVENT_LAST.
    LV_EVENT_ALL = 0,
    LV_EVENT_PRESSED,
    LV_EVENT_PRESSING,
    LV_EVENT_PRESS_LOST,
    LV_EVENT_SHORT_CLICKED,
    LV_EVENT_SINGLE_CLICKED,
    LV_EVENT_DOUBLE_CLICKED,
    LV_EVENT_TRIPLE_CLICKED,
    LV_EVENT_LONG_PRESSED,
    LV_EVENT_LONG_PRESSED_REPEAT,
    LV_EVENT_CLICKED,
    LV_EVENT_RELEASED,
    LV_EVENT_SCROLL_BEGIN,
    LV_EVENT_SCROLL_THROW_BEGIN,
    LV_EVENT_SCROLL_END,
    LV_EVENT_SCROLL,
    LV_EVENT_GESTURE,
    LV_EVENT_KEY,
    LV_EVENT_ROTARY,
    LV_EVENT_FOCUSED,
    LV_EVENT_DEFOCUSED,
    LV_EVENT_LEAVE,
    LV_EVENT_HIT_TEST,
    LV_EVENT_INDEV_RESET,
    LV_EVENT_HOVER_OVER,
    LV_EVENT_HOVER_LEAVE,
    LV_EVENT_COVER_CHECK,
    LV_EVENT_REFR_EXT_DRAW_SIZE,
    LV_EVENT_DRAW_MAIN_BEGIN,
    LV_EVENT_DRAW_MAIN,
    LV_EVENT_DRAW_MAIN_END,
    LV_EVENT_DRAW_POST_BEGIN,
    LV_EVENT_DRAW_POST,
    LV_EVENT_DRAW_POST_END,
    LV_EVENT_DRAW_TASK_ADDED,
    LV_EVENT_VALUE_CHANGED,
    LV_EVENT_INSERT,
    LV_EVENT_REFRESH,
    LV_EVENT_READY,
    LV_EVENT_CANCEL,
    LV_EVENT_CREATE,
    LV_EVENT_DELETE,
    LV_EVENT_CHILD_CHANGED,
    LV_EVENT_CHILD_CREATED,
    LV_EVENT_CHILD_DELETED,
    LV_EVENT_SCREEN_UNLOAD_START,
    LV_EVENT_SCREEN_LOAD_START,
    LV_EVENT_SCREEN_LOADED,
    LV_EVENT_SCREEN_UNLOADED,
    LV_EVENT_SIZE_CHANGED,
    LV_EVENT_STYLE_CHANGED,
    LV_EVENT_LAYOUT_CHANGED,
    LV_EVENT_GET_SELF_SIZE,
    LV_EVENT_INVALIDATE_AREA,
    LV_EVENT_RESOLUTION_CHANGED,
    LV_EVENT_COLOR_FORMAT_CHANGED,
    LV_EVENT_REFR_REQUEST,
    LV_EVENT_REFR_START,
    LV_EVENT_REFR_READY,
    LV_EVENT_RENDER_START,
    LV_EVENT_RENDER_READY,
    LV_EVENT_FLUSH_START,
    LV_EVENT_FLUSH_FINISH,
    LV_EVENT_LAST,
    // A separate bit far above the numbered codes, so it can be added to one and masked off again.
    LV_EVENT_PREPROCESS = 0x8000,
} lv_event_code_t;

// Keys of keypad inputs; the navigation keys act on the group, every other
// code reaches the focused object as a KEY event.
enum {
    // All codes lie in the ASCII control range (below 32, or 127), so they never clash with
    // printable characters.
    LV_KEY_UP = 17,
    LV_KEY_DOWN = 18,
    LV_KEY_RIGHT = 19,
    LV_KEY_LEFT = 20,
    LV_KEY_ESC = 27,
    LV_KEY_DEL = 127,
    LV_KEY_BACKSPACE = 8,
    LV_KEY_ENTER = 10,
    LV_KEY_NEXT = 9,
    LV_KEY_PREV = 11,
    LV_KEY_HOME = 2,
    LV_KEY_END = 3,
};
