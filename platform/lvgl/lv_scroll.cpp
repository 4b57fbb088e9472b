/*
 * Moves an object's content by changing its scroll_x and scroll_y, at once or through animations.
 * Requests for a position or for a visible child become a delta, which lv_obj_scroll_by_bounded
 * limits and lv_obj_scroll_by carries out. Both the direct and the animated way end in
 * LvScroll_ApplyRaw, which stores the offset, marks the layout, asks for a redraw and sends the
 * scroll event. Deltas and offsets have opposite signs: a positive delta lowers the offset. Limits
 * are measured from child coordinates, so the layout must be current before LvScroll_Bounds runs.
 */
#include <algorithm>
#include <cstdlib>

#include "platform/lvgl/lv_private.h"

namespace {
// The animation supplies an absolute offset, but LvScroll_ApplyRaw takes a delta. At scroll_x 30
// with v 50 the delta is -20, and 30 - (-20) gives 50.
void ExecScrollX(void* var, int32_t v)
{
    auto* o = static_cast<lv_obj_t*>(var);
    LvScroll_ApplyRaw(o, o->scroll_x - v, 0);
}

void ExecScrollY(void* var, int32_t v)
{
    auto* o = static_cast<lv_obj_t*>(var);
    LvScroll_ApplyRaw(o, 0, o->scroll_y - v);
}

// Runs when the animation of one axis completes. A scroll along one axis passes the test below
// because the other axis has no animation.
void AnimEnd(lv_anim_t* a)
{
    auto* o = static_cast<lv_obj_t*>(a->var);
    if (!lv_anim_get(o, ExecScrollX) || !lv_anim_get(o, ExecScrollY)) {
        // Cleared before the event, so a handler that starts a new animated scroll gets its own
        // SCROLL_BEGIN.
        o->scrolling = false;
        lv_obj_send_event(o, LV_EVENT_SCROLL_END, nullptr);
    }
}

void Animate(lv_obj_t* obj, lv_anim_exec_xcb_t cb, int32_t from, int32_t to)
{
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_exec_cb(&a, cb);
    lv_anim_set_values(&a, from, to);
    // Two milliseconds per pixel, held between 200 and 400: 50 pixels take 200, 150 take 300 and
    // 500 take 400. The distance is made positive first, since a negative one would turn into a
    // huge unsigned number.
    lv_anim_set_duration(&a, std::clamp<uint32_t>(static_cast<uint32_t>(std::abs(to - from)) * 2, 200, 400));
    lv_anim_set_path_cb(&a, lv_anim_path_ease_out);
    lv_anim_set_ready_cb(&a, AnimEnd);
    lv_anim_set_early_apply(&a, false);
    // A scroll that is retargeted or gains its second axis while running sends no second
    // SCROLL_BEGIN.
    if (!obj->scrolling) {
        obj->scrolling = true;
        lv_obj_send_event(obj, LV_EVENT_SCROLL_BEGIN, nullptr);
    }
    lv_anim_start(&a);
}
}  // namespace

// Reports how much content lies hidden beyond each edge. Left and top are simply the offsets and
// can be negative; right and bottom are how far the furthest child passes the content area, never
// below 0. If the content area ends at x 189 and a child with no margin ends at 249, right is 60.
void LvScroll_Bounds(lv_obj_t* obj, int32_t* left, int32_t* right, int32_t* top, int32_t* bottom)
{
    const int32_t ix2 = obj->coords.x2 - lv_obj_get_style_space_right(obj, 0);
    const int32_t iy2 = obj->coords.y2 - lv_obj_get_style_space_bottom(obj, 0);
    // Start value that also means no child was counted, in which case right and bottom become 0.
    int32_t mx = LV_COORD_MIN, my = LV_COORD_MIN;
    for (lv_obj_t* c : obj->children) {
        // Hidden children take no room and floating ones do not scroll along, so neither extends
        // the range.
        if (c->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING))
            continue;
        mx = std::max(mx, c->coords.x2 + lv_obj_get_style_margin_right(c, 0));
        my = std::max(my, c->coords.y2 + lv_obj_get_style_margin_bottom(c, 0));
    }
    *left = obj->scroll_x;
    *top = obj->scroll_y;
    *right = mx == LV_COORD_MIN ? 0 : std::max<int32_t>(0, mx - ix2);
    *bottom = my == LV_COORD_MIN ? 0 : std::max<int32_t>(0, my - iy2);
}

void LvScroll_ApplyRaw(lv_obj_t* obj, int32_t dx, int32_t dy)
{
    // A zero move sends no event and causes no redraw.
    if (dx == 0 && dy == 0)
        return;
    obj->scroll_x -= dx;
    obj->scroll_y -= dy;
    // Child coordinates are not shifted here; the next layout pass places the children by the new
    // offset.
    LvLayout_Mark(obj);
    lv_obj_invalidate(obj);
    lv_obj_send_event(obj, LV_EVENT_SCROLL, nullptr);
}

void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode)
{
    obj->scrollbar_mode = static_cast<uint8_t>(mode);
    lv_obj_invalidate(obj);
}

lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj)
{
    return static_cast<lv_scrollbar_mode_t>(obj->scrollbar_mode);
}

void lv_obj_set_scroll_dir(lv_obj_t* obj, lv_dir_t dir) { obj->scroll_dir = dir; }
lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t* obj) { return obj->scroll_dir; }
void lv_obj_set_scroll_snap_x(lv_obj_t* obj, lv_scroll_snap_t align) { obj->snap_x = static_cast<uint8_t>(align); }
void lv_obj_set_scroll_snap_y(lv_obj_t* obj, lv_scroll_snap_t align) { obj->snap_y = static_cast<uint8_t>(align); }
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj) { return obj->scroll_x; }
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj) { return obj->scroll_y; }

// Brings the layout up to date before measuring, as LvScroll_Bounds reads stored coordinates. The
// four getters differ only in which result they return.
#define LV_SCROLL_GETTER_(name, var)                         \
    int32_t lv_obj_get_scroll_##name(lv_obj_t* obj)          \
    {                                                        \
        LvLayout_UpdateAll();                                \
        int32_t l, r, t, b;                                  \
        LvScroll_Bounds(obj, &l, &r, &t, &b);                \
        return var;                                          \
    }
LV_SCROLL_GETTER_(top, t)
LV_SCROLL_GETTER_(bottom, b)
LV_SCROLL_GETTER_(left, l)
LV_SCROLL_GETTER_(right, r)
#undef LV_SCROLL_GETTER_

void lv_obj_get_scroll_end(lv_obj_t* obj, lv_point_t* end)
{
    lv_anim_t* ax = lv_anim_get(obj, ExecScrollX);
    lv_anim_t* ay = lv_anim_get(obj, ExecScrollY);
    end->x = ax ? ax->end_value : obj->scroll_x;
    end->y = ay ? ay->end_value : obj->scroll_y;
}

void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim)
{
    if (dx == 0 && dy == 0)
        return;
    // Starts at the present offset but counts the delta from the end of a running animation, so
    // repeated calls add up. At scroll_y 10 on the way to 100, a dy of -50 animates from 10 to
    // 150.
    if (anim == LV_ANIM_ON) {
        lv_point_t end;
        lv_obj_get_scroll_end(obj, &end);
        if (dx)
            Animate(obj, ExecScrollX, obj->scroll_x, end.x - dx);
        if (dy)
            Animate(obj, ExecScrollY, obj->scroll_y, end.y - dy);
        return;
    }
    // Running animations have to go first, or their next step would overwrite the offset set here.
    lv_anim_delete(obj, ExecScrollX);
    lv_anim_delete(obj, ExecScrollY);
    LvScroll_ApplyRaw(obj, dx, dy);
}

void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim)
{
    LvLayout_UpdateAll();
    int32_t l, r, t, b;
    LvScroll_Bounds(obj, &l, &r, &t, &b);
    // Offset plus what remains beyond the far edge is the largest offset. At scroll_x 40 with 60
    // left the limit is 100, so a dx of -80 asks for 120, is cut to 100 and goes on as -60. The
    // outer max keeps the upper limit from falling below 0, which std::clamp requires.
    const int32_t max_x = std::max<int32_t>(0, obj->scroll_x + r), max_y = std::max<int32_t>(0, obj->scroll_y + b);
    const int32_t nx = std::clamp<int32_t>(obj->scroll_x - dx, 0, max_x);
    // Clamped even when dy is 0, so a purely horizontal request also brings a negative scroll_y
    // back to 0.
    const int32_t ny = std::clamp<int32_t>(obj->scroll_y - dy, 0, max_y);
    lv_obj_scroll_by(obj, obj->scroll_x - nx, obj->scroll_y - ny, anim);
}

void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim)
{
    lv_obj_scroll_by_bounded(obj, obj->scroll_x - x, obj->scroll_y - y, anim);
}

void lv_obj_scroll_to_x(lv_obj_t* obj, int32_t x, lv_anim_enable_t anim)
{
    lv_obj_scroll_by_bounded(obj, obj->scroll_x - x, 0, anim);
}

void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim)
{
    lv_obj_scroll_by_bounded(obj, 0, obj->scroll_y - y, anim);
}

// Scrolls the direct parent by the least that shows the object; a screen has no parent and is left
// alone.
void lv_obj_scroll_to_view(lv_obj_t* obj, lv_anim_enable_t anim)
{
    lv_obj_t* p = obj->parent;
    if (!p)
        return;
    LvLayout_UpdateAll();
    lv_area_t in;
    lv_obj_get_content_coords(p, &in);
    int32_t dx = 0, dy = 0;
    if (obj->coords.y1 < in.y1)
        dy = in.y1 - obj->coords.y1;
    else if (obj->coords.y2 > in.y2)
        dy = std::max(in.y2 - obj->coords.y2, in.y1 - obj->coords.y1);
    if (obj->coords.x1 < in.x1)
        dx = in.x1 - obj->coords.x1;
    else if (obj->coords.x2 > in.x2)
        dx = std::max(in.x2 - obj->coords.x2, in.x1 - obj->coords.x1);
    // The parent's allowed directions win: an axis it may not scroll is dropped even if the object
    // stays out of view.
    if (!(p->scroll_dir & LV_DIR_HOR))
        dx = 0;
    if (!(p->scroll_dir & LV_DIR_VER))
        dy = 0;
    lv_obj_scroll_by_bounded(p, dx, dy, anim);
}

void lv_obj_scroll_to_view_recursive(lv_obj_t* obj, lv_anim_enable_t anim)
{
    // Works from the inside out: the object in its parent, then that parent in its own, ending at
    // the screen.
    for (lv_obj_t* o = obj; o && o->parent; o = o->parent)
        lv_obj_scroll_to_view(o, anim);
}

// An unanimated lv_obj_scroll_by does not set this flag.
bool lv_obj_is_scrolling(const lv_obj_t* obj) { return obj->scrolling; }

void lv_obj_update_snap(lv_obj_t*, lv_anim_enable_t) {}

void lv_obj_get_scrollbar_area(lv_obj_t* obj, lv_area_t* hor, lv_area_t* ver)
{
    // An end before the start makes an empty area, which is what the caller gets for a bar that is
    // not shown.
    lv_area_set(hor, 0, 0, -1, -1);
    lv_area_set(ver, 0, 0, -1, -1);
    const lv_scrollbar_mode_t mode = lv_obj_get_scrollbar_mode(obj);
    if (mode == LV_SCROLLBAR_MODE_OFF || !(obj->flags & LV_OBJ_FLAG_SCROLLABLE))
        return;
    if (mode == LV_SCROLLBAR_MODE_ACTIVE && !obj->scrolling)
        return;
    int32_t l, r, t, b;
    LvScroll_Bounds(obj, &l, &r, &t, &b);
    const int32_t w = std::max<int32_t>(1, lv_obj_get_style_width(obj, LV_PART_SCROLLBAR));
    const int32_t side = lv_obj_get_style_pad_right(obj, LV_PART_SCROLLBAR);
    const int32_t ends = lv_obj_get_style_pad_top(obj, LV_PART_SCROLLBAR);
    // Mode ON shows the bar even if everything fits; otherwise there must be hidden content on
    // this axis.
    const bool show_ver = (obj->scroll_dir & LV_DIR_VER) && (mode == LV_SCROLLBAR_MODE_ON || t > 0 || b > 0);
    const bool show_hor = (obj->scroll_dir & LV_DIR_HOR) && (mode == LV_SCROLLBAR_MODE_ON || l > 0 || r > 0);
    // Offset and length of the thumb on a track for the content before and after the view.
    auto thumb = [ends](int32_t size, int32_t before, int32_t after, int32_t* pos, int32_t* len) {
        const int32_t track = size - 2 * ends;
        const int32_t range = std::max<int32_t>(0, before) + after;
        *len = std::max<int32_t>(10, track * track / (track + range > 0 ? track + range : 1));
        *pos = ends + (range > 0 ? (track - *len) * std::clamp<int32_t>(before, 0, range) / range : 0);
    };
    int32_t pos, len;
    if (show_ver) {
        thumb(lv_area_get_height(&obj->coords), t, b, &pos, &len);
        // Corners are inclusive, hence the + 1 and - 1: with x2 at 199, side 2 and w 4 the bar
        // covers columns 194 to 197.
        lv_area_set(ver, obj->coords.x2 - side - w + 1, obj->coords.y1 + pos, obj->coords.x2 - side,
                    obj->coords.y1 + pos + len - 1);
    }
    if (show_hor) {
        thumb(lv_area_get_width(&obj->coords), l, r, &pos, &len);
        // The horizontal bar uses the same right padding as its distance from the bottom edge.
        lv_area_set(hor, obj->coords.x1 + pos, obj->coords.y2 - side - w + 1, obj->coords.x1 + pos + len - 1,
                    obj->coords.y2 - side);
    }
}
