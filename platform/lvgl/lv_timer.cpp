/*
 * Holds the global GUI state and drives everything that runs on time. Timers live as owned
 * pointers in one list; lv_timer_handler runs those that are due and returns how long the caller
 * may wait. Deletion is split into marking and freeing, because callbacks may delete timers,
 * including their own, while the handler walks the list. Asynchronous calls are one-shot timers
 * with period 0, so they run from the handler too. The area helpers at the top stand apart from
 * this.
 */
#include <algorithm>

#include "platform/lvgl/lv_private.h"

LvGlobal& LvG()
{
    static LvGlobal g;
    return g;
}

namespace {
uint32_t g_pass;

// Frees the marked timers. Must not run while a callback is active, since the handler still reads
// the timer after its callback returns.
void PurgeDeleted()
{
    auto& timers = LvG().timers;
    for (auto it = timers.begin(); it != timers.end();) {
        if ((*it)->deleted) {
            delete *it;
            it = timers.erase(it);
        } else {
            ++it;
        }
    }
}

struct AsyncInfo {
    lv_async_cb_t cb;
    void* user_data;
};

void AsyncTimerCb(lv_timer_t* t)
{
    auto* info = static_cast<AsyncInfo*>(t->user_data);
    // The record is copied and freed before the call, and the cleared user_data makes
    // lv_async_call_cancel pass over this timer if the callback cancels itself.
    AsyncInfo copy = *info;
    delete info;
    t->user_data = nullptr;
    copy.cb(copy.user_data);
}
}  // namespace

bool lv_area_intersect(lv_area_t* out, const lv_area_t* a, const lv_area_t* b)
{
    // Worked out in a local first, so out may point to a or b. It is written even when the areas
    // do not meet.
    lv_area_t r{std::max(a->x1, b->x1), std::max(a->y1, b->y1), std::min(a->x2, b->x2), std::min(a->y2, b->y2)};
    if (out)
        *out = r;
    // Edges are inclusive: 0..9 and 9..20 share column 9, while 0..9 and 10..20 give x1 = 10 > x2
    // = 9 and do not meet.
    return r.x1 <= r.x2 && r.y1 <= r.y2;
}

bool lv_area_is_point_on(const lv_area_t* a, const lv_point_t* p)
{
    return p->x >= a->x1 && p->x <= a->x2 && p->y >= a->y1 && p->y <= a->y2;
}

void lv_init(void)
{
    LvG().inited = true;
}

bool lv_is_initialized(void) { return LvG().inited; }

void lv_tick_set_cb(lv_tick_get_cb_t cb) { LvG().tick_cb = cb; }

uint32_t lv_tick_get(void) { return LvG().tick_cb ? LvG().tick_cb() : 0; }

// Unsigned subtraction stays right across a wrap of the tick: from 0xFFFFFFF0 to 0x10 gives 32.
uint32_t lv_tick_elaps(uint32_t prev_tick) { return lv_tick_get() - prev_tick; }

lv_timer_t* lv_timer_create(lv_timer_cb_t cb, uint32_t period, void* user_data)
{
    auto* t = new lv_timer_t{};
    t->period = period;
    // The first run comes one full period after creation, unless lv_timer_ready is called.
    t->last_run = lv_tick_get();
    t->cb = cb;
    t->user_data = user_data;
    t->repeat_count = -1;
    t->auto_delete = true;
    LvG().timers.push_back(t);
    LvG().timer_list_changed = true;
    return t;
}

lv_timer_t* lv_timer_create_basic(void) { return lv_timer_create(nullptr, 500, nullptr); }

void lv_timer_delete(lv_timer_t* timer)
{
    // Null and already marked timers are ignored, so deleting twice during a handler run does no
    // harm.
    if (!timer || timer->deleted)
        return;
    timer->deleted = true;
    LvG().timer_list_changed = true;
    if (!LvG().timer_running)
        PurgeDeleted();
}

void lv_timer_set_cb(lv_timer_t* timer, lv_timer_cb_t cb) { timer->cb = cb; }
void lv_timer_set_period(lv_timer_t* timer, uint32_t period) { timer->period = period; }
uint32_t lv_timer_get_period(const lv_timer_t* timer) { return timer->period; }
void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count) { timer->repeat_count = repeat_count; }
void lv_timer_set_auto_delete(lv_timer_t* timer, bool auto_delete) { timer->auto_delete = auto_delete; }
void lv_timer_reset(lv_timer_t* timer) { timer->last_run = lv_tick_get(); }
// Puts the last run period + 1 ms in the past, so the handler sees the timer as due; a paused
// timer still waits for resume.
void lv_timer_ready(lv_timer_t* timer) { timer->last_run = lv_tick_get() - timer->period - 1; }
void lv_timer_pause(lv_timer_t* timer) { timer->paused = true; }
void lv_timer_resume(lv_timer_t* timer) { timer->paused = false; }
bool lv_timer_get_paused(const lv_timer_t* timer) { return timer->paused; }
void* lv_timer_get_user_data(const lv_timer_t* timer) { return timer->user_data; }
void lv_timer_set_user_data(lv_timer_t* timer, void* user_data) { timer->user_data = user_data; }

// Null starts at the first live timer. Marked timers are skipped before the comparison, so passing
// one that is already marked returns null.
lv_timer_t* lv_timer_get_next(lv_timer_t* timer)
{
    auto& timers = LvG().timers;
    bool found = timer == nullptr;
    for (lv_timer_t* t : timers) {
        if (t->deleted)
            continue;
        if (found)
            return t;
        if (t == timer)
            found = true;
    }
    return nullptr;
}

uint32_t lv_timer_handler(void)
{
    LvGlobal& g = LvG();
    // A callback that calls the handler again gets 1 at once instead of starting a nested run.
    if (g.timer_running)
        return 1;
    g.timer_running = true;
    const uint32_t pass = ++g_pass;
    bool again = true;
    while (again) {
        again = false;
        g.timer_list_changed = false;
        for (std::size_t i = 0; i < g.timers.size(); ++i) {
            lv_timer_t* t = g.timers[i];
            // run_pass keeps a timer from running twice in one handler call, although the scan
            // starts over after each change to the list.
            if (t->deleted || t->paused || t->run_pass == pass)
                continue;
            const uint32_t now = lv_tick_get();
            if (now - t->last_run < t->period)
                continue;
            t->run_pass = pass;
            // Counted from the actual start, so a late timer does not run several times to catch
            // up.
            t->last_run = now;
            // Counted down before the callback but tested after it, so a callback can prolong its
            // timer by setting a new count. A count of -1 passes both tests untouched.
            if (t->repeat_count > 0)
                t->repeat_count--;
            if (t->cb)
                t->cb(t);
            if (!t->deleted && t->repeat_count == 0) {
                if (t->auto_delete)
                    t->deleted = true;
                else
                    t->paused = true;
            }
            // The callback created or deleted a timer. Scanning again from the start lets a new
            // timer with period 0 run in this same call.
            if (g.timer_list_changed) {
                again = true;
                break;
            }
        }
    }
    PurgeDeleted();
    uint32_t next = LV_NO_TIMER_READY;
    const uint32_t now = lv_tick_get();
    for (lv_timer_t* t : g.timers) {
        if (t->paused)
            continue;
        const uint32_t elapsed = now - t->last_run;
        // With period 33 and 20 ms elapsed, 13 are left; an overdue timer gives 0 rather than
        // wrapping to a huge number.
        const uint32_t left = elapsed >= t->period ? 0 : t->period - elapsed;
        next = std::min(next, left);
    }
    g.timer_running = false;
    LvObj_FreeZombies();
    return next;
}

lv_result_t lv_async_call(lv_async_cb_t cb, void* user_data)
{
    lv_timer_t* t = lv_timer_create(AsyncTimerCb, 0, new AsyncInfo{cb, user_data});
    // One run brings the count to 0, and auto_delete, on by default, then removes the timer.
    lv_timer_set_repeat_count(t, 1);
    return LV_RESULT_OK;
}

lv_result_t lv_async_call_cancel(lv_async_cb_t cb, void* user_data)
{
    lv_result_t res = LV_RESULT_INVALID;
    for (lv_timer_t* t : LvG().timers) {
        if (t->deleted || t->cb != AsyncTimerCb || !t->user_data)
            continue;
        auto* info = static_cast<AsyncInfo*>(t->user_data);
        if (info->cb == cb && info->user_data == user_data) {
            delete info;
            t->user_data = nullptr;
            lv_timer_delete(t);
            res = LV_RESULT_OK;
        }
    }
    return res;
}

void lv_deinit(void)
{
    LvGlobal& g = LvG();
    // The three loops end only because each delete call takes its object out of the list.
    while (!g.indevs.empty())
        lv_indev_delete(g.indevs.back());
    while (!g.displays.empty())
        lv_display_delete(g.displays.back());
    while (!g.groups.empty())
        lv_group_delete(g.groups.back());
    LvAnim_Deinit();
    LvTheme_Deinit();
    for (lv_timer_t* t : g.timers)
        t->deleted = true;
    // When called from a timer callback the timers are only marked here; the handler frees them
    // once its loop is done.
    if (!g.timer_running)
        PurgeDeleted();
    LvObj_FreeZombies();
    g.disp_default = nullptr;
    g.group_default = nullptr;
    g.indev_act = nullptr;
    g.inited = false;
}
