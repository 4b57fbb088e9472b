#pragma once
// The encoder and cursor step helpers of the screens' actions and the small
// view helpers several screens share (label scrolling, slider knobs).
#include <cstdint>

#include "platform/lvgl/lvgl.h"
#include "panelfw/Core/ui_calls.h"

typedef void (*UiStepFn)(int32_t steps);

// steps limited to -40..40; 0 gives 1.
int32_t Ui_EncoderClamp(int32_t steps);
// 1 when fn(steps) ran; a single step within 30 ms of the last one let
// through is dropped.
uint32_t Ui_RateLimitedStep(UiStepFn fn, int32_t steps);
// The next index of a ring of count positions: single steps wrap, larger
// ones stop at the ends of the ring cut at base.
int32_t Ui_StepIndex(int32_t current, int32_t count, int32_t delta, int32_t base);

void Ui_SetLabelScroll(lv_obj_t* label, uint32_t active);
// Over every label below obj (depth first): scroll again / clip / scroll.
void Ui_RestartLabelScroll(lv_obj_t* obj);
// Ui_RestartLabelScroll(const char*) (ui_calls.h): the same for the screen
// of that name (one of kUiScreenNames; others: nothing).
void Ui_StopLabelScroll(lv_obj_t* obj);
void Ui_StartLabelScroll(lv_obj_t* obj);
void Ui_StyleSliderKnob(lv_obj_t* slider);
