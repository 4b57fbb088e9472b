#pragma once
// Calls the GUI port makes of the popup, Home-screen, keyboard, effect-list
// and tuner logic. Until those land, panelfw/ui_record/gui/ui_record_gui.cpp
// holds weak stand-ins that record the calls.
#include <cstdint>

#include "platform/lvgl/lvgl.h"

uint32_t Ui_IsPopupShown(void);
// 1 when an overlay consumed the input.
uint32_t Ui_RouteOverlayInput(uint32_t kind, uint32_t state, int32_t value);
void Ui_ShowLowBatteryPopupLocked(uint32_t locked);
// Pending popup steps and close request (the GUI task, lock held).
void Ui_PopupApplyPending(void);
// Both toasts and the popup closed, a tap-tempo hold ended (screen load).
void Ui_OverlaysOnScreenLoad(void);
void Ui_HookHomeSlots(void);
void Ui_HookProgramLabels(uint32_t which);
int32_t Ui_FootswitchOfObject(lv_obj_t* obj);
void Ui_TypeListCloseSortOnTouch(uint32_t panel, int32_t x, int32_t y);
void Ui_ApplyStageLetterSpace(void);
void Kbd_Refresh(void);
void Ui_TunerPlaceNeedle(int32_t cents);
