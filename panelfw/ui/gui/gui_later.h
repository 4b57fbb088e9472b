#pragma once
// Calls the GUI port and the popups make of the Home-screen, keyboard, effect-list
// logic. Tests that leave that logic out link the recording stand-ins of
// tests/support/panel_ui_record/ui_record_gui.cpp.
#include <cstdint>

#include "platform/lvgl/lvgl.h"

// A tempo step of the BPM overlay (clamped, sent when it changes).
void Bpm_Step(int32_t delta);
// Tests: the overlays' record of consumed keys cleared.
void Ui_RouteForget(void);
void Ui_HookHomeSlots(void);
void Ui_HookProgramLabels(uint32_t which);
int32_t Ui_FootswitchOfObject(lv_obj_t* obj);
void Ui_TypeListCloseSortOnTouch(uint32_t panel, int32_t x, int32_t y);
void Ui_ApplyStageLetterSpace(void);
void Kbd_Refresh(void);
