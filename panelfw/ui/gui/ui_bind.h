#pragma once
// The screens' bound properties: each tick evaluates a binding, compares it
// with the widget and writes only a difference (with tickTarget set while it
// writes); the write-back handlers return a widget's new value to the flow.
#include "platform/flow/flow.h"

struct UiBinding {
    FlowState* state;
    int32_t component;
    int32_t property;
    const char* file;
    int line;
};

void UiBind_Hidden(lv_obj_t* obj, const UiBinding& b);
void UiBind_Clickable(lv_obj_t* obj, const UiBinding& b);
void UiBind_Checked(lv_obj_t* obj, const UiBinding& b);
void UiBind_Disabled(lv_obj_t* obj, const UiBinding& b);
void UiBind_LabelText(lv_obj_t* label, const UiBinding& b);
void UiBind_TextareaText(lv_obj_t* textarea, const UiBinding& b);
void UiBind_BarValue(lv_obj_t* bar, const UiBinding& b);
void UiBind_SliderMin(lv_obj_t* slider, const UiBinding& b);
void UiBind_SliderMax(lv_obj_t* slider, const UiBinding& b);
void UiBind_SliderValue(lv_obj_t* slider, const UiBinding& b);
void UiBind_ArcValue(lv_obj_t* arc, const UiBinding& b);

// On VALUE_CHANGED of a widget other than tickTarget: its value into the
// bound property (false when the event is not one to write back).
bool UiBind_WriteBackChecked(lv_event_t* e, const UiBinding& b);
bool UiBind_WriteBackArc(lv_event_t* e, const UiBinding& b);
bool UiBind_WriteBackSlider(lv_event_t* e, const UiBinding& b);
bool UiBind_WriteBackTextarea(lv_event_t* e, const UiBinding& b);
