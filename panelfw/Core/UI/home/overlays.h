#pragma once
// The footswitches' overlays: the tap-tempo "BPM" toast with its 3000 ms
// hold and the "All Bypass" toast (the toasts themselves are the popup
// layer's).
#include <cstdint>

void Ui_ShowBpmOverlay(uint32_t display);
void Ui_RefreshBpmOverlays(void);
bool Ui_OverlaysAllowed(void);
void Ui_ShowAllBypassOverlay(uint32_t locked);
void Ui_CloseAllBypassOverlay(uint32_t locked);
void Ui_CloseOverlays(uint32_t locked);
void Ui_AllBypassOff(void);

// The popup layer's toasts (as ui_popup.h declares them, which does not go
// with ui_calls.h yet): kind 2 BPM, 3 All Bypass.
typedef void (*ToastCallback)(uint32_t display);
void Ui_ShowToastLocked(uint32_t display, const char* title, const char* text, int32_t durationMs,
                        ToastCallback callback, uint32_t locked);
void Ui_SetToastText(uint32_t display, const char* text, uint32_t locked);
void Ui_CloseToast(uint32_t display, uint32_t locked);
void Ui_SetToastKind(uint32_t display, uint8_t kind);
uint8_t Ui_GetToastKind(uint32_t display);
