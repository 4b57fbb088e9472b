/*
 * Public interface for building a tree of screen objects, changing their flags and states, placing
 * them and deleting them through opaque lv_obj_t handles. What an object does comes from its class
 * record, which links to a base class, so widgets extend the plain object by chaining callbacks.
 * Creation takes two steps: lv_obj_class_create_obj makes the object, then lv_obj_class_init_obj
 * runs its constructors. Geometry is worked out lazily: changes mark the layout as dirty, and a
 * later layout pass turns them into coordinates.
 */
#pragma once
// Objects: the tree, classes, flags, states, position and size.
#include "platform/lvgl/lv_style.h"

typedef void (*lv_obj_class_cb_t)(const lv_obj_class_t* class_p, lv_obj_t* obj);
typedef void (*lv_obj_class_event_cb_t)(const lv_obj_class_t* class_p, lv_event_t* e);

// One constant record serves all objects of a class. Objects keep a plain pointer to it, so it has
// to outlive them; data of a single widget belongs in the object instead.
struct _lv_obj_class_t {
    const lv_obj_class_t* base_class;
    lv_obj_class_cb_t constructor_cb;
    lv_obj_class_cb_t destructor_cb;
    // A handler that wants the inherited behaviour calls lv_obj_event_base with its own class, not
    // the class of the object. If B derives from A and C from B, B's handler passing C would find
    // B again and recurse without end.
    lv_obj_class_event_cb_t event_cb;
    const char* name;
    int32_t width_def;   // LV_SIZE_CONTENT, a percentage or pixels
    int32_t height_def;
    uint8_t editable;
    uint8_t group_def;
    uint8_t theme_inheritable;
};

extern const lv_obj_class_t lv_obj_class;

// Creates an object; parent NULL makes a screen of the default display.
lv_obj_t* lv_obj_create(lv_obj_t* parent);
lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent);
void lv_obj_class_init_obj(lv_obj_t* obj);
// Runs the base class's handling of an event (from a class's event_cb).
lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e);
void lv_obj_delete(lv_obj_t* obj);
// Suits a handler that must get rid of the object it is running for: the deletion waits until the
// current call chain has returned.
void lv_obj_delete_async(lv_obj_t* obj);
// Deletes the children and keeps the object itself.
void lv_obj_clean(lv_obj_t* obj);
bool lv_obj_is_valid(const lv_obj_t* obj);

// Tree.
lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj);
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj);
lv_display_t* lv_obj_get_display(const lv_obj_t* obj);
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx);  // negative: from the end
uint32_t lv_obj_get_child_count(const lv_obj_t* obj);
int32_t lv_obj_get_index(const lv_obj_t* obj);
void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent);
void lv_obj_move_to_index(lv_obj_t* obj, int32_t index);
void lv_obj_move_foreground(lv_obj_t* obj);
void lv_obj_move_background(lv_obj_t* obj);
const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj);
// Exact match on the object's own class; an object of a derived class fails here but passes
// lv_obj_has_class.
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p);
bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p);  // also a base class
void* lv_obj_get_user_data(const lv_obj_t* obj);
void lv_obj_set_user_data(lv_obj_t* obj, void* user_data);

// Flags and states.
void lv_obj_add_flag(lv_obj_t* obj, uint32_t flags);
void lv_obj_remove_flag(lv_obj_t* obj, uint32_t flags);
inline void lv_obj_clear_flag(lv_obj_t* obj, uint32_t flags) { lv_obj_remove_flag(obj, flags); }
void lv_obj_update_flag(lv_obj_t* obj, uint32_t flags, bool value);
bool lv_obj_has_flag(const lv_obj_t* obj, uint32_t flags);      // all of them
// One shared bit is enough. With flags 0x1 set and 0x3 asked for, this gives true while
// lv_obj_has_flag gives false.
bool lv_obj_has_flag_any(const lv_obj_t* obj, uint32_t flags);
void lv_obj_add_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state);
inline void lv_obj_clear_state(lv_obj_t* obj, lv_state_t state) { lv_obj_remove_state(obj, state); }
void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool value);
lv_state_t lv_obj_get_state(const lv_obj_t* obj);
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state);

// Position and size (pixels, lv_pct() or LV_SIZE_CONTENT).
void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y);
void lv_obj_set_x(lv_obj_t* obj, int32_t x);
void lv_obj_set_y(lv_obj_t* obj, int32_t y);
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h);
void lv_obj_set_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_height(lv_obj_t* obj, int32_t h);
// Excludes padding and border: a content width of 100 with 10 of padding and 2 of border on both
// sides makes the object 124 wide.
void lv_obj_set_content_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_content_height(lv_obj_t* obj, int32_t h);
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align);
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
void lv_obj_center(lv_obj_t* obj);
void lv_obj_set_ext_click_area(lv_obj_t* obj, int32_t size);
void lv_obj_update_layout(const lv_obj_t* obj);
// Marking is cheap and can be repeated, so several changes share one later pass;
// lv_obj_update_layout runs that pass now.
void lv_obj_mark_layout_as_dirty(lv_obj_t* obj);
// Getters bring the layout up to date first.
int32_t lv_obj_get_x(const lv_obj_t* obj);   // relative to the parent's content
int32_t lv_obj_get_y(const lv_obj_t* obj);
int32_t lv_obj_get_x_aligned(const lv_obj_t* obj);
int32_t lv_obj_get_y_aligned(const lv_obj_t* obj);
int32_t lv_obj_get_width(const lv_obj_t* obj);
int32_t lv_obj_get_height(const lv_obj_t* obj);
int32_t lv_obj_get_content_width(const lv_obj_t* obj);
int32_t lv_obj_get_content_height(const lv_obj_t* obj);
int32_t lv_obj_get_self_width(const lv_obj_t* obj);
int32_t lv_obj_get_self_height(const lv_obj_t* obj);
// Both corners belong to the area, so its width is x2 - x1 + 1.
void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords);  // on the display
void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area);
void lv_obj_get_click_area(const lv_obj_t* obj, lv_area_t* area);
bool lv_obj_hit_test(lv_obj_t* obj, const lv_point_t* point);
bool lv_obj_is_visible(const lv_obj_t* obj);
bool lv_obj_refresh_self_size(lv_obj_t* obj);

// Queues the area for the next refresh and draws nothing itself.
void lv_obj_invalidate(const lv_obj_t* obj);
void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area);
void lv_obj_refresh_ext_draw_size(lv_obj_t* obj);
