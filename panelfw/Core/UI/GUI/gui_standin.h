#pragma once
// What the screens need of the GUI port until it lands: GuiMutex and the two
// displays (0 left, 1 right).
#include "platform/freertos/freertos.h"
#include "platform/lvgl/lvgl.h"

extern SemaphoreHandle_t GuiMutex;
// Makes GuiMutex (once) and keeps the displays.
void GuiStandin_Init(lv_display_t* left, lv_display_t* right);
lv_display_t* Gui_Display(int32_t panel);
