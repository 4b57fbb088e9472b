/*
 * Keeps the displays with their screens and layers, and turns invalidated areas into flushed
 * pixels. Invalidating records rectangles; the refresh timer or lv_refr_now later updates the
 * layout, joins them, renders them in buffer-sized chunks and hands each chunk to the flush
 * callback. The flushing flag passes a buffer between renderer and driver, so every flush must be
 * answered with lv_display_flush_ready or the next wait does not end. During a screen load the
 * incoming screen waits in scr_to_load beside act_scr until Finish swaps them.
 */
#include <algorithm>
#include <cstring>

#include "platform/lvgl/lv_private.h"

namespace {
lv_obj_t* CreateLayer(lv_display_t* d)
{
    auto* obj = new lv_obj_t{};
    obj->class_p = &lv_obj_class;
    obj->disp = d;
    lv_obj_class_init_obj(obj);
    obj->flags &= ~(LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
    // Must come before the two size styles, which are local styles and would be removed with the
    // rest. With nothing else set, an empty layer leaves the screens beneath it visible.
    lv_obj_remove_style_all(obj);
    lv_obj_set_local_style_prop(obj, LV_STYLE_WIDTH, lv_style_detail::N(d->hor_res), 0);
    lv_obj_set_local_style_prop(obj, LV_STYLE_HEIGHT, lv_style_detail::N(d->ver_res), 0);
    return obj;
}

void SendDisp(lv_display_t* d, lv_event_code_t code, void* param) { LvEvent_RunFor(d->events, d, code, param, nullptr); }

// Spins until the driver reports the buffer free. The acquire load pairs with the release store in
// lv_display_flush_ready, which may run in another thread or an interrupt. The wait callback may
// return early, as the flag is tested again each time round.
void WaitFlush(lv_display_t* d)
{
    while (d->flushing.load(std::memory_order_acquire)) {
        if (d->flush_wait_cb)
            d->flush_wait_cb(d);
    }
}

// Paints the buffer black. In RGB565 that is all zero bytes, while the four-byte format also needs
// its alpha set to 255.
void ClearLayer(lv_layer_t* layer)
{
    const int32_t w = lv_area_get_width(&layer->buf_area), h = lv_area_get_height(&layer->buf_area);
    const uint32_t px = layer->color_format == LV_COLOR_FORMAT_RGB565 ? 2 : 4;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = layer->buf + y * layer->stride;
        if (px == 2) {
            std::memset(row, 0, static_cast<std::size_t>(w) * 2);
        } else {
            for (int32_t x = 0; x < w; ++x) {
                row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = 0;
                row[x * 4 + 3] = 255;
            }
        }
    }
}

// Draws from back to front, each layer over the one before. During a screen load the outgoing
// screen goes below the incoming one.
void RenderLayers(lv_display_t* d, lv_layer_t* layer)
{
    LvEvent_Enter();
    // While rendering is set, LvDisplay_InvalidateArea ignores requests, so a draw handler that
    // changes its object does not queue another refresh.
    d->rendering = true;
    ClearLayer(layer);
    LvRefr_DrawObj(layer, d->bottom_layer);
    if (d->scr_to_load && d->act_scr)
        LvRefr_DrawObj(layer, d->act_scr);
    lv_obj_t* front = d->scr_to_load ? d->scr_to_load : d->act_scr;
    if (front)
        LvRefr_DrawObj(layer, front);
    LvRefr_DrawObj(layer, d->top_layer);
    LvRefr_DrawObj(layer, d->sys_layer);
    d->rendering = false;
    LvEvent_Leave();
}

uint64_t AreaSize(const lv_area_t& a) { return uint64_t(lv_area_get_width(&a)) * uint64_t(lv_area_get_height(&a)); }

// Joins two areas when they overlap or when their bounding box is no larger than both together.
// Two 10x10 squares side by side join (200 against 200); with a gap of 10 between them they stay
// apart (300 against 200). The search restarts after each join, because the grown area may now
// reach ones that were passed over.
void JoinAreas(std::vector<lv_area_t>& v)
{
    bool joined = true;
    while (joined) {
        joined = false;
        for (std::size_t i = 0; i < v.size() && !joined; ++i)
            for (std::size_t j = i + 1; j < v.size() && !joined; ++j) {
                lv_area_t u{std::min(v[i].x1, v[j].x1), std::min(v[i].y1, v[j].y1), std::max(v[i].x2, v[j].x2),
                            std::max(v[i].y2, v[j].y2)};
                if (lv_area_intersect(nullptr, &v[i], &v[j]) || AreaSize(u) <= AreaSize(v[i]) + AreaSize(v[j])) {
                    v[i] = u;
                    v.erase(v.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                }
            }
    }
}

void Refresh(lv_display_t* d)
{
    // The layout comes first because moving objects can invalidate further areas.
    LvLayout_UpdateAll();
    if (d->inv_areas.empty())
        return;
    // With nowhere to draw, the areas are dropped so they do not pile up.
    if (!d->flush_cb || !d->buf[0]) {
        d->inv_areas.clear();
        return;
    }
    // Taking the list away first means that areas invalidated by event handlers wait for the next
    // refresh instead of changing the list being walked.
    std::vector<lv_area_t> areas;
    areas.swap(d->inv_areas);
    JoinAreas(areas);
    SendDisp(d, LV_EVENT_REFR_START, nullptr);
    const uint32_t px = lv_color_format_get_size(d->color_format);
    for (std::size_t k = 0; k < areas.size(); ++k) {
        lv_area_t area = areas[k];
        // In full mode one pass covers the whole display, so the loop ends after the first area.
        if (d->render_mode == LV_DISPLAY_RENDER_MODE_FULL)
            lv_area_set(&area, 0, 0, d->hor_res - 1, d->ver_res - 1);
        const int32_t w = lv_area_get_width(&area);
        // Whole rows that fit in the buffer: 38400 bytes at 480 pixels of 2 bytes hold 40 rows, so
        // an area 100 rows high goes out as 40, 40 and 20.
        const int32_t rows = std::max<int32_t>(1, static_cast<int32_t>(d->buf_size / (static_cast<uint32_t>(w) * px)));
        for (int32_t y = area.y1; y <= area.y2; y += rows) {
            lv_area_t chunk{area.x1, y, area.x2, std::min(area.y2, y + rows - 1)};
            // A single buffer may still be on its way to the panel and must not be drawn over.
            // With two, drawing goes on in the other one meanwhile.
            if (!d->buf[1])
                WaitFlush(d);
            lv_layer_t layer{};
            layer.buf = d->buf[d->buf_act];
            layer.color_format = LV_COLOR_FORMAT_RGB565;
            layer.stride = static_cast<uint32_t>(w) * 2;
            layer.buf_area = chunk;
            layer.clip_area = chunk;
            layer.opa = LV_OPA_COVER;
            RenderLayers(d, &layer);
            // Drawing is done in native byte order, and the bytes of each pixel are swapped in
            // place just before the flush.
            if (d->color_format == LV_COLOR_FORMAT_RGB565_SWAPPED) {
                const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(lv_area_get_height(&chunk));
                for (std::size_t i = 0; i < n; ++i)
                    std::swap(layer.buf[2 * i], layer.buf[2 * i + 1]);
            }
            // One flush runs at a time. With two buffers this is where the previous one is waited
            // for, before its flag is set again.
            WaitFlush(d);
            // Stored before the callback so that the driver can ask lv_display_flush_is_last from
            // inside it.
            d->flushing_last = k + 1 == areas.size() && chunk.y2 == area.y2;
            // Must be set before flush_cb, which may call lv_display_flush_ready itself. Set
            // afterwards, it would overwrite that answer and the next wait would hang.
            d->flushing.store(1, std::memory_order_release);
            d->flush_cb(d, &chunk, layer.buf);
            if (d->buf[1])
                d->buf_act ^= 1;
        }
        if (d->render_mode == LV_DISPLAY_RENDER_MODE_FULL)
            break;
    }
    // Waits for the last chunk, so LV_EVENT_REFR_READY means that the driver has finished with the
    // buffers.
    WaitFlush(d);
    SendDisp(d, LV_EVENT_REFR_READY, nullptr);
}

void RefrTimerCb(lv_timer_t* t) { Refresh(static_cast<lv_display_t*>(t->user_data)); }

// Screen load with an animation.
struct LoadAnim {
    // The animation carries this record as its var, and AnimReady deletes it.
    lv_display_t* d;
    // Compared with scr_to_load to notice that the load was ended or replaced in the meantime.
    lv_obj_t* scr;
    lv_screen_load_anim_t type;
    bool auto_del;
};

void SetScreenOffset(lv_obj_t* scr, int32_t x, int32_t y)
{
    lv_obj_set_local_style_prop(scr, LV_STYLE_X, lv_style_detail::N(x), 0);
    lv_obj_set_local_style_prop(scr, LV_STYLE_Y, lv_style_detail::N(y), 0);
    LvLayout_Mark(scr);
}

// Completes a load; scr_to_load must be set. The pointers are swapped before the events go out, so
// handlers asking for the active screen get the new one. Offset and opacity are reset on both
// screens, since the old one may be loaded again and would otherwise stay shifted or faded.
void Finish(lv_display_t* d, bool auto_del)
{
    lv_obj_t* scr = d->scr_to_load;
    lv_obj_t* old = d->act_scr;
    d->scr_to_load = nullptr;
    d->prev_scr = old;
    d->act_scr = scr;
    if (old)
        SetScreenOffset(old, 0, 0), lv_obj_set_local_style_prop(old, LV_STYLE_OPA, lv_style_detail::N(255), 0);
    SetScreenOffset(scr, 0, 0);
    lv_obj_set_local_style_prop(scr, LV_STYLE_OPA, lv_style_detail::N(255), 0);
    lv_obj_send_event(scr, LV_EVENT_SCREEN_LOADED, nullptr);
    SendDisp(d, LV_EVENT_SCREEN_LOADED, scr);
    if (old) {
        lv_obj_send_event(old, LV_EVENT_SCREEN_UNLOADED, nullptr);
        SendDisp(d, LV_EVENT_SCREEN_UNLOADED, old);
        if (auto_del) {
            // Cleared first so that prev_scr does not point at a screen being deleted.
            d->prev_scr = nullptr;
            lv_obj_delete(old);
        }
    }
    lv_obj_invalidate(scr);
}

void AnimExec(void* var, int32_t v)
{
    auto* la = static_cast<LoadAnim*>(var);
    lv_display_t* d = la->d;
    lv_obj_t* scr = d->scr_to_load;
    lv_obj_t* old = d->act_scr;
    // A newer load may have finished this one early. The animation then runs on without touching
    // either screen.
    if (!scr || scr != la->scr)
        return;
    const int32_t W = d->hor_res, H = d->ver_res;
    // v runs 0..1024.
    auto lerp = [](int32_t a, int32_t b, int32_t t) { return a + (b - a) * t / 1024; };
    switch (la->type) {
    // The over types move the incoming screen alone. On a display 800 wide, v = 256 puts it at x =
    // 600, and v = 1024 at 0.
    case LV_SCR_LOAD_ANIM_OVER_LEFT: SetScreenOffset(scr, lerp(W, 0, v), 0); break;
    case LV_SCR_LOAD_ANIM_OVER_RIGHT: SetScreenOffset(scr, lerp(-W, 0, v), 0); break;
    case LV_SCR_LOAD_ANIM_OVER_TOP: SetScreenOffset(scr, 0, lerp(H, 0, v)); break;
    case LV_SCR_LOAD_ANIM_OVER_BOTTOM: SetScreenOffset(scr, 0, lerp(-H, 0, v)); break;
    // The move types shift both screens by the same distance so their edges stay together: at v =
    // 256 the new one is at 600 and the old one at -200.
    case LV_SCR_LOAD_ANIM_MOVE_LEFT:
        SetScreenOffset(scr, lerp(W, 0, v), 0);
        if (old) SetScreenOffset(old, lerp(0, -W, v), 0);
        break;
    case LV_SCR_LOAD_ANIM_MOVE_RIGHT:
        SetScreenOffset(scr, lerp(-W, 0, v), 0);
        if (old) SetScreenOffset(old, lerp(0, W, v), 0);
        break;
    case LV_SCR_LOAD_ANIM_MOVE_TOP:
        SetScreenOffset(scr, 0, lerp(H, 0, v));
        if (old) SetScreenOffset(old, 0, lerp(0, -H, v));
        break;
    case LV_SCR_LOAD_ANIM_MOVE_BOTTOM:
        SetScreenOffset(scr, 0, lerp(-H, 0, v));
        if (old) SetScreenOffset(old, 0, lerp(0, H, v));
        break;
    case LV_SCR_LOAD_ANIM_FADE_IN:
        // Scales v to an opacity: 512 gives 127, 1024 gives 255.
        lv_obj_set_local_style_prop(scr, LV_STYLE_OPA, lv_style_detail::N(v * 255 / 1024), 0);
        break;
    case LV_SCR_LOAD_ANIM_FADE_OUT:
        if (old) lv_obj_set_local_style_prop(old, LV_STYLE_OPA, lv_style_detail::N(255 - v * 255 / 1024), 0);
        break;
    default:
        // The out types slide the old screen away while the new one stays in place. k selects the
        // direction: 0 left, 1 right, 2 up, 3 down.
        if (old && la->type >= LV_SCR_LOAD_ANIM_OUT_LEFT) {
            const int32_t dx[] = {-W, W, 0, 0}, dy[] = {0, 0, -H, H};
            const int k = la->type - LV_SCR_LOAD_ANIM_OUT_LEFT;
            SetScreenOffset(old, lerp(0, dx[k], v), lerp(0, dy[k], v));
        }
        break;
    }
    lv_obj_invalidate(d->act_scr);
    lv_obj_invalidate(scr);
}

// Runs when the animation ends. The fields are copied out because the record is freed before
// Finish, and Finish is skipped when the load has already been completed or replaced.
void AnimReady(lv_anim_t* a)
{
    auto* la = static_cast<LoadAnim*>(a->var);
    lv_display_t* d = la->d;
    const bool auto_del = la->auto_del;
    lv_obj_t* scr = la->scr;
    delete la;
    if (d->scr_to_load && d->scr_to_load == scr)
        Finish(d, auto_del);
}
}  // namespace

void LvDisplay_InvalidateArea(lv_display_t* d, const lv_area_t* area)
{
    if (d->rendering)
        return;
    lv_area_t full{0, 0, d->hor_res - 1, d->ver_res - 1};
    lv_area_t a;
    if (!lv_area_intersect(&a, area, &full))
        return;
    // Handlers receive the clipped area by pointer, so a change they make to it, such as widening
    // it to suit the panel, is what gets stored.
    SendDisp(d, LV_EVENT_INVALIDATE_AREA, &a);
    // An area inside one already waiting adds nothing.
    for (const lv_area_t& e : d->inv_areas)
        if (a.x1 >= e.x1 && a.y1 >= e.y1 && a.x2 <= e.x2 && a.y2 <= e.y2)
            return;
    // Caps the list at 32 entries by falling back to one area for the whole display.
    if (d->inv_areas.size() >= 32) {
        d->inv_areas.clear();
        a = full;
    }
    d->inv_areas.push_back(a);
}

// Removes every reference a display holds to a deleted object. Clearing scr_to_load also makes a
// running load animation do nothing more.
void LvDisplay_ObjDeleted(lv_obj_t* obj)
{
    for (lv_display_t* d : LvG().displays) {
        if (d->act_scr == obj)
            d->act_scr = nullptr;
        if (d->prev_scr == obj)
            d->prev_scr = nullptr;
        if (d->scr_to_load == obj)
            d->scr_to_load = nullptr;
        auto& s = d->screens;
        s.erase(std::remove(s.begin(), s.end(), obj), s.end());
    }
}

lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res)
{
    auto* d = new lv_display_t{};
    d->hor_res = hor_res;
    d->ver_res = ver_res;
    d->color_format = LV_COLOR_FORMAT_RGB565;
    d->render_mode = LV_DISPLAY_RENDER_MODE_PARTIAL;
    d->last_activity = lv_tick_get();
    LvG().displays.push_back(d);
    lv_display_t* prev_default = LvG().disp_default;
    // The new display is the default while its first screen is made, because lv_obj_create without
    // a parent uses the default display. An earlier default is put back afterwards, so the first
    // display created stays the default.
    LvG().disp_default = d;
    d->bottom_layer = CreateLayer(d);
    d->top_layer = CreateLayer(d);
    d->sys_layer = CreateLayer(d);
    d->act_scr = lv_obj_create(nullptr);
    if (prev_default)
        LvG().disp_default = prev_default;
    d->refr_timer = lv_timer_create(RefrTimerCb, LV_DEF_REFR_PERIOD, d);
    lv_obj_invalidate(d->act_scr);
    return d;
}

void lv_display_delete(lv_display_t* d)
{
    auto& v = LvG().displays;
    // Works on a copy because LvDisplay_ObjDeleted erases deleted screens from the original list.
    std::vector<lv_obj_t*> scr = d->screens;
    for (lv_obj_t* s : scr)
        lv_obj_delete(s);
    lv_obj_delete(d->top_layer);
    lv_obj_delete(d->sys_layer);
    lv_obj_delete(d->bottom_layer);
    lv_timer_delete(d->refr_timer);
    // Input devices outlive the display and are just detached from it.
    for (lv_indev_t* i : LvG().indevs)
        if (i->disp == d)
            i->disp = nullptr;
    v.erase(std::remove(v.begin(), v.end(), d), v.end());
    if (LvG().disp_default == d)
        LvG().disp_default = v.empty() ? nullptr : v.front();
    LvEvent_FreeList(d->events);
    delete d;
}

void lv_display_set_default(lv_display_t* disp) { LvG().disp_default = disp; }
lv_display_t* lv_display_get_default(void) { return LvG().disp_default; }

// Null returns the first display and the last one returns null, so a loop can start and end with
// null.
lv_display_t* lv_display_get_next(lv_display_t* disp)
{
    auto& v = LvG().displays;
    if (!disp)
        return v.empty() ? nullptr : v.front();
    auto it = std::find(v.begin(), v.end(), disp);
    return it == v.end() || it + 1 == v.end() ? nullptr : *(it + 1);
}

void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t cf) { disp->color_format = cf; }
lv_color_format_t lv_display_get_color_format(lv_display_t* disp) { return disp->color_format; }

// buf_size is the size in bytes of each buffer, and a null buf2 selects single buffering. The
// memory stays the caller's; deleting the display does not free it.
void lv_display_set_buffers(lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size,
                            lv_display_render_mode_t render_mode)
{
    disp->buf[0] = static_cast<uint8_t*>(buf1);
    disp->buf[1] = static_cast<uint8_t*>(buf2);
    disp->buf_size = buf_size;
    disp->buf_act = 0;
    disp->render_mode = render_mode;
}

void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb) { disp->flush_cb = flush_cb; }
void lv_display_set_flush_wait_cb(lv_display_t* disp, lv_display_flush_wait_cb_t wait_cb) { disp->flush_wait_cb = wait_cb; }
// The driver calls this once it has finished with the buffer; from then on the renderer may draw
// into it again.
void lv_display_flush_ready(lv_display_t* disp) { disp->flushing.store(0, std::memory_order_release); }
bool lv_display_flush_is_last(lv_display_t* disp) { return disp->flushing_last; }
int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp) { return disp ? disp->hor_res : 0; }
int32_t lv_display_get_vertical_resolution(const lv_display_t* disp) { return disp ? disp->ver_res : 0; }

// Resizes every screen and layer before sending the event, so handlers see the new sizes. The draw
// buffers stay as they are, and Refresh works out its chunk height from the new width.
void lv_display_set_resolution(lv_display_t* disp, int32_t hor_res, int32_t ver_res)
{
    disp->hor_res = hor_res;
    disp->ver_res = ver_res;
    for (lv_obj_t* s : disp->screens)
        lv_obj_set_size(s, hor_res, ver_res);
    for (lv_obj_t* l : {disp->top_layer, disp->sys_layer, disp->bottom_layer})
        lv_obj_set_size(l, hor_res, ver_res);
    SendDisp(disp, LV_EVENT_RESOLUTION_CHANGED, nullptr);
}

void lv_display_set_user_data(lv_display_t* disp, void* user_data) { disp->user_data = user_data; }
void* lv_display_get_user_data(lv_display_t* disp) { return disp->user_data; }

void lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t cb, lv_event_code_t filter, void* user_data)
{
    LvEvent_AddTo(disp->events, cb, filter, user_data);
}

bool lv_display_remove_event_cb_with_user_data(lv_display_t* disp, lv_event_cb_t cb, void* user_data)
{
    for (lv_event_dsc_t* d : disp->events) {
        if (d->cb == cb && d->user_data == user_data) {
            // The entry stays in the list without a callback, so removal from inside a running
            // handler does not shift the others. Just the first match is cleared.
            d->cb = nullptr;
            return true;
        }
    }
    return false;
}

lv_result_t lv_display_send_event(lv_display_t* disp, lv_event_code_t code, void* param)
{
    SendDisp(disp, code, param);
    return LV_RESULT_OK;
}

// Milliseconds since the last activity, correct across a tick wrap. Null asks for the shortest
// time of all displays and gives UINT32_MAX when there are none.
uint32_t lv_display_get_inactive_time(const lv_display_t* disp)
{
    const uint32_t now = lv_tick_get();
    if (disp)
        return now - disp->last_activity;
    uint32_t least = UINT32_MAX;
    for (lv_display_t* d : LvG().displays)
        least = std::min(least, now - d->last_activity);
    return least;
}

void lv_display_trigger_activity(lv_display_t* disp)
{
    if (!disp)
        disp = LvG().disp_default;
    if (disp)
        disp->last_activity = lv_tick_get();
}

lv_timer_t* lv_display_get_refr_timer(lv_display_t* disp) { return disp->refr_timer; }
lv_obj_t* lv_display_get_screen_active(lv_display_t* disp) { return disp ? disp->act_scr : nullptr; }
lv_obj_t* lv_display_get_screen_prev(lv_display_t* disp) { return disp ? disp->prev_scr : nullptr; }
lv_obj_t* lv_display_get_layer_top(lv_display_t* disp) { return disp ? disp->top_layer : nullptr; }
lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp) { return disp ? disp->sys_layer : nullptr; }
lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp) { return disp ? disp->bottom_layer : nullptr; }
lv_obj_t* lv_screen_active(void) { return lv_display_get_screen_active(LvG().disp_default); }
lv_obj_t* lv_layer_top(void) { return lv_display_get_layer_top(LvG().disp_default); }
lv_obj_t* lv_layer_sys(void) { return lv_display_get_layer_sys(LvG().disp_default); }

void lv_screen_load(lv_obj_t* scr) { lv_screen_load_anim(scr, LV_SCR_LOAD_ANIM_NONE, 0, 0, false); }

void lv_screen_load_anim(lv_obj_t* scr, lv_screen_load_anim_t anim_type, uint32_t time, uint32_t delay, bool auto_del)
{
    // A screen is an object without a parent that belongs to a display; anything else is ignored.
    if (!scr || scr->parent || !scr->disp)
        return;
    lv_display_t* d = scr->disp;
    if (d->scr_to_load == scr || (d->act_scr == scr && !d->scr_to_load))
        return;
    if (d->scr_to_load)
        Finish(d, false);  // a load still animating ends now
    // Read after the pending load has finished, since Finish changes act_scr.
    lv_obj_t* old = d->act_scr;
    if (old) {
        lv_obj_send_event(old, LV_EVENT_SCREEN_UNLOAD_START, nullptr);
        SendDisp(d, LV_EVENT_SCREEN_UNLOAD_START, old);
    }
    lv_obj_send_event(scr, LV_EVENT_SCREEN_LOAD_START, nullptr);
    SendDisp(d, LV_EVENT_SCREEN_LOAD_START, scr);
    // Must be set before the animation starts: lv_anim_start applies the start value at once, and
    // AnimExec ignores a screen that is not the one loading. This places the new screen at its
    // start position even during the delay.
    d->scr_to_load = scr;
    LvLayout_Mark(scr);
    if (anim_type == LV_SCR_LOAD_ANIM_NONE && time == 0 && delay == 0) {
        Finish(d, auto_del);
        return;
    }
    // Without an effect there is nothing to spread over time, so the switch happens in one step
    // when the delay ends.
    if (anim_type == LV_SCR_LOAD_ANIM_NONE)
        time = 0;
    auto* la = new LoadAnim{d, scr, anim_type, auto_del};
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, la);
    lv_anim_set_exec_cb(&a, AnimExec);
    lv_anim_set_values(&a, 0, 1024);
    lv_anim_set_duration(&a, time);
    lv_anim_set_delay(&a, delay);
    lv_anim_set_ready_cb(&a, AnimReady);
    lv_anim_start(&a);
}

void lv_refr_now(lv_display_t* disp)
{
    LvLayout_UpdateAll();
    if (disp) {
        Refresh(disp);
        return;
    }
    for (lv_display_t* d : LvG().displays)
        Refresh(d);
}

// Draws into the caller's memory without using the display's buffers or flush callback. The stride
// counts pixels, and out must hold stride_px pixels for each row of the area.
void lv_display_render_area(lv_display_t* disp, const lv_area_t* area, lv_color32_t* out, uint32_t stride_px)
{
    LvLayout_UpdateAll();
    lv_layer_t layer{};
    layer.buf = reinterpret_cast<uint8_t*>(out);
    layer.color_format = LV_COLOR_FORMAT_XRGB8888;
    layer.stride = stride_px * 4;
    layer.buf_area = *area;
    layer.clip_area = *area;
    layer.opa = LV_OPA_COVER;
    RenderLayers(disp, &layer);
}

// Draws an object and then its children, depth first, by sending draw events with the layer as
// parameter. Clip and opacity are saved on entry and put back before returning, so siblings start
// from the parent's values.
void LvRefr_DrawObj(lv_layer_t* layer, lv_obj_t* obj)
{
    if (!obj || (obj->flags & LV_OBJ_FLAG_HIDDEN))
        return;
    // How far the object paints beyond its own box. A shadow 20 wide with spread 2 and offset 5
    // needs 10 + 1 + 2 + 5 = 18 pixels.
    int32_t ext = obj->ext_draw_size;
    ext = std::max(ext, lv_obj_get_style_outline_width(obj, 0) + lv_obj_get_style_outline_pad(obj, 0));
    const int32_t sw = lv_obj_get_style_shadow_width(obj, 0);
    if (sw > 0)
        ext = std::max(ext, sw / 2 + 1 + lv_obj_get_style_shadow_spread(obj, 0) +
                                std::max(std::abs(lv_obj_get_style_shadow_offset_x(obj, 0)),
                                         std::abs(lv_obj_get_style_shadow_offset_y(obj, 0))));
    lv_area_t ext_area{obj->coords.x1 - ext, obj->coords.y1 - ext, obj->coords.x2 + ext, obj->coords.y2 + ext};
    const lv_area_t saved_clip = layer->clip_area;
    const lv_opa_t saved_opa = layer->opa;
    lv_area_t clip;
    if (!lv_area_intersect(&clip, &saved_clip, &ext_area))
        return;
    // Opacity multiplies down the tree: 128 inside 128 gives 64. At 0 the object is skipped with
    // all its children.
    layer->opa = static_cast<lv_opa_t>(uint32_t(saved_opa) * lv_obj_get_style_opa(obj, 0) / 255);
    if (layer->opa == 0) {
        layer->opa = saved_opa;
        return;
    }
    layer->clip_area = clip;
    lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN_BEGIN, layer);
    lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN, layer);
    lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN_END, layer);
    lv_area_t child_clip;
    const bool overflow = (obj->flags & LV_OBJ_FLAG_OVERFLOW_VISIBLE) != 0;
    // Children are cut to the box itself, without the margin for shadow and outline. With overflow
    // visible they get the clip the parent was given.
    if (overflow ? true : lv_area_intersect(&child_clip, &saved_clip, &obj->coords)) {
        if (overflow)
            child_clip = saved_clip;
        // A copy, so a draw handler that changes the child list does not upset the loop.
        std::vector<lv_obj_t*> kids = obj->children;
        for (lv_obj_t* c : kids) {
            layer->clip_area = child_clip;
            LvRefr_DrawObj(layer, c);
        }
    }
    // The children changed the clip, and the post events need the object's own one with its
    // margin.
    layer->clip_area = clip;
    lv_obj_send_event(obj, LV_EVENT_DRAW_POST_BEGIN, layer);
    lv_obj_send_event(obj, LV_EVENT_DRAW_POST, layer);
    lv_obj_send_event(obj, LV_EVENT_DRAW_POST_END, layer);
    layer->clip_area = saved_clip;
    layer->opa = saved_opa;
}
