/*
 * Runs value animations from one shared timer. Starting one copies the caller's record to the heap
 * and lists it; each tick advances its time, turns that into a value through the path function and
 * hands the value to the exec callback. Finished and deleted entries are first marked dead, and
 * their records are freed once no tick is walking the list. The timer pauses when the list is
 * empty and resumes at the next start.
 */
#include <cmath>
#include <cstring>

#include "platform/lvgl/lv_private.h"

namespace {
struct AnimEntry {
    lv_anim_t* a;
    bool dead;
};
std::vector<AnimEntry> g_anims;
lv_timer_t* g_anim_timer;
// Set while AnimTimerCb walks the list by index. Deletions made by callbacks then leave the
// erasing to the end of the tick, since it would shift the entries.
bool g_in_timer;

void Purge()
{
    for (auto it = g_anims.begin(); it != g_anims.end();) {
        if (it->dead) {
            delete it->a;
            it = g_anims.erase(it);
        } else {
            ++it;
        }
    }
}

// Ends one run. repeat_cnt holds the runs left including this one, so 3 plays three times. The
// entry is marked dead before the callbacks and e is not touched after them, because a callback
// may start an animation and reallocate the list.
void Finish(AnimEntry& e)
{
    lv_anim_t* a = e.a;
    if (a->repeat_cnt != LV_ANIM_REPEAT_INFINITE && a->repeat_cnt > 0)
        a->repeat_cnt--;
    if (a->repeat_cnt == 0) {
        e.dead = true;
        if (a->ready_cb)
            a->ready_cb(a);
        if (a->deleted_cb)
            a->deleted_cb(a);
        return;
    }
    a->act_time = -static_cast<int32_t>(a->repeat_delay);
}

void AnimTimerCb(lv_timer_t*)
{
    g_in_timer = true;
    const uint32_t now = lv_tick_get();
    // Indexed, not iterated, because callbacks may append entries.
    for (std::size_t i = 0; i < g_anims.size(); ++i) {
        if (g_anims[i].dead)
            continue;
        lv_anim_t* a = g_anims[i].a;
        // The unsigned difference stays right when the tick counter wraps.
        const int32_t elapsed = static_cast<int32_t>(now - a->last_timer_run);
        a->last_timer_run = now;
        const int32_t before = a->act_time;
        a->act_time += elapsed;
        // Crossing zero ends the delay. From -20 with 30 ms elapsed the time becomes 10, so the
        // surplus counts towards the run.
        if (before < 0 && a->act_time >= 0 && !a->start_cb_called) {
            a->start_cb_called = 1;
            if (a->start_cb)
                a->start_cb(a);
        }
        if (a->act_time < 0)
            continue;
        if (a->act_time > a->duration)
            a->act_time = a->duration;
        const int32_t v = a->path_cb ? a->path_cb(a) : lv_anim_path_linear(a);
        // Unchanged values are not sent again, except at the end of a run.
        if (v != a->current_value || a->act_time == a->duration) {
            a->current_value = v;
            if (a->exec_cb)
                a->exec_cb(a->var, v);
        }
        // The exec callback may have deleted this animation, which must then not report ready.
        if (!g_anims[i].dead && a->act_time >= a->duration)
            Finish(g_anims[i]);
    }
    g_in_timer = false;
    Purge();
    if (g_anims.empty() && g_anim_timer)
        lv_timer_pause(g_anim_timer);
}

int32_t Progress(const lv_anim_t* a)
{
    // A zero duration counts as complete and would otherwise divide by zero.
    if (a->duration <= 0)
        return LV_ANIM_RESOLUTION;
    int32_t t = a->act_time < 0 ? 0 : a->act_time;
    return static_cast<int32_t>(static_cast<int64_t>(t) * LV_ANIM_RESOLUTION / a->duration);
}

// Rounds to nearest; f may exceed 1 for the overshoot path. From 0 to 100, f = 0.125 gives 13.
int32_t Map(const lv_anim_t* a, float f)
{
    return a->start_value + static_cast<int32_t>(std::lround((a->end_value - a->start_value) * f));
}
}  // namespace

void lv_anim_init(lv_anim_t* a)
{
    std::memset(a, 0, sizeof *a);
    a->duration = 500;
    a->repeat_cnt = 1;
    a->early_apply = 1;
    a->path_cb = lv_anim_path_linear;
}

lv_anim_t* lv_anim_start(const lv_anim_t* src)
{
    if (src->exec_cb)
        lv_anim_delete(src->var, src->exec_cb);
    auto* a = new lv_anim_t(*src);
    a->last_timer_run = lv_tick_get();
    a->start_cb_called = 0;
    // Without a delay the tick sees no crossing of zero, so the start callback runs here.
    if (a->act_time >= 0) {
        a->start_cb_called = 1;
        if (a->start_cb)
            a->start_cb(a);
    }
    // Applies the start value at once, even while a delay is still to run.
    if (a->early_apply && a->exec_cb) {
        a->current_value = a->start_value;
        a->exec_cb(a->var, a->start_value);
    }
    g_anims.push_back({a, false});
    if (!g_anim_timer)
        g_anim_timer = lv_timer_create(AnimTimerCb, LV_DEF_REFR_PERIOD, nullptr);
    if (lv_timer_get_paused(g_anim_timer)) {
        lv_timer_resume(g_anim_timer);
        lv_timer_reset(g_anim_timer);
    }
    return a;
}

bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb)
{
    bool found = false;
    for (auto& e : g_anims) {
        if (e.dead || e.a->var != var || (exec_cb && e.a->exec_cb != exec_cb))
            continue;
        e.dead = true;
        found = true;
        if (e.a->deleted_cb)
            e.a->deleted_cb(e.a);
    }
    if (!g_in_timer)
        Purge();
    return found;
}

// Unlike lv_anim_delete, this runs no deleted callbacks.
void lv_anim_delete_all(void)
{
    for (auto& e : g_anims)
        e.dead = true;
    if (!g_in_timer)
        Purge();
}

lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb)
{
    for (auto& e : g_anims)
        if (!e.dead && e.a->var == var && (!exec_cb || e.a->exec_cb == exec_cb))
            return e.a;
    return nullptr;
}

uint16_t lv_anim_count_running(void)
{
    uint16_t n = 0;
    for (auto& e : g_anims)
        n += e.dead ? 0 : 1;
    return n;
}

// 200 pixels at 100 per second give 2000 ms. Distances too short for one millisecond give 1, and
// speed 0 gives 0.
uint32_t lv_anim_speed_to_time(uint32_t speed, int32_t start, int32_t end)
{
    const uint32_t d = static_cast<uint32_t>(std::abs(end - start));
    if (speed == 0)
        return 0;
    uint32_t t = d * 1000u / speed;
    return t == 0 ? 1 : t;
}

void LvAnim_ObjDeleted(lv_obj_t* obj) { lv_anim_delete(obj, nullptr); }

int32_t lv_anim_path_linear(const lv_anim_t* a)
{
    const int32_t p = Progress(a);
    return a->start_value +
           static_cast<int32_t>(static_cast<int64_t>(a->end_value - a->start_value) * p / LV_ANIM_RESOLUTION);
}

int32_t lv_anim_path_ease_in(const lv_anim_t* a)
{
    const float t = Progress(a) / float(LV_ANIM_RESOLUTION);
    return Map(a, t * t * t);
}

int32_t lv_anim_path_ease_out(const lv_anim_t* a)
{
    const float t = 1.0f - Progress(a) / float(LV_ANIM_RESOLUTION);
    return Map(a, 1.0f - t * t * t);
}

int32_t lv_anim_path_ease_in_out(const lv_anim_t* a)
{
    const float t = Progress(a) / float(LV_ANIM_RESOLUTION);
    return Map(a, t * t * (3.0f - 2.0f * t));
}

// A cubic that passes the target and returns. Halfway in time, 0 to 100 already stands at 109. The
// full-time case returns end_value exactly, without float error.
int32_t lv_anim_path_overshoot(const lv_anim_t* a)
{
    const int32_t p = Progress(a);
    if (p >= LV_ANIM_RESOLUTION)
        return a->end_value;
    const float s = 1.70158f;
    const float t = p / float(LV_ANIM_RESOLUTION) - 1.0f;
    return Map(a, 1.0f + (s + 1.0f) * t * t * t + s * t * t);
}

// Four parabolas that meet at 1, each shifted to its own centre and raised by its lowest point.
// Halfway in time f is about 0.766.
int32_t lv_anim_path_bounce(const lv_anim_t* a)
{
    float t = Progress(a) / float(LV_ANIM_RESOLUTION);
    float f;
    if (t < 1 / 2.75f) {
        f = 7.5625f * t * t;
    } else if (t < 2 / 2.75f) {
        t -= 1.5f / 2.75f;
        f = 7.5625f * t * t + 0.75f;
    } else if (t < 2.5f / 2.75f) {
        t -= 2.25f / 2.75f;
        f = 7.5625f * t * t + 0.9375f;
    } else {
        t -= 2.625f / 2.75f;
        f = 7.5625f * t * t + 0.984375f;
    }
    return Progress(a) >= LV_ANIM_RESOLUTION ? a->end_value : Map(a, f);
}

int32_t lv_anim_path_step(const lv_anim_t* a)
{
    return Progress(a) >= LV_ANIM_RESOLUTION ? a->end_value : a->start_value;
}

void LvAnim_Deinit()
{
    lv_anim_delete_all();
    if (g_anim_timer)
        lv_timer_delete(g_anim_timer);
    g_anim_timer = nullptr;
}
