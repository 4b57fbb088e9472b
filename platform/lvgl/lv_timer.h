#pragma once
// Start-up, the tick source, timers and asynchronous calls.
#include "platform/lvgl/lv_types.h"

typedef uint32_t (*lv_tick_get_cb_t)(void);
typedef void (*lv_timer_cb_t)(lv_timer_t* timer);
typedef void (*lv_async_cb_t)(void* user_data);

#define LV_NO_TIMER_READY 0xFFFFFFFFu
#define LV_DEF_REFR_PERIOD 33

void lv_init(void);
bool lv_is_initialized(void);
// Time comes only from this callback (ms); without one it stands at 0.
void lv_tick_set_cb(lv_tick_get_cb_t cb);
uint32_t lv_tick_get(void);
uint32_t lv_tick_elaps(uint32_t prev_tick);

lv_timer_t* lv_timer_create(lv_timer_cb_t cb, uint32_t period, void* user_data);
lv_timer_t* lv_timer_create_basic(void);
void lv_timer_delete(lv_timer_t* timer);
void lv_timer_set_cb(lv_timer_t* timer, lv_timer_cb_t cb);
void lv_timer_set_period(lv_timer_t* timer, uint32_t period);
uint32_t lv_timer_get_period(const lv_timer_t* timer);
// -1: forever; n: deleted after n runs.
void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count);
void lv_timer_set_auto_delete(lv_timer_t* timer, bool auto_delete);
void lv_timer_reset(lv_timer_t* timer);
void lv_timer_ready(lv_timer_t* timer);
void lv_timer_pause(lv_timer_t* timer);
void lv_timer_resume(lv_timer_t* timer);
bool lv_timer_get_paused(const lv_timer_t* timer);
void* lv_timer_get_user_data(const lv_timer_t* timer);
void lv_timer_set_user_data(lv_timer_t* timer, void* user_data);
lv_timer_t* lv_timer_get_next(lv_timer_t* timer);
// Runs the due timers (input reads and redraws are timers too) and returns the
// milliseconds until the next one is due (LV_NO_TIMER_READY: none).
uint32_t lv_timer_handler(void);

lv_result_t lv_async_call(lv_async_cb_t cb, void* user_data);
lv_result_t lv_async_call_cancel(lv_async_cb_t cb, void* user_data);
// Deletes every display, input, group, animation and timer (the tick source stays).
void lv_deinit(void);
