#pragma once
// The GUI port: both displays and their touch inputs, the lock of the UI
// (GuiMutex), the task "GUI", the frame capture and the UI-wide timers.
// Display 0 is the left panel, display 1 the right panel.
#include <cstdint>

#include "panelfw/Core/ui_calls.h"
#include "platform/freertos/freertos.h"
#include "platform/lvgl/lvgl.h"

// Gui_Init, Gui_Stop, Gui_Mutex and Ui_CaptureScreen are in ui_calls.h.
extern SemaphoreHandle_t GuiMutex;

void Gui_Task(void* param);
uint32_t Gui_TickMs(void);
lv_display_t* Gui_Display(int32_t panel);

void Gui_FlushLeft(lv_display_t* display, const lv_area_t* area, uint8_t* pixels);
void Gui_FlushRight(lv_display_t* display, const lv_area_t* area, uint8_t* pixels);
void Gui_FlushDoneLeft(uint32_t panel);
void Gui_FlushDoneRight(uint32_t panel);
void Gui_TouchReadLeft(lv_indev_t* input, lv_indev_data_t* data);
void Gui_TouchReadRight(lv_indev_t* input, lv_indev_data_t* data);
void Gui_OnTouchPressed(lv_event_t* event);
void Gui_OnInvalidate(lv_event_t* event);
void Gui_OnScreenLoadStart(lv_event_t* event);
void Gui_OnTouchStart(void);
int32_t Gui_TakePressToken(void);
void Gui_WaitTouchRelease(void);

void Ui_CancelTemporaryMode(void);
void Gui_IdleTimer(lv_timer_t* timer);
void Gui_LowBatteryTimer(lv_timer_t* timer);
void Ui_TunerTimer(lv_timer_t* timer);

// One step of the touch ownership for panel 0/1 given both panels' touched
// flags: 1 when that panel's input reports pressed (the read callbacks'
// rule; tests drive it directly).
uint32_t Gui_TouchStep(uint32_t panel, uint32_t selfTouched, uint32_t otherTouched);
uint32_t Gui_TouchOwner(void);

// Inspection (tests): flushes per display, whether the deferred screen was
// made, whether the render hold is on.
uint32_t Gui_FlushCount(uint32_t display);
uint32_t Gui_LateScreenDone(void);
uint32_t Gui_HoldActive(void);
// Test set-up without Gui_Init: makes GuiMutex once and keeps the displays.
void Gui_UseDisplays(lv_display_t* left, lv_display_t* right);
// Tests: the port forgotten after the kernel and LVGL ended (Gui_Init again).
void Gui_Forget(void);
// GuiMutex taken and given by a task; Gui_Lock aborts, naming the caller,
// when the holder takes it again.
void Gui_Lock(const char* who);
void Gui_Unlock(void);
