// Bound properties of the screens and their write-back.
#include "panelfw/ui/gui/ui_bind.h"

#include <cstring>

#include "panelfw/ui/gui/ui_screens.h"
#include "platform/lvgl/widgets/lv_widgets.h"

namespace {

// Keeps widgets and flow properties in step in both directions. Toward the widget, a UiBind_
// function evaluates its binding, compares the result with what the widget reports and passes a
// needed change through Write. Toward the flow, a UiBind_WriteBack function assigns the widget's
// current value to the property once IsWriteBack accepts the event. tickTarget is the state both
// directions share: it lets a handler tell a change made by the flow from one made by the user.
bool EvalBool(const UiBinding& b, const char* error)
{
    return Flow_EvalBool(b.state, b.component, b.property, error, b.file, b.line);
}

int32_t EvalInt(const UiBinding& b, const char* error)
{
    return Flow_EvalInt(b.state, b.component, b.property, error, b.file, b.line);
}

// Applies a change with tickTarget set, so the widget's handlers leave it alone.
template <typename Apply>
void Write(lv_obj_t* obj, Apply apply)
{
    // LVGL runs event handlers inside the call that sends the event, so tickTarget has to be set
    // before apply and cleared only after it.
    tickTarget = obj;
    apply();
    tickTarget = nullptr;
}

void Flag(lv_obj_t* obj, lv_obj_flag_t flag, bool on)
{
    if (lv_obj_has_flag(obj, flag) != on)
        Write(obj, [&] { on ? lv_obj_add_flag(obj, flag) : lv_obj_remove_flag(obj, flag); });
}

void State(lv_obj_t* obj, lv_state_t state, bool on)
{
    if (lv_obj_has_state(obj, state) != on)
        Write(obj, [&] { on ? lv_obj_add_state(obj, state) : lv_obj_remove_state(obj, state); });
}

bool IsWriteBack(lv_event_t* e)
{
    // The target is the object the event was sent to, even when a parent's handler receives it by
    // bubbling, so it can be compared with tickTarget directly.
    return lv_event_get_code(e) == LV_EVENT_VALUE_CHANGED && lv_event_get_target(e) != tickTarget;
}

lv_obj_t* Target(lv_event_t* e) { return static_cast<lv_obj_t*>(lv_event_get_target(e)); }

}  // namespace

void UiBind_Hidden(lv_obj_t* obj, const UiBinding& b)
{
    Flag(obj, LV_OBJ_FLAG_HIDDEN, EvalBool(b, "Failed to evaluate Hidden flag"));
}

void UiBind_Clickable(lv_obj_t* obj, const UiBinding& b)
{
    Flag(obj, LV_OBJ_FLAG_CLICKABLE, EvalBool(b, "Failed to evaluate Clickable flag"));
}

void UiBind_Checked(lv_obj_t* obj, const UiBinding& b)
{
    State(obj, LV_STATE_CHECKED, EvalBool(b, "Failed to evaluate Checked state"));
}

void UiBind_Disabled(lv_obj_t* obj, const UiBinding& b)
{
    State(obj, LV_STATE_DISABLED, EvalBool(b, "Failed to evaluate Disabled state"));
}

void UiBind_LabelText(lv_obj_t* label, const UiBinding& b)
{
    const char* v =
        Flow_EvalString(b.state, b.component, b.property, "Failed to evaluate Text in Label widget", b.file, b.line);
    if (std::strcmp(lv_label_get_text(label), v) != 0)
        Write(label, [&] { lv_label_set_text(label, v); });
}

void UiBind_TextareaText(lv_obj_t* ta, const UiBinding& b)
{
    const char* v = Flow_EvalString(b.state, b.component, b.property, "Failed to evaluate Text in Textarea widget",
                                    b.file, b.line);
    // A maximum of 0 means no limit in LVGL. Otherwise the textarea holds a cut text: with a
    // maximum of 4, "ABCD" counts as equal to "ABCDEF". A full comparison would differ on each
    // tick and set the text again, moving the cursor.
    const uint32_t max = lv_textarea_get_max_length(ta);
    const bool same = max ? std::strncmp(lv_textarea_get_text(ta), v, max) == 0
                          : std::strcmp(lv_textarea_get_text(ta), v) == 0;
    if (!same)
        Write(ta, [&] { lv_textarea_set_text(ta, v); });
}

void UiBind_BarValue(lv_obj_t* bar, const UiBinding& b)
{
    const int32_t v = EvalInt(b, "Failed to evaluate Value in Bar widget");
    if (lv_bar_get_value(bar) != v)
        Write(bar, [&] { lv_bar_set_value(bar, v, LV_ANIM_OFF); });
}

void UiBind_SliderMin(lv_obj_t* s, const UiBinding& b)
{
    // The new minimum waits until it lies below the current maximum. Going from 0..10 to 20..30,
    // 20 is held back at first, UiBind_SliderMax sets 30, and the next evaluation lets 20 through.
    const int32_t v = int16_t(EvalInt(b, "Failed to evaluate Min in Slider widget"));
    if (lv_slider_get_min_value(s) != v && v < lv_slider_get_max_value(s))
        Write(s, [&] { lv_slider_set_range(s, v, lv_slider_get_max_value(s)); });
}

void UiBind_SliderMax(lv_obj_t* s, const UiBinding& b)
{
    // Mirror of UiBind_SliderMin: going from 20..30 to 0..10, 10 is held back until the minimum
    // has dropped to 0.
    const int32_t v = int16_t(EvalInt(b, "Failed to evaluate Max in Slider widget"));
    if (lv_slider_get_max_value(s) != v && lv_slider_get_min_value(s) < v)
        Write(s, [&] { lv_slider_set_range(s, lv_slider_get_min_value(s), v); });
}

void UiBind_SliderValue(lv_obj_t* s, const UiBinding& b)
{
    // LVGL clamps the value to the range in force, so a range that changes together with the value
    // has to be bound first.
    const int32_t v = EvalInt(b, "Failed to evaluate Value in Slider widget");
    if (lv_slider_get_value(s) != v)
        Write(s, [&] { lv_slider_set_value(s, v, LV_ANIM_OFF); });
}

void UiBind_ArcValue(lv_obj_t* arc, const UiBinding& b)
{
    const int32_t v = EvalInt(b, "Failed to evaluate Value in Arc widget");
    if (lv_arc_get_value(arc) != v)
        Write(arc, [&] { lv_arc_set_value(arc, v); });
}

bool UiBind_WriteBackChecked(lv_event_t* e, const UiBinding& b)
{
    if (!IsWriteBack(e))
        return false;
    Flow_AssignBool(b.state, b.component, b.property, lv_obj_has_state(Target(e), LV_STATE_CHECKED),
                    "Failed to assign Checked state", b.file, b.line);
    return true;
}

namespace {
// Shared by arc and slider. The getter must match the widget type behind the event, because
// lv_obj_t* does not tell them apart.
bool WriteBackInt(lv_event_t* e, const UiBinding& b, int32_t (*value)(const lv_obj_t*), const char* error)
{
    if (!IsWriteBack(e))
        return false;
    Flow_AssignInt(b.state, b.component, b.property, value(Target(e)), error, b.file, b.line);
    return true;
}
}  // namespace

bool UiBind_WriteBackArc(lv_event_t* e, const UiBinding& b)
{
    return WriteBackInt(e, b, lv_arc_get_value, "Failed to assign Value in Arc widget");
}

bool UiBind_WriteBackSlider(lv_event_t* e, const UiBinding& b)
{
    return WriteBackInt(e, b, lv_slider_get_value, "Failed to assign Value in Slider widget");
}

bool UiBind_WriteBackTextarea(lv_event_t* e, const UiBinding& b)
{
    if (!IsWriteBack(e))
        return false;
    // The whole current text is assigned, not just the last edit.
    Flow_AssignString(b.state, b.component, b.property, lv_textarea_get_text(Target(e)),
                      "Failed to assign Text in Textarea widget", b.file, b.line);
    return true;
}
