/*
 * Turns encoder movement into bounded steps and ring positions, and switches LVGL labels between
 * scrolling and clipped text. The step helpers touch no widgets; the rate limiter keeps the tick
 * of the last accepted step in file state, so all its callers share one 30 ms window. The
 * tree-walking label helpers pick labels by their current long mode and leave other modes alone.
 * Scroll timing comes from two animation templates built on first use.
 */
#include "panelfw/ui/gui/ui_steps.h"

#include <cstring>

#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/Core/os.h"

namespace {

uint32_t s_LastStepTick;
bool s_StepTaken;
// LVGL styles keep a pointer to the animation template, so these must outlive every label that
// uses them.
lv_anim_t s_Active, s_Inactive;
bool s_Templates;

void Templates()
{
    if (s_Templates)
        return;
    lv_anim_init(&s_Active);
    lv_anim_set_delay(&s_Active, 1280);
    lv_anim_set_repeat_count(&s_Active, 1);
    lv_anim_init(&s_Inactive);
    // About 12 days in milliseconds: an inactive label keeps the circular mode but in practice
    // stands still.
    lv_anim_set_delay(&s_Inactive, 1u << 30);
    lv_anim_set_repeat_count(&s_Inactive, 1);
    s_Templates = true;
}

template <typename Fn> void EachLabel(lv_obj_t* obj, Fn fn)
{
    if (!obj)
        return;
    const uint32_t n = lv_obj_get_child_count(obj);
    for (uint32_t i = 0; i < n; ++i) {
        lv_obj_t* c = lv_obj_get_child(obj, int32_t(i));
        if (lv_obj_check_type(c, &lv_label_class))
            fn(c);
        EachLabel(c, fn);
    }
}

}  // namespace

int32_t Ui_EncoderClamp(int32_t steps)
{
    if (steps == 0)
        return 1;
    return steps < -40 ? -40 : steps > 40 ? 40 : steps;
}

uint32_t Ui_RateLimitedStep(UiStepFn fn, int32_t steps)
{
    if (!fn || steps == 0)
        return 0;
    const uint32_t now = OS_GetTick();
    // Only single steps are throttled. A dropped step leaves the tick alone, so steps at 0, 20 and
    // 40 ms pass, drop and pass. The unsigned difference survives tick wrap.
    if ((steps == 1 || steps == -1) && s_StepTaken && now - s_LastStepTick < 30)
        return 0;
    s_LastStepTick = now;
    s_StepTaken = true;
    fn(steps);
    return 1;
}

int32_t Ui_StepIndex(int32_t current, int32_t count, int32_t delta, int32_t base)
{
    if (count < 1)
        return 0;
    if (delta >= -1 && delta <= 1)
        return ((current + delta) % count + count) % count;
    // Positions are counted from base. With count 5, base 2, current 4 and delta 3, o is 2 and t
    // is 5, so the result is 1, the last position before base.
    const int32_t b = (base % count + count) % count;
    const int32_t o = ((current - b) % count + count) % count;
    const int64_t t = int64_t(o) + delta;
    if (t < 0)
        return b;
    if (t >= count)
        return (b + count - 1) % count;
    return int32_t((b + t) % count);
}

void Ui_SetLabelScroll(lv_obj_t* label, uint32_t active)
{
    if (!label)
        return;
    Templates();
    lv_obj_set_style_anim(label, active ? &s_Active : &s_Inactive, 0);
    lv_label_set_long_mode(label, LV_LABEL_LONG_SCROLL_CIRCULAR);
}

void Ui_RestartLabelScroll(lv_obj_t* obj)
{
    EachLabel(obj, [](lv_obj_t* l) {
        // Setting the same mode again makes LVGL drop the running scroll and begin from offset
        // zero.
        if (lv_label_get_long_mode(l) == LV_LABEL_LONG_SCROLL_CIRCULAR)
            lv_label_set_long_mode(l, LV_LABEL_LONG_SCROLL_CIRCULAR);
    });
}

void Ui_RestartLabelScroll(const char* screen)
{
    for (int32_t i = 0; screen && i < kUiScreenCount; ++i)
        if (std::strcmp(kUiScreenNames[i], screen) == 0)
            Ui_RestartLabelScroll(Ui_Object(uint32_t(i)));
}

void Ui_StopLabelScroll(lv_obj_t* obj)
{
    EachLabel(obj, [](lv_obj_t* l) {
        if (lv_label_get_long_mode(l) == LV_LABEL_LONG_SCROLL_CIRCULAR)
            lv_label_set_long_mode(l, LV_LABEL_LONG_CLIP);
    });
}

void Ui_StartLabelScroll(lv_obj_t* obj)
{
    EachLabel(obj, [](lv_obj_t* l) {
        if (lv_label_get_long_mode(l) == LV_LABEL_LONG_CLIP)
            lv_label_set_long_mode(l, LV_LABEL_LONG_SCROLL_CIRCULAR);
    });
}

void Ui_StyleSliderKnob(lv_obj_t* slider)
{
    if (!slider)
        return;
    const lv_style_selector_t knob = LV_PART_KNOB | LV_STATE_ANY;
    // Must come first: it strips the knob's styles in every state and would take the local ones
    // set below with it.
    lv_obj_remove_style(slider, nullptr, knob);
    lv_obj_set_style_bg_opa(slider, LV_OPA_COVER, LV_PART_KNOB);
    lv_obj_set_style_radius(slider, LV_RADIUS_CIRCLE, LV_PART_KNOB);
    lv_obj_set_style_pad_all(slider, 5, LV_PART_KNOB);
}
