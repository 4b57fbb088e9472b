#pragma once
// Calls into board and USB Parts that are not built here yet: the display
// driver's LEDs, backlight, panels, touch and splash, the USB mode logic,
// the factory inspection's buttons. Weak stand-ins that record their calls
// in the UI recorder's log ("[board] Name(args)"); the owners' strong
// definitions replace them.
#include "common/app_event.h"

#include <cstdint>

void Backlight_Init(void);
void Backlight_SetLevelExternal(uint32_t level);
void Backlight_SetLevelBattery(uint32_t level);
void Backlight_Apply(void);
void Backlight_Full(void);
void Led_Boot(void);
void Led_AllOff(void);
void Led_SetMain(uint32_t mode, uint32_t periodMs, uint32_t colour);
void Led_SetSlots(uint32_t a, uint32_t b, uint32_t c);
void Led_UpdateBrightness(void);
void Led_StopForHalt(void);
void Lcd_ReadPanelIds(void);
void Lcd_PanelsOff(void);
void Ctp_Init(void);
void Ctp_Stop(void);
void Splash_Start(void);
void Splash_Stop(void);
void UsbMode_Init(void);
void UsbMode_Open(void);
void UsbMode_OnVbusPresent(void);
void UsbMode_OnVbusLost(void);
void UsbMode_Shutdown(void);
void Inspection_OnButtonEvent(const AppEvent* event);
