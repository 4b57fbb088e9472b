/*
 * Draws bars and sliders and lets a pointer drag a slider. A slider is a bar with a knob and
 * input: its class derives from the bar's, shares the same data record and passes events to the
 * base handler first, so BarEvent does the drawing for both. Every value change goes through
 * lv_bar_set_value, which clamps it and requests a redraw. The longer side decides the direction;
 * vertical ones fill from the bottom up.
 */
#include <cmath>

#include "platform/lvgl/widgets/lv_widget_base.h"

namespace {
struct Bar {
    int32_t min, max, value;
    // True from a pointer press until release or loss of the press; stays false for plain bars,
    // which have no handler that sets it.
    bool dragged;
};

Bar* Data(const lv_obj_t* o) { return LvWidget_Data<Bar>(o); }

// A square object counts as horizontal.
bool Horizontal(const lv_obj_t* o) { return lv_area_get_width(&o->coords) >= lv_area_get_height(&o->coords); }

// Where the indicator ends for the value (clamped to the range).
lv_area_t IndicatorArea(const lv_obj_t* o)
{
    const Bar* b = Data(o);
    const lv_area_t ca = LvWidget_ContentArea(o);
    lv_area_t a = ca;
    // Avoids dividing by zero when min equals max; the indicator is then empty.
    const int32_t range = std::max<int32_t>(1, b->max - b->min);
    const int32_t v = std::clamp(b->value, b->min, b->max) - b->min;
    if (Horizontal(o)) {
        // The product is formed in 64 bits, as width times value can exceed 32. With x1 = 10,
        // width 200 and value 25 of 0..100, 50 pixels are filled and x2 is 59. At the minimum x2
        // is x1 - 1, an empty area.
        a.x2 = ca.x1 + static_cast<int32_t>(static_cast<int64_t>(lv_area_get_width(&ca)) * v / range) - 1;
    } else {
        // Grows upwards from the bottom edge: with y2 = 99, height 100 and a quarter of the range,
        // y1 is 75.
        a.y1 = ca.y2 - static_cast<int32_t>(static_cast<int64_t>(lv_area_get_height(&ca)) * v / range) + 1;
    }
    return a;
}

void BarEvent(const lv_obj_class_t* cls, lv_event_t* e)
{
    if (lv_obj_event_base(cls, e) != LV_RESULT_OK)
        return;
    auto* o = static_cast<lv_obj_t*>(e->current_target);
    if (lv_layer_t* layer = LvWidget_DrawLayer(e)) {
        const lv_area_t a = IndicatorArea(o);
        lv_draw_rect_dsc_t d;
        lv_obj_init_draw_rect_dsc(o, LV_PART_INDICATOR, &d);
        // An empty indicator is skipped, but a slider's knob is still drawn at that end.
        if (a.x2 >= a.x1 && a.y2 >= a.y1)
            lv_draw_rect(layer, &d, &a);
        if (lv_obj_check_type(o, &lv_slider_class)) {
            lv_draw_rect_dsc_t k;
            lv_obj_init_draw_rect_dsc(o, LV_PART_KNOB, &k);
            const int32_t pad = lv_obj_get_style_pad_top(o, LV_PART_KNOB);
            const bool hor = Horizontal(o);
            // The knob is as large as the slider is thick, plus its padding on both sides: 10 + 2
            // * 4 = 18 with the default size and theme.
            const int32_t size = (hor ? lv_area_get_height(&o->coords) : lv_area_get_width(&o->coords)) + 2 * pad;
            const int32_t cx = hor ? a.x2 : (o->coords.x1 + o->coords.x2) / 2;
            const int32_t cy = hor ? (o->coords.y1 + o->coords.y2) / 2 : a.y1;
            // The - 1 accounts for inclusive edges: centre 100 and size 18 give 91..108, exactly
            // 18 pixels.
            lv_area_t kn{cx - size / 2, cy - size / 2, cx - size / 2 + size - 1, cy - size / 2 + size - 1};
            lv_draw_rect(layer, &k, &kn);
        }
    } else if (e->code == LV_EVENT_REFR_EXT_DRAW_SIZE && lv_obj_check_type(o, &lv_slider_class)) {
        const int32_t h = std::min(lv_area_get_width(&o->coords), lv_area_get_height(&o->coords));
        // The knob is drawn partly outside the object, so that margin has to be reported or it
        // would be cut off. Thickness 10 and padding 4 give 5 + 4 + 2 = 11.
        lv_event_set_ext_draw_size(e, h / 2 + lv_obj_get_style_pad_top(o, LV_PART_KNOB) + 2);
    }
}

void SliderEvent(const lv_obj_class_t* cls, lv_event_t* e)
{
    if (lv_obj_event_base(cls, e) != LV_RESULT_OK)
        return;
    auto* o = static_cast<lv_obj_t*>(e->current_target);
    Bar* b = Data(o);
    if (e->code == LV_EVENT_PRESSED || e->code == LV_EVENT_PRESSING) {
        lv_indev_t* in = lv_event_get_indev(e);
        // Presses from keypads and other inputs carry no position to turn into a value.
        if (!in || lv_indev_get_type(in) != LV_INDEV_TYPE_POINTER)
            return;
        b->dragged = true;
        lv_point_t p;
        lv_indev_get_point(in, &p);
        const lv_area_t ca = LvWidget_ContentArea(o);
        const int32_t range = b->max - b->min;
        int32_t v;
        if (Horizontal(o)) {
            // Width minus one, so the last pixel gives exactly the maximum: with width 200, offset
            // 199 * 100 / 199 = 100. The lower limit of 1 guards the division.
            const int32_t w = std::max<int32_t>(1, lv_area_get_width(&ca) - 1);
            // Clamping the offset keeps the value at the end when the pointer leaves the slider.
            // Offset 50 of 199 gives 25.1, rounded to 25.
            v = b->min + static_cast<int32_t>(std::lround(double(std::clamp<int32_t>(p.x - ca.x1, 0, w)) * range / w));
        } else {
            const int32_t h = std::max<int32_t>(1, lv_area_get_height(&ca) - 1);
            // Measured from the bottom edge, to match the way IndicatorArea fills.
            v = b->min + static_cast<int32_t>(std::lround(double(std::clamp<int32_t>(ca.y2 - p.y, 0, h)) * range / h));
        }
        // PRESSING repeats while the pointer is held, so the event goes out only when the value
        // differs. It is stored first, so handlers read the new one.
        if (v != b->value) {
            lv_bar_set_value(o, v, LV_ANIM_OFF);
            lv_obj_send_event(o, LV_EVENT_VALUE_CHANGED, nullptr);
        }
    } else if (e->code == LV_EVENT_RELEASED || e->code == LV_EVENT_PRESS_LOST) {
        // A lost press ends the drag as well; otherwise lv_slider_is_dragged would stay true.
        b->dragged = false;
    }
}

void BarConstructor(const lv_obj_class_t*, lv_obj_t* o)
{
    o->widget = new Bar{0, 100, 0, false};
    lv_obj_remove_flag(o, LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_CLICKABLE);
}

void SliderConstructor(const lv_obj_class_t*, lv_obj_t* o)
{
    // Runs after BarConstructor, which removed CLICKABLE; a slider needs it back to receive
    // presses.
    lv_obj_add_flag(o, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    // Keeps a horizontal drag on the slider from being handed on to a scrolling parent.
    lv_obj_remove_flag(o, LV_OBJ_FLAG_SCROLL_CHAIN_HOR);
    // Widens the touch area by 8 pixels on each side, as the track is thin.
    lv_obj_set_ext_click_area(o, 8);
}

void BarDestructor(const lv_obj_class_t*, lv_obj_t* o)
{
    // Frees the record for sliders too, since their class has no destructor of its own.
    delete Data(o);
    o->widget = nullptr;
}

lv_style_t g_main, g_ind, g_knob;
void BarTheme(lv_obj_t* o, const lv_theme_t* t)
{
    lv_style_reset(&g_main);
    lv_style_set_bg_color(&g_main, t->color_primary);
    // The track uses the indicator's colour at 30% opacity, so both follow the primary colour.
    lv_style_set_bg_opa(&g_main, LV_OPA_30);
    lv_style_set_radius(&g_main, LV_RADIUS_CIRCLE);
    lv_style_reset(&g_ind);
    lv_style_set_bg_color(&g_ind, t->color_primary);
    lv_style_set_bg_opa(&g_ind, LV_OPA_COVER);
    lv_style_set_radius(&g_ind, LV_RADIUS_CIRCLE);
    lv_style_reset(&g_knob);
    lv_style_set_bg_color(&g_knob, t->color_primary);
    lv_style_set_bg_opa(&g_knob, LV_OPA_COVER);
    lv_style_set_radius(&g_knob, LV_RADIUS_CIRCLE);
    lv_style_set_pad_top(&g_knob, 4);
    lv_obj_add_style(o, &g_main, 0);
    lv_obj_add_style(o, &g_ind, LV_PART_INDICATOR);
    if (lv_obj_check_type(o, &lv_slider_class))
        lv_obj_add_style(o, &g_knob, LV_PART_KNOB);
}

void RegisterTheme()
{
    // One function themes both classes, but rules match the exact class, so each is registered.
    LvTheme_Register(&lv_bar_class, BarTheme);
    LvTheme_Register(&lv_slider_class, BarTheme);
}

void SetRange(lv_obj_t* o, int32_t min, int32_t max)
{
    Bar* b = Data(o);
    LvWidget_SetRange(o, &b->min, &b->max, &b->value, min, max);
}
}  // namespace

const lv_obj_class_t lv_bar_class = {
    &lv_obj_class, BarConstructor, BarDestructor, BarEvent, "bar", 200, 10, 0, 0, 1,
};
const lv_obj_class_t lv_slider_class = {
    &lv_bar_class, SliderConstructor, nullptr, SliderEvent, "slider", 200, 10, 1, 1, 1,
};

lv_obj_t* lv_bar_create(lv_obj_t* parent)
{
    RegisterTheme();
    return LvWidget_Create(&lv_bar_class, parent);
}

void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max) { SetRange(obj, min, max); }

// The animation argument is ignored and the value changes at once. No event is sent, and an
// unchanged value causes no redraw.
void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t)
{
    Bar* b = Data(obj);
    const int32_t v = std::clamp(value, b->min, b->max);
    if (v == b->value)
        return;
    b->value = v;
    lv_obj_invalidate(obj);
}

int32_t lv_bar_get_value(const lv_obj_t* obj) { return Data(obj)->value; }
int32_t lv_bar_get_min_value(const lv_obj_t* obj) { return Data(obj)->min; }
int32_t lv_bar_get_max_value(const lv_obj_t* obj) { return Data(obj)->max; }

lv_obj_t* lv_slider_create(lv_obj_t* parent)
{
    RegisterTheme();
    lv_obj_t* o = LvWidget_Create(&lv_slider_class, parent);
    // The margin for the knob depends on its style padding, so it is worked out again once the
    // slider has been created.
    lv_obj_refresh_ext_draw_size(o);
    return o;
}

void lv_slider_set_range(lv_obj_t* obj, int32_t min, int32_t max) { SetRange(obj, min, max); }
void lv_slider_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim) { lv_bar_set_value(obj, value, anim); }
int32_t lv_slider_get_value(const lv_obj_t* obj) { return Data(obj)->value; }
int32_t lv_slider_get_min_value(const lv_obj_t* obj) { return Data(obj)->min; }
int32_t lv_slider_get_max_value(const lv_obj_t* obj) { return Data(obj)->max; }
bool lv_slider_is_dragged(const lv_obj_t* obj) { return Data(obj)->dragged; }
