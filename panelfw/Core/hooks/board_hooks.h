#pragma once
// Calls into the USB mode logic and the factory inspection's buttons, not
// built here yet. Weak stand-ins that record their calls in the UI
// recorder's log ("[board] Name(args)"); the owners' strong definitions
// replace them.
#include "common/app_event.h"

void UsbMode_Init(void);
void UsbMode_Open(void);
void UsbMode_OnVbusPresent(void);
void UsbMode_OnVbusLost(void);
void UsbMode_Shutdown(void);
void Inspection_OnButtonEvent(const AppEvent* event);
