/*
 * Draws arcs and spinners and turns touches on an arc into values. Both classes share one data
 * record: the arc constructor creates it, and the spinner constructor adds a timer whose presence
 * marks the object as a spinner from then on. An arc's indicator follows its value, while a
 * spinner's follows the clock. Drawing and touch handling use the same geometry and span, so a
 * press lands where the knob is drawn. Angles are in degrees and grow clockwise from the right,
 * since y points down.
 */
#include <cmath>

#include "platform/lvgl/widgets/lv_widget_base.h"

namespace {
// value stays within min..max through lv_arc_set_value. period is a divisor when drawing and must
// not be 0.
struct Arc {
    int32_t min, max, value;
    int32_t bg_start, bg_end, rotation;
    lv_timer_t* spin;  // spinners only
    uint32_t period;
    uint32_t arc_len;
};

Arc* Data(const lv_obj_t* o) { return LvWidget_Data<Arc>(o); }

int32_t Span(const Arc* a)
{
    // Adding 360 before the second modulo handles a negative difference: 135 to 45 gives -90 and
    // then 270. Equal angles count as a full circle.
    int32_t s = ((a->bg_end - a->bg_start) % 360 + 360) % 360;
    return s == 0 ? 360 : s;
}

// Returns the centre of the content area and half its shorter side, so an arc in an oblong object
// stays round.
void Geometry(const lv_obj_t* o, lv_point_t* c, int32_t* r)
{
    const lv_area_t ca = LvWidget_ContentArea(o);
    c->x = (ca.x1 + ca.x2) / 2;
    c->y = (ca.y1 + ca.y2) / 2;
    *r = std::min(lv_area_get_width(&ca), lv_area_get_height(&ca)) / 2;
}

void DrawArc(lv_obj_t* o, lv_layer_t* layer)
{
    Arc* a = Data(o);
    lv_point_t c;
    int32_t r;
    Geometry(o, &c, &r);
    if (r <= 0)
        return;
    lv_draw_arc_dsc_t d;
    lv_obj_init_draw_arc_dsc(o, 0, &d);
    d.center = c;
    d.radius = static_cast<uint16_t>(r);
    int32_t ind_start, ind_end;
    if (a->spin) {
        // The head depends on the clock alone, so delayed redraws cost smoothness but not speed.
        // With period 1000, tick 2250 leaves 250 and the head is at 90 degrees.
        const uint32_t t = lv_tick_get() % a->period;
        const int32_t head = static_cast<int32_t>(t * 360 / a->period);
        d.start_angle = 0;
        d.end_angle = 360;
        ind_start = head;
        ind_end = head + static_cast<int32_t>(a->arc_len);
    } else {
        d.start_angle = a->bg_start + a->rotation;
        d.end_angle = a->bg_start + a->rotation + Span(a);
        // Prevents a division by zero when min equals max; the indicator is then empty.
        const int32_t range = std::max<int32_t>(1, a->max - a->min);
        ind_start = d.start_angle;
        // With the defaults, value 50 adds 270 * 50 / 100 = 135 degrees to the start at 135, so
        // the indicator ends at 270, straight up.
        ind_end = ind_start + Span(a) * (std::clamp(a->value, a->min, a->max) - a->min) / range;
    }
    if (d.width > 0)
        lv_draw_arc(layer, &d);
    lv_draw_arc_dsc_t di;
    lv_obj_init_draw_arc_dsc(o, LV_PART_INDICATOR, &di);
    di.center = c;
    di.radius = static_cast<uint16_t>(r);
    di.start_angle = ind_start;
    di.end_angle = ind_end;
    // At the minimum there is no indicator to draw, but the knob below still appears at the start
    // of the arc.
    if (ind_end != ind_start && di.width > 0)
        lv_draw_arc(layer, &di);
    if (!a->spin && lv_obj_get_style_bg_opa(o, LV_PART_KNOB) > 0) {
        const float rad = ind_end * 3.14159265f / 180.0f;
        // The radius reaches the outer edge, so the middle of the stroke lies half a width further
        // in. With r = 50 and width 8 it is 46, and at 270 degrees the knob sits 46 pixels above
        // the centre.
        const int32_t mid = r - d.width / 2;
        const int32_t kx = c.x + static_cast<int32_t>(std::lround(mid * std::cos(rad)));
        const int32_t ky = c.y + static_cast<int32_t>(std::lround(mid * std::sin(rad)));
        // Half the wider stroke plus the knob's padding: 8 / 2 + 2 = 6 with the theme's values.
        const int32_t kr = std::max<int32_t>(d.width, di.width) / 2 + lv_obj_get_style_pad_top(o, LV_PART_KNOB);
        lv_draw_rect_dsc_t k;
        lv_obj_init_draw_rect_dsc(o, LV_PART_KNOB, &k);
        lv_area_t ka{kx - kr, ky - kr, kx + kr, ky + kr};
        lv_draw_rect(layer, &k, &ka);
    }
}

void ArcEvent(const lv_obj_class_t* cls, lv_event_t* e)
{
    if (lv_obj_event_base(cls, e) != LV_RESULT_OK)
        return;
    auto* o = static_cast<lv_obj_t*>(e->current_target);
    Arc* a = Data(o);
    if (lv_layer_t* layer = LvWidget_DrawLayer(e)) {
        DrawArc(o, layer);
    } else if ((e->code == LV_EVENT_PRESSED || e->code == LV_EVENT_PRESSING) && !a->spin) {
        lv_indev_t* in = lv_event_get_indev(e);
        if (!in || lv_indev_get_type(in) != LV_INDEV_TYPE_POINTER)
            return;
        lv_point_t p, c;
        int32_t r;
        lv_indev_get_point(in, &p);
        Geometry(o, &c, &r);
        // The centre has no direction; atan2 would return 0 there and make the value jump.
        if (p.x == c.x && p.y == c.y)
            return;
        int32_t ang = static_cast<int32_t>(std::lround(std::atan2(p.y - c.y, p.x - c.x) * 180.0 / 3.14159265));
        // Angle from the start of the arc, brought into 0..359 because atan2 also returns negative
        // angles.
        int32_t rel = ((ang - a->bg_start - a->rotation) % 360 + 360) % 360;
        const int32_t span = Span(a);
        // With a span of 270, rel 300 is 30 past the end and 60 before the start, so it becomes
        // 270; rel 350 becomes 0.
        if (rel > span)
            rel = rel - span < (360 - rel) ? span : 0;  // outside the arc: the nearer end
        const int32_t v = a->min + static_cast<int32_t>(std::lround(double(rel) * (a->max - a->min) / span));
        if (v != a->value) {
            // The value is stored before the event goes out, so handlers read the new one.
            // lv_arc_set_value itself sends no event, so handlers may call it without looping.
            lv_arc_set_value(o, v);
            lv_obj_send_event(o, LV_EVENT_VALUE_CHANGED, nullptr);
        }
    }
}

void ArcConstructor(const lv_obj_class_t*, lv_obj_t* o)
{
    // Range 0..100 at value 0, on a 270-degree arc open at the bottom.
    o->widget = new Arc{0, 100, 0, 135, 45, 0, nullptr, 1000, 60};
    lv_obj_remove_flag(o, LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_SCROLL_CHAIN);
}

// Only requests a redraw; DrawArc works out the position.
void SpinTimer(lv_timer_t* t) { lv_obj_invalidate(static_cast<lv_obj_t*>(lv_timer_get_user_data(t))); }

void SpinnerConstructor(const lv_obj_class_t*, lv_obj_t* o)
{
    // Needs the record from ArcConstructor, so the base class constructor must have run first.
    Arc* a = Data(o);
    a->spin = lv_timer_create(SpinTimer, 30, o);
    lv_obj_remove_flag(o, LV_OBJ_FLAG_CLICKABLE);
}

void ArcDestructor(const lv_obj_class_t*, lv_obj_t* o)
{
    Arc* a = Data(o);
    // Spinners have no destructor of their own, so their timer ends here. It holds the object as
    // user data and must not outlive it.
    if (a->spin)
        lv_timer_delete(a->spin);
    delete a;
    o->widget = nullptr;
}

lv_style_t g_main, g_ind, g_knob;
void ArcTheme(lv_obj_t* o, const lv_theme_t* t)
{
    // The styles are shared by all arcs and spinners and rebuilt from the theme on each call, so
    // they take the current colours.
    lv_style_reset(&g_main);
    lv_style_set_arc_color(&g_main, lv_color_hex(t->dark ? 0x3A3D42 : 0xE0E0E0));
    lv_style_set_arc_width(&g_main, 8);
    lv_style_set_arc_rounded(&g_main, true);
    lv_style_reset(&g_ind);
    lv_style_set_arc_color(&g_ind, t->color_primary);
    lv_style_set_arc_width(&g_ind, 8);
    lv_style_set_arc_rounded(&g_ind, true);
    lv_style_reset(&g_knob);
    lv_style_set_bg_color(&g_knob, t->color_primary);
    lv_style_set_bg_opa(&g_knob, LV_OPA_COVER);
    lv_style_set_radius(&g_knob, LV_RADIUS_CIRCLE);
    lv_style_set_pad_top(&g_knob, 2);
    lv_obj_add_style(o, &g_main, 0);
    lv_obj_add_style(o, &g_ind, LV_PART_INDICATOR);
    // Reads the record, so the constructors must have finished before the theme is applied.
    if (!Data(o)->spin)
        lv_obj_add_style(o, &g_knob, LV_PART_KNOB);
}

void RegisterTheme()
{
    // Theme rules match the exact class, so both need an entry. The create functions register
    // first, so that the rule exists by the time the object is themed.
    LvTheme_Register(&lv_arc_class, ArcTheme);
    LvTheme_Register(&lv_spinner_class, ArcTheme);
}
}  // namespace

const lv_obj_class_t lv_arc_class = {
    &lv_obj_class, ArcConstructor, ArcDestructor, ArcEvent, "arc", 100, 100, 1, 1, 1,
};
const lv_obj_class_t lv_spinner_class = {
    &lv_arc_class, SpinnerConstructor, nullptr, nullptr, "spinner", 48, 48, 0, 0, 1,
};

lv_obj_t* lv_arc_create(lv_obj_t* parent)
{
    RegisterTheme();
    return LvWidget_Create(&lv_arc_class, parent);
}

void lv_arc_set_range(lv_obj_t* obj, int32_t min, int32_t max)
{
    Arc* a = Data(obj);
    LvWidget_SetRange(obj, &a->min, &a->max, &a->value, min, max);
}

void lv_arc_set_value(lv_obj_t* obj, int32_t value)
{
    Arc* a = Data(obj);
    a->value = std::clamp(value, a->min, a->max);
    lv_obj_invalidate(obj);
}

int32_t lv_arc_get_value(const lv_obj_t* obj) { return Data(obj)->value; }
int32_t lv_arc_get_min_value(const lv_obj_t* obj) { return Data(obj)->min; }
int32_t lv_arc_get_max_value(const lv_obj_t* obj) { return Data(obj)->max; }

void lv_arc_set_bg_angles(lv_obj_t* obj, int32_t start, int32_t end)
{
    Data(obj)->bg_start = start;
    Data(obj)->bg_end = end;
    lv_obj_invalidate(obj);
}

void lv_arc_set_rotation(lv_obj_t* obj, int32_t rotation)
{
    Data(obj)->rotation = rotation;
    lv_obj_invalidate(obj);
}

lv_obj_t* lv_spinner_create(lv_obj_t* parent)
{
    RegisterTheme();
    return LvWidget_Create(&lv_spinner_class, parent);
}

void lv_spinner_set_anim_params(lv_obj_t* obj, uint32_t period_ms, uint32_t arc_angle)
{
    // Zero falls back to 1000 because DrawArc divides by the period. No redraw is requested, as
    // the spin timer does that every 30 ms.
    Data(obj)->period = period_ms ? period_ms : 1000;
    Data(obj)->arc_len = arc_angle;
}
