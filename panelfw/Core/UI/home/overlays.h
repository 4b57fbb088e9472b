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

// The popup layer's toasts (defaults here until it lands): kind 2 BPM, 3 All Bypass.
void Ui_ShowToastLocked(uint32_t display, const char* title, const char* text, uint32_t ms, void (*onClose)(void),
                        uint32_t locked);
void Ui_SetToastKind(uint32_t display, uint32_t kind);
uint32_t Ui_ToastKind(uint32_t display);
void Ui_SetToastText(uint32_t display, const char* text);
void Ui_CloseToast(uint32_t display, uint32_t locked);
