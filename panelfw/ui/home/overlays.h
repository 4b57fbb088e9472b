#pragma once
// The footswitches' overlays: the tap-tempo "BPM" toast with its 3000 ms
// hold and the "All Bypass" toast (the toasts themselves are the popup
// layer's).
#include <cstdint>

#include "panelfw/ui/gui/ui_popup.h"  // toasts of kind 2 (BPM) and 3 (All Bypass)
#include "panelfw/Core/ui_calls.h"

void Ui_RefreshBpmOverlays(void);
bool Ui_OverlaysAllowed(void);
void Ui_AllBypassOff(void);
