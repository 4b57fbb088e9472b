#pragma once
// Popups, toasts and the busy and blank overlays, all on the displays' top
// layers. Functions with `locked` take GuiMutex themselves when it is 0;
// code in the GUI task passes 1.
#include <cstdint>

#include "platform/lvgl/lvgl.h"
#include "panelfw/Core/ui_calls.h"

// The popup calls the core makes are declared in ui_calls.h.
typedef void (*ToastCallback)(uint32_t display);

// One part of the effect budget: a percentage in its colour, drawn in the
// bar and listed below it, or (legendOnly) only listed above the bar.
struct UsageSegment {
    const char* name;
    uint32_t value;
    uint32_t colour;  // 0xRRGGBB
    uint8_t legendOnly;
};
// The effect-budget popup: legends, "Used: U % / L %", the bar.
void Ui_ShowUsagePopup(uint32_t display, const char* title, uint32_t used, uint32_t limit,
                       const UsageSegment* segments, uint32_t segmentCount, const PopupButton* buttons,
                       uint32_t buttonCount, uint32_t locked);

void Ui_ShowToast(uint32_t display, const char* title, const char* text, int32_t durationMs, ToastCallback callback);
void Ui_ShowToastLocked(uint32_t display, const char* title, const char* text, int32_t durationMs,
                        ToastCallback callback, uint32_t locked);
void Ui_SetToastText(uint32_t display, const char* text, uint32_t locked);
void Ui_CloseToast(uint32_t display, uint32_t locked);
void Ui_RestartToastTimer(uint32_t display, uint32_t locked);
void Ui_SetToastKind(uint32_t display, uint8_t kind);
uint8_t Ui_GetToastKind(uint32_t display);
void Ui_CloseNotice(uint32_t display, uint32_t locked);

void Ui_BlankBegin(int32_t durationMs, uint32_t locked);
void Ui_BlankEnd(uint32_t locked);

// The GUI task's share: pending key steps and the close request (lock held);
// a screen load's close of toasts and the popup.
void Ui_PopupApplyPending(void);
void Ui_OverlaysOnScreenLoad(void);
void Ui_ShowLowBatteryPopupLocked(uint32_t locked);

void Ui_OnPopupButtonClicked(lv_event_t* e);
void Ui_OnPopupDismiss(lv_event_t* e);
void Ui_PopupTimeout(lv_timer_t* t);
void Ui_ToastTimeout(lv_timer_t* t);
void Ui_BusyTimeout(lv_timer_t* t);
void Ui_BlankTimeout(lv_timer_t* t);

// Inspection (tests): the message box, its scrolling content (or null), the
// selected button (-1 when no selection shows), a display's toast box.
lv_obj_t* Ui_PopupBox(void);
lv_obj_t* Ui_PopupScrollBox(void);
int32_t Ui_PopupSelection(void);
lv_obj_t* Ui_ToastBox(uint32_t display);
const lv_font_t* Ui_PopupTextFont(void);
// Tests: forget every overlay (after lv_deinit).
void Ui_PopupForget(void);
