/*
 * Declares how physical inputs feed the widget tree and how keyboard focus is organised. A device
 * is created, given a type and a read callback, and then yields samples in lv_indev_data_t, either
 * from its timer or on an explicit lv_indev_read, as its mode says. Pointer samples are matched to
 * objects by position, while keys go to the focused object of the group tied to the device with
 * lv_indev_set_group.
 */
#pragma once
// Inputs (pointer and keypad) and focus groups.
#include "platform/lvgl/lv_event.h"
#include "platform/lvgl/lv_obj.h"

typedef enum { LV_INDEV_TYPE_NONE, LV_INDEV_TYPE_POINTER, LV_INDEV_TYPE_KEYPAD, LV_INDEV_TYPE_BUTTON, LV_INDEV_TYPE_ENCODER } lv_indev_type_t;
// RELEASED is zero, so a zero-initialised sample reads as not pressed.
typedef enum { LV_INDEV_STATE_RELEASED = 0, LV_INDEV_STATE_PRESSED } lv_indev_state_t;
typedef enum { LV_INDEV_MODE_NONE = 0, LV_INDEV_MODE_TIMER, LV_INDEV_MODE_EVENT } lv_indev_mode_t;

// One sample, filled in by the read callback. The device type decides which field matters: point
// for a pointer, key for a keypad, btn_id for buttons and enc_diff for an encoder, with state
// telling press from release.
typedef struct {
    lv_point_t point;
    uint32_t key;
    uint32_t btn_id;
    // Signed, so that turns in both directions can be reported.
    int16_t enc_diff;
    lv_indev_state_t state;
    bool continue_reading;
} lv_indev_data_t;

// The callback returns nothing; whatever it has to report goes through data.
typedef void (*lv_indev_read_cb_t)(lv_indev_t* indev, lv_indev_data_t* data);

lv_indev_t* lv_indev_create(void);
void lv_indev_delete(lv_indev_t* indev);
// Passing NULL starts the walk at the first device, and a NULL result ends it.
lv_indev_t* lv_indev_get_next(lv_indev_t* indev);
void lv_indev_set_type(lv_indev_t* indev, lv_indev_type_t type);
lv_indev_type_t lv_indev_get_type(const lv_indev_t* indev);
void lv_indev_set_read_cb(lv_indev_t* indev, lv_indev_read_cb_t read_cb);
void lv_indev_set_display(lv_indev_t* indev, lv_display_t* disp);
lv_display_t* lv_indev_get_display(const lv_indev_t* indev);
void lv_indev_set_user_data(lv_indev_t* indev, void* user_data);
void* lv_indev_get_user_data(const lv_indev_t* indev);
void lv_indev_set_long_press_time(lv_indev_t* indev, uint16_t ms);
void lv_indev_set_long_press_repeat_time(lv_indev_t* indev, uint16_t ms);
void lv_indev_set_scroll_limit(lv_indev_t* indev, uint8_t px);
void lv_indev_set_scroll_throw(lv_indev_t* indev, uint8_t percent);
void lv_indev_set_gesture_min_velocity(lv_indev_t* indev, uint8_t px);
void lv_indev_set_gesture_limit(lv_indev_t* indev, uint8_t px);
// TIMER: read by its timer every read period; EVENT: only by lv_indev_read.
void lv_indev_set_mode(lv_indev_t* indev, lv_indev_mode_t mode);
lv_indev_mode_t lv_indev_get_mode(const lv_indev_t* indev);
lv_timer_t* lv_indev_get_read_timer(lv_indev_t* indev);
void lv_indev_set_read_period(lv_indev_t* indev, uint32_t ms);
void lv_indev_read(lv_indev_t* indev);
void lv_indev_enable(lv_indev_t* indev, bool enable);
void lv_indev_add_event_cb(lv_indev_t* indev, lv_event_cb_t cb, lv_event_code_t filter, void* user_data);
// Meaningful while an input is being processed, for instance inside an event handler that needs to
// know which device caused the event.
lv_indev_t* lv_indev_active(void);
lv_obj_t* lv_indev_get_active_obj(void);
void lv_indev_get_point(const lv_indev_t* indev, lv_point_t* point);
void lv_indev_get_vect(const lv_indev_t* indev, lv_point_t* point);
lv_dir_t lv_indev_get_gesture_dir(const lv_indev_t* indev);
lv_dir_t lv_indev_get_scroll_dir(const lv_indev_t* indev);
lv_obj_t* lv_indev_get_scroll_obj(const lv_indev_t* indev);
uint32_t lv_indev_get_key(const lv_indev_t* indev);
lv_indev_state_t lv_indev_get_state(const lv_indev_t* indev);
// Ends the press in progress: nothing more comes of it (NULL: every input).
void lv_indev_reset(lv_indev_t* indev, lv_obj_t* obj);
// The press in progress gives no further events until released.
void lv_indev_wait_release(lv_indev_t* indev);
lv_obj_t* lv_indev_search_obj(lv_obj_t* obj, lv_point_t* point);
void lv_indev_set_group(lv_indev_t* indev, lv_group_t* group);
lv_group_t* lv_indev_get_group(const lv_indev_t* indev);

lv_group_t* lv_group_create(void);
void lv_group_delete(lv_group_t* group);
void lv_group_set_default(lv_group_t* group);
lv_group_t* lv_group_get_default(void);
void lv_group_add_obj(lv_group_t* group, lv_obj_t* obj);
// No group argument is needed, because an object belongs to at most one group, the one
// lv_obj_get_group returns.
void lv_group_remove_obj(lv_obj_t* obj);
void lv_group_remove_all_objs(lv_group_t* group);
void lv_group_focus_obj(lv_obj_t* obj);
void lv_group_focus_next(lv_group_t* group);
void lv_group_focus_prev(lv_group_t* group);
lv_obj_t* lv_group_get_focused(const lv_group_t* group);
uint32_t lv_group_get_obj_count(lv_group_t* group);
lv_group_t* lv_obj_get_group(const lv_obj_t* obj);
void lv_group_set_editing(lv_group_t* group, bool edit);
bool lv_group_get_editing(const lv_group_t* group);
