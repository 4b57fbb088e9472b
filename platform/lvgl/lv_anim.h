/*
 * Callers fill a record with lv_anim_init and the setters below, then pass it to lv_anim_start.
 * That keeps its own copy, so the caller's record may live on the stack and later changes to it
 * have no effect. lv_anim_init must come first, since it zeroes every field before setting the
 * defaults. The same record holds settings and running state, which the timer advances.
 */
#pragma once
// Animations of an integer value over time.
#include "platform/lvgl/lv_types.h"

typedef struct _lv_anim_t lv_anim_t;
typedef void (*lv_anim_exec_xcb_t)(void* var, int32_t value);
// Returns the finished value, not a fraction; it reads the time, duration and end points from the
// record.
typedef int32_t (*lv_anim_path_cb_t)(const lv_anim_t* a);
typedef void (*lv_anim_ready_cb_t)(lv_anim_t* a);
typedef void (*lv_anim_start_cb_t)(lv_anim_t* a);
typedef void (*lv_anim_deleted_cb_t)(lv_anim_t* a);

#define LV_ANIM_REPEAT_INFINITE 0xFFFFFFFFu
// Full scale of the progress that the path functions work with: half the duration is 512.
#define LV_ANIM_RESOLUTION 1024
typedef enum { LV_ANIM_OFF = 0, LV_ANIM_ON = 1 } lv_anim_enable_t;

struct _lv_anim_t {
    void* var;
    lv_anim_exec_xcb_t exec_cb;
    lv_anim_path_cb_t path_cb;
    lv_anim_start_cb_t start_cb;
    lv_anim_ready_cb_t ready_cb;
    lv_anim_deleted_cb_t deleted_cb;
    void* user_data;
    int32_t start_value;
    // Last value given to exec_cb; the timer compares against it to skip repeats.
    int32_t current_value;
    int32_t end_value;
    int32_t duration;
    int32_t act_time;  // negative while the delay runs
    uint32_t repeat_delay;
    // Runs left, counted down at the end of each; LV_ANIM_REPEAT_INFINITE is left untouched.
    uint32_t repeat_cnt;
    uint32_t playback_duration;
    uint32_t playback_delay;
    uint8_t playback_now;
    uint8_t early_apply;
    // Keeps start_cb to one call, so repeats do not call it again.
    uint8_t start_cb_called;
    uint32_t last_timer_run;
};

void lv_anim_init(lv_anim_t* a);
inline void lv_anim_set_var(lv_anim_t* a, void* var) { a->var = var; }
inline void lv_anim_set_exec_cb(lv_anim_t* a, lv_anim_exec_xcb_t cb) { a->exec_cb = cb; }
inline void lv_anim_set_values(lv_anim_t* a, int32_t start, int32_t end)
{
    a->start_value = start;
    a->current_value = start;
    a->end_value = end;
}
inline void lv_anim_set_duration(lv_anim_t* a, uint32_t ms) { a->duration = static_cast<int32_t>(ms); }
inline void lv_anim_set_time(lv_anim_t* a, uint32_t ms) { lv_anim_set_duration(a, ms); }
// The delay is kept as negative time: 300 ms is stored as -300 and counts up to 0. Without this
// call the zeroed field means no delay.
inline void lv_anim_set_delay(lv_anim_t* a, uint32_t ms) { a->act_time = -static_cast<int32_t>(ms); }
// On a running record this is the delay still left, 0 once the run has begun.
inline uint32_t lv_anim_get_delay(const lv_anim_t* a) { return static_cast<uint32_t>(-(a->act_time < 0 ? a->act_time : 0)); }
inline void lv_anim_set_path_cb(lv_anim_t* a, lv_anim_path_cb_t cb) { a->path_cb = cb; }
inline void lv_anim_set_start_cb(lv_anim_t* a, lv_anim_start_cb_t cb) { a->start_cb = cb; }
inline void lv_anim_set_ready_cb(lv_anim_t* a, lv_anim_ready_cb_t cb) { a->ready_cb = cb; }
inline void lv_anim_set_deleted_cb(lv_anim_t* a, lv_anim_deleted_cb_t cb) { a->deleted_cb = cb; }
inline void lv_anim_set_repeat_count(lv_anim_t* a, uint32_t n) { a->repeat_cnt = n; }
inline void lv_anim_set_repeat_delay(lv_anim_t* a, uint32_t ms) { a->repeat_delay = ms; }
inline void lv_anim_set_playback_duration(lv_anim_t* a, uint32_t ms) { a->playback_duration = ms; }
inline void lv_anim_set_playback_delay(lv_anim_t* a, uint32_t ms) { a->playback_delay = ms; }
inline void lv_anim_set_early_apply(lv_anim_t* a, bool en) { a->early_apply = en; }
inline void lv_anim_set_user_data(lv_anim_t* a, void* user_data) { a->user_data = user_data; }
inline void* lv_anim_get_user_data(const lv_anim_t* a) { return a->user_data; }
// Starts a copy of the record; an animation of the same var and exec_cb is replaced.
lv_anim_t* lv_anim_start(const lv_anim_t* a);
// exec_cb NULL: every animation of var.
bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb);
void lv_anim_delete_all(void);
// The pointer belongs to the animation list and dangles once the animation has ended or been
// deleted.
lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb);
uint16_t lv_anim_count_running(void);
// Duration for a distance at a speed (pixels per second).
uint32_t lv_anim_speed_to_time(uint32_t speed, int32_t start, int32_t end);

int32_t lv_anim_path_linear(const lv_anim_t* a);
int32_t lv_anim_path_ease_in(const lv_anim_t* a);
int32_t lv_anim_path_ease_out(const lv_anim_t* a);
int32_t lv_anim_path_ease_in_out(const lv_anim_t* a);
// Passes the end value by about a tenth of the way and settles on it.
int32_t lv_anim_path_overshoot(const lv_anim_t* a);
int32_t lv_anim_path_bounce(const lv_anim_t* a);
int32_t lv_anim_path_step(const lv_anim_t* a);
