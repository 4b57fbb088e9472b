/*
 * Logs board calls by name, and does some real work for the backlight and the panel ids. The
 * backlight keeps one level for external supply and one for battery, and drives outputs 5 to 7
 * from the one in force. Setting a level applies at once, but shows only if its supply is the
 * current one. The panel ids are classified from ADC samples and stored for each panel.
 */
#include "panelfw/Core/hooks/board_hooks.h"

#include "panelfw/Core/adc.h"
#include "panelfw/Core/lcd_id.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/power.h"
#include "panelfw/ui_record/ui_record.h"

#include <cstdio>

namespace {

// The first negative argument among a and b ends the list, so a call passes none, one or all
// three: a = 3 alone prints Name(3).
void Line(const char* name, long a = -1, long b = -1, long c = -1)
{
    char line[96];
    if (a < 0)
        std::snprintf(line, sizeof line, "[board] %s()", name);
    else if (b < 0)
        std::snprintf(line, sizeof line, "[board] %s(%ld)", name, a);
    else
        std::snprintf(line, sizeof line, "[board] %s(%ld, %ld, %ld)", name, a, b, c);
    UiRecord_Line(line);
}

uint32_t s_Level[2] = {2, 2};  // external, battery

}  // namespace

#define WEAK __attribute__((weak))

WEAK void Backlight_Apply(void)
{
    // Supply state 4 picks the external level, any other state the battery level.
    const uint32_t level = s_Level[Power_GetSupplyState() == 4 ? 0 : 1];
    // Outputs 5, 6, 7 by level: 0 gives 0, 1, 0; 1 gives 1, 0, 0; 2 and above give 1, 1, 1.
    Port_SetOutput(5, level == 0 ? 0 : 1);
    Port_SetOutput(6, level == 1 ? 0 : 1);
    Port_SetOutput(7, level >= 2 ? 1 : 0);
    Line("Backlight_Apply", level);
}
WEAK void Backlight_Init(void)
{
    s_Level[0] = s_Level[1] = 2;
    Backlight_Apply();
}
WEAK void Backlight_SetLevelExternal(uint32_t level)
{
    s_Level[0] = level;
    Backlight_Apply();
}
WEAK void Backlight_SetLevelBattery(uint32_t level)
{
    s_Level[1] = level;
    Backlight_Apply();
}
WEAK void Backlight_Full(void)
{
    // s_Level is left alone, so the next Backlight_Apply goes back to the set level.
    for (uint32_t o = 5; o <= 7; o++)
        Port_SetOutput(o, 1);
}
WEAK void Led_Boot(void) { Line("Led_Boot"); }
WEAK void Led_AllOff(void) { Line("Led_AllOff"); }
WEAK void Led_SetMain(uint32_t m, uint32_t p, uint32_t c) { Line("Led_SetMain", m, p, c); }
WEAK void Led_SetSlots(uint32_t a, uint32_t b, uint32_t c) { Line("Led_SetSlots", a, b, c); }
WEAK void Led_UpdateBrightness(void) { Line("Led_UpdateBrightness"); }
WEAK void Led_StopForHalt(void) { Line("Led_StopForHalt"); }
WEAK void Lcd_ReadPanelIds(void)
{
    Line("Lcd_ReadPanelIds");
    uint32_t raw = 0;
    Adc_GetSample(kAdcPanel0Id, &raw);
    Lcd_SetPanelId(0, Lcd_ClassifyId(raw));
    // Cleared so that panel 0's sample cannot carry over to panel 1.
    raw = 0;
    Adc_GetSample(kAdcPanel1Id, &raw);
    Lcd_SetPanelId(1, Lcd_ClassifyId(raw));
}
WEAK void Lcd_PanelsOff(void) { Line("Lcd_PanelsOff"); }
WEAK void Ctp_Init(void) { Line("Ctp_Init"); }
WEAK void Ctp_Stop(void) { Line("Ctp_Stop"); }
WEAK void Splash_Start(void) { Line("Splash_Start"); }
WEAK void Splash_Stop(void) { Line("Splash_Stop"); }
WEAK void UsbMode_Init(void) { Line("UsbMode_Init"); }
WEAK void UsbMode_Open(void) { Line("UsbMode_Open"); }
WEAK void UsbMode_OnVbusPresent(void) { Line("UsbMode_OnVbusPresent"); }
WEAK void UsbMode_OnVbusLost(void) { Line("UsbMode_OnVbusLost"); }
WEAK void UsbMode_Shutdown(void) { Line("UsbMode_Shutdown"); }
WEAK void Inspection_OnButtonEvent(const AppEvent* e) { Line("Inspection_OnButtonEvent", e->id); }
