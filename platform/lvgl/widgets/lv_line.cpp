/*
 * Draws a polyline through points the caller keeps. lv_line_set_points stores them and asks for a
 * new layout and extra draw room. LineEvent answers the size, draw-room and draw events from these
 * points, with Turned giving the rotated positions for the last two.
 */
#include "platform/lvgl/widgets/lv_widget_base.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
struct Line {
    // Borrowed, not copied: the array must stay valid while the object uses it.
    const lv_point_t* points;
    uint32_t count;
};

Line* Data(const lv_obj_t* o) { return LvWidget_Data<Line>(o); }

// A point turned by the transform rotation (tenths of a degree, clockwise)
// about the object's top-left corner.
lv_point_t Turned(const lv_obj_t* o, lv_point_t p)
{
    const int32_t r = lv_obj_get_style_transform_rotation(o, 0);
    if (r == 0)
        return p;
    // A value of 900 is 90 degrees: with y pointing down, (10, 0) becomes (0, 10).
    const double a = r * 3.14159265358979323846 / 1800.0;
    const double c = std::cos(a), s = std::sin(a);
    return {static_cast<int32_t>(std::lround(p.x * c - p.y * s)), static_cast<int32_t>(std::lround(p.x * s + p.y * c))};
}

void LineEvent(const lv_obj_class_t* cls, lv_event_t* e)
{
    if (lv_obj_event_base(cls, e) != LV_RESULT_OK)
        return;
    auto* o = static_cast<lv_obj_t*>(e->current_target);
    Line* l = Data(o);
    if (e->code == LV_EVENT_GET_SELF_SIZE) {
        auto* s = static_cast<LvSelfSize*>(e->param);
        const int32_t w = lv_obj_get_style_line_width(o, 0);
        // Points reaching (50, 20) with a line width of 4 ask for at least 54 by 24.
        for (uint32_t i = 0; i < l->count; ++i) {
            s->w = std::max(s->w, l->points[i].x + w);
            s->h = std::max(s->h, l->points[i].y + w);
        }
    } else if (e->code == LV_EVENT_REFR_EXT_DRAW_SIZE) {
        // room for the ends a rotation moves outside the object
        int32_t moved = 0;
        const lv_point_t pad = {lv_obj_get_style_pad_left(o, 0), lv_obj_get_style_pad_top(o, 0)};
        for (uint32_t i = 0; i < l->count; ++i) {
            const lv_point_t p = {l->points[i].x + pad.x, l->points[i].y + pad.y};
            const lv_point_t q = Turned(o, p);
            // Keeps the largest shift on either axis: without padding, (10, 0) turned by 90
            // degrees gives 10, and width 4 makes 2 + 1 + 10 = 13 in all.
            moved = std::max({moved, std::abs(q.x - p.x), std::abs(q.y - p.y)});
        }
        lv_event_set_ext_draw_size(e, lv_obj_get_style_line_width(o, 0) / 2 + 1 + moved);
    } else if (lv_layer_t* layer = LvWidget_DrawLayer(e)) {
        lv_draw_line_dsc_t d;
        lv_obj_init_draw_line_dsc(o, 0, &d);
        const lv_area_t ca = LvWidget_ContentArea(o);
        const lv_point_t at = {o->coords.x1, o->coords.y1};
        // Turned works from the object's corner, so the point is made relative to it first and
        // moved back afterwards.
        auto Place = [&](lv_point_t p) {
            const lv_point_t q = Turned(o, {ca.x1 - at.x + p.x, ca.y1 - at.y + p.y});
            return lv_point_t{at.x + q.x, at.y + q.y};
        };
        // Starts at 1 to pair each point with the one before; fewer than two points draw nothing.
        for (uint32_t i = 1; i < l->count; ++i) {
            const lv_point_t p1 = Place(l->points[i - 1]), p2 = Place(l->points[i]);
            d.p1 = {p1.x, p1.y};
            d.p2 = {p2.x, p2.y};
            lv_draw_line(layer, &d);
        }
    }
}

void LineConstructor(const lv_obj_class_t*, lv_obj_t* o)
{
    o->widget = new Line{nullptr, 0};
    lv_obj_remove_flag(o, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
}

void LineDestructor(const lv_obj_class_t*, lv_obj_t* o)
{
    delete Data(o);
    o->widget = nullptr;
}
}  // namespace

const lv_obj_class_t lv_line_class = {
    &lv_obj_class, LineConstructor, LineDestructor, LineEvent, "line", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0, 0, 1,
};

lv_obj_t* lv_line_create(lv_obj_t* parent) { return LvWidget_Create(&lv_line_class, parent); }

void lv_line_set_points(lv_obj_t* obj, const lv_point_t* points, uint32_t count)
{
    // Invalidated before and after the change: first for the old line, then for the new one with
    // its refreshed draw room.
    lv_obj_invalidate(obj);
    Data(obj)->points = points;
    Data(obj)->count = count;
    LvLayout_Mark(obj);
    lv_obj_refresh_ext_draw_size(obj);
    lv_obj_invalidate(obj);
}
