/*
 * Holds the records behind the opaque public handles, one process-wide state reached through
 * LvG(), and the calls that the layer's modules make to one another. Displays own the screens and
 * the list of areas to redraw, objects form the tree below them, and input devices and groups
 * refer to objects by plain pointer. Events tie these together, running through handler lists of
 * the same type for objects, displays and inputs. Because handlers may delete objects while events
 * are running, freeing is put off through the zombies list.
 */
#pragma once
// Inner records of the GUI layer, shared by its modules only.
#include <atomic>
#include <vector>

#include "platform/lvgl/lvgl.h"

struct _lv_event_dsc_t {
    lv_event_cb_t cb;
    uint32_t filter;
    void* user_data;
};

struct _lv_event_t {
    // Changes as the event bubbles up to parents, whereas original_target stays. Both are untyped
    // because a display or an input device can be the target too.
    void* current_target;
    void* original_target;
    lv_event_code_t code;
    void* user_data;
    void* param;
    lv_indev_t* indev;
    // Ends the remaining handlers of the current target; stop_bubbling keeps the event from going
    // on to the parents.
    uint8_t stop_processing;
    uint8_t stop_bubbling;
};

struct LvObjStyle {
    // A shared style is referenced, not embedded, so it must stay alive as long as an object uses
    // it.
    lv_style_t* style;
    lv_style_selector_t selector;
    bool local;
};

// Holds pointers, so a descriptor's address stays valid for its holder when the vector grows and
// moves its elements.
typedef std::vector<lv_event_dsc_t*> LvEventList;

struct _lv_obj_t {
    const lv_obj_class_t* class_p;
    lv_obj_t* parent;
    std::vector<lv_obj_t*> children;
    lv_display_t* disp;  // screens and layers
    lv_area_t coords;
    uint32_t flags;
    lv_state_t state;
    std::vector<LvObjStyle> styles;
    LvEventList events;
    void* user_data;
    // Untyped, so only code that has checked the object's class may cast it.
    void* widget;        // class data of widgets
    lv_group_t* group;
    // Distance the content has moved left (scroll_y: up). The bounded calls aim for 0 or more, but
    // LvScroll_ApplyRaw can make it negative.
    int32_t scroll_x;
    int32_t scroll_y;
    int32_t ext_click_pad;
    int32_t ext_draw_size;
    uint8_t scrollbar_mode;
    uint8_t scroll_dir;
    uint8_t snap_x;
    uint8_t snap_y;
    bool deleted;
    // Set before SCROLL_BEGIN is sent and cleared before SCROLL_END, so handlers of both events
    // read the new value.
    bool scrolling;
};

struct _lv_timer_t {
    uint32_t period;
    // Unsigned, so subtracting it from a 32-bit tick gives the right elapsed time across a wrap: 5
    // - 0xFFFFFFFB is 10.
    uint32_t last_run;
    lv_timer_cb_t cb;
    void* user_data;
    int32_t repeat_count;
    bool paused;
    bool auto_delete;
    bool deleted;
    uint32_t run_pass;
};

struct _lv_display_t {
    int32_t hor_res;
    int32_t ver_res;
    lv_color_format_t color_format;
    uint8_t* buf[2];
    uint32_t buf_size;
    uint8_t buf_act;
    lv_display_render_mode_t render_mode;
    lv_display_flush_cb_t flush_cb;
    lv_display_flush_wait_cb_t flush_wait_cb;
    // Atomic because the end of a flush can be signalled from a thread other than the one that
    // draws.
    std::atomic<int> flushing;
    bool flushing_last;
    bool rendering;
    std::vector<lv_obj_t*> screens;
    lv_obj_t* act_scr;
    lv_obj_t* prev_scr;
    lv_obj_t* scr_to_load;
    lv_obj_t* bottom_layer;
    lv_obj_t* top_layer;
    lv_obj_t* sys_layer;
    std::vector<lv_area_t> inv_areas;
    lv_timer_t* refr_timer;
    LvEventList events;
    void* user_data;
    uint32_t last_activity;
    lv_theme_t* theme;
    bool layout_dirty;
};

struct _lv_group_t {
    std::vector<lv_obj_t*> objs;
    lv_obj_t* focused;
    bool editing;
};

struct _lv_indev_t {
    lv_indev_type_t type;
    lv_indev_read_cb_t read_cb;
    lv_display_t* disp;
    lv_group_t* group;
    void* user_data;
    lv_timer_t* read_timer;
    lv_indev_mode_t mode;
    bool enabled;
    uint16_t long_press_time;
    uint16_t long_press_repeat_time;
    uint8_t scroll_limit;
    uint8_t scroll_throw;
    uint8_t gesture_min_velocity;
    uint8_t gesture_limit;
    LvEventList events;
    // Last read.
    lv_indev_data_t data;
    lv_indev_state_t state;
    // Press in progress.
    lv_point_t act_point;
    lv_point_t last_point;
    lv_point_t vect;
    lv_point_t scroll_sum;
    lv_point_t scroll_throw_vect;
    lv_point_t gesture_sum;
    lv_obj_t* act_obj;
    lv_obj_t* last_pressed;
    lv_obj_t* scroll_obj;
    lv_dir_t scroll_dir;
    lv_dir_t gesture_dir;
    bool gesture_sent;
    uint32_t pr_timestamp;
    uint32_t longpr_rep_timestamp;
    bool long_pr_sent;
    bool wait_until_release;
    bool reset_query;
    uint32_t last_key;
};

// Parameter of GET_SELF_SIZE: the class writes the size of its own content
// for a width of at most avail_w (LV_COORD_MAX: any).
struct LvSelfSize {
    int32_t avail_w;
    int32_t w;
    int32_t h;
};

// Process-wide state of the layer.
struct LvGlobal {
    bool inited;
    lv_tick_get_cb_t tick_cb;
    std::vector<lv_timer_t*> timers;
    // Timer callbacks may create or delete timers, and changing a vector invalidates iterators, so
    // a loop over the list has to learn of it.
    bool timer_list_changed;
    bool timer_running;
    std::vector<lv_display_t*> displays;
    lv_display_t* disp_default;
    std::vector<lv_indev_t*> indevs;
    lv_indev_t* indev_act;
    std::vector<lv_group_t*> groups;
    lv_group_t* group_default;
    // Nesting level: a handler that sends another event raises it from 1 to 2. Outer handlers may
    // still hold deleted objects until it is back at 0.
    int event_depth;
    std::vector<lv_obj_t*> zombies;  // deleted while events ran; freed afterwards
};
LvGlobal& LvG();

// Inner calls between modules.
void LvEvent_Run(LvEventList& list, lv_event_t* e);
// Runs the handlers of a display's or an input's list with that target.
void LvEvent_RunFor(LvEventList& list, void* target, lv_event_code_t code, void* param, lv_indev_t* indev);
lv_event_dsc_t* LvEvent_AddTo(LvEventList& list, lv_event_cb_t cb, lv_event_code_t filter, void* user_data);
void LvEvent_FreeList(LvEventList& list);
lv_result_t LvEvent_SendToObj(lv_obj_t* obj, lv_event_code_t code, void* param, lv_indev_t* indev);
// Needs a matching LvEvent_Leave on all return paths, or the depth never gets back to 0.
void LvEvent_Enter();
void LvEvent_Leave();
void LvObj_FreeZombies();
void LvLayout_UpdateScreen(lv_obj_t* scr);
void LvLayout_Mark(lv_obj_t* obj);
void LvLayout_UpdateAll();
// Positive values move the content right or down: with scroll_x at 50, a dx of 20 leaves 30.
void LvScroll_ApplyRaw(lv_obj_t* obj, int32_t dx, int32_t dy);  // no bounds
// Writes through all four pointers, so none may be null.
void LvScroll_Bounds(lv_obj_t* obj, int32_t* left, int32_t* right, int32_t* top, int32_t* bottom);
void LvDisplay_InvalidateArea(lv_display_t* disp, const lv_area_t* area);
// The four ObjDeleted calls cover the holders of plain object pointers: displays, input devices,
// groups and animations. Skipping one on deletion would leave a dangling pointer there.
void LvDisplay_ObjDeleted(lv_obj_t* obj);
void LvIndev_ObjDeleted(lv_obj_t* obj);
void LvGroup_ObjDeleted(lv_obj_t* obj);
void LvRefr_DrawObj(lv_layer_t* layer, lv_obj_t* obj);
void LvTheme_Apply(lv_obj_t* obj);
void LvAnim_ObjDeleted(lv_obj_t* obj);
void LvObj_DrawBase(lv_obj_t* obj, lv_layer_t* layer);
void LvObj_DrawScrollbar(lv_obj_t* obj, lv_layer_t* layer);
// Widgets add the theme's look of their class.
void LvTheme_Register(const lv_obj_class_t* cls, void (*apply)(lv_obj_t*, const lv_theme_t*));
void LvAnim_Deinit();
void LvTheme_Deinit();
