#pragma once
// Events of objects, displays and inputs.
#include "platform/lvgl/lv_types.h"

typedef void (*lv_event_cb_t)(lv_event_t* e);
typedef struct _lv_event_dsc_t lv_event_dsc_t;

// filter: a code, LV_EVENT_ALL, optionally | LV_EVENT_PREPROCESS (runs before
// the class's own handling).
lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t cb, lv_event_code_t filter, void* user_data);
bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t cb);
bool lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t cb, void* user_data);
bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc);
uint32_t lv_obj_get_event_count(lv_obj_t* obj);
lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t code, void* param);

lv_event_code_t lv_event_get_code(lv_event_t* e);
void* lv_event_get_target(lv_event_t* e);
void* lv_event_get_current_target(lv_event_t* e);
lv_obj_t* lv_event_get_target_obj(lv_event_t* e);
lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e);
void* lv_event_get_user_data(lv_event_t* e);
void lv_event_set_user_data(lv_event_t* e, void* user_data);
void* lv_event_get_param(lv_event_t* e);
uint32_t lv_event_get_key(lv_event_t* e);
int32_t lv_event_get_rotary_diff(lv_event_t* e);
lv_layer_t* lv_event_get_layer(lv_event_t* e);
// The input that caused the event; NULL when code sent it.
lv_indev_t* lv_event_get_indev(lv_event_t* e);
void lv_event_stop_bubbling(lv_event_t* e);
void lv_event_stop_processing(lv_event_t* e);
const lv_area_t* lv_event_get_invalidated_area(lv_event_t* e);
void lv_event_set_ext_draw_size(lv_event_t* e, int32_t size);
