#pragma once
// Weak stand-ins of the USB mode calls (for builds without the USB function
// layer) and of the factory inspection's buttons (not built here yet): they
// record their calls in the UI recorder's log ("[board] Name(args)"); the
// owners' strong definitions replace them.
#include "common/app_event.h"
#include "panelfw/Core/MIDDLE/Interface/usb_mode.h"

void Inspection_OnButtonEvent(const AppEvent* event);
