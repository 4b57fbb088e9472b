#pragma once
// The touch path of the program boxes on Home: a touch is armed, sent as a
// footswitch press after 120 ms (or at a short tap's release), cancelled by
// a move of more than 12 pixels, released at the lift; long presses put a
// stomp target back.
#include <cstdint>

#include "platform/lvgl/lvgl.h"

void Ui_HookHomeTouch(void);
void Ui_OnProgramBoxPressed(int32_t k, const lv_point_t* point);
void Ui_OnProgramBoxPressing(const lv_point_t* point);
void Ui_OnProgramBoxReleased(bool lost);
void Ui_OnProgramBoxLongPressed(lv_obj_t* pressed, lv_indev_t* indev);
void Ui_OnHomeObjectClicked(int32_t position);
void Ui_SendPendingBoxPress(void);
// The suppression of a footswitch action the touch path already sent
// (stomp mode): true when action_040 for k must do nothing.
bool Ui_TakeBoxSuppression(int32_t k);
void UiBoxTouch_Reset(void);
