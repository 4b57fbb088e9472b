/*
 * Drives three outputs from one of two stored levels, chosen by the supply state. The setters
 * store and apply at once, while a supply change needs a call to Backlight_Apply.
 */
#include "panelfw/Core/backlight.h"

#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/power.h"

namespace {

uint8_t s_External = 2;
uint8_t s_Battery = 2;

void Drive(uint32_t level)
{
    const uint32_t out5 = level == 0 ? 0 : 1;
    const uint32_t out6 = level == 1 ? 0 : 1;
    const uint32_t out7 = level >= 2 ? 1 : 0;
    Port_SetOutput(kOutBacklight1, out5);
    Port_SetOutput(kOutBacklight2, out6);
    Port_SetOutput(kOutBacklight3, out7);
}

}  // namespace

void Backlight_Init(void)
{
    s_External = 2;
    s_Battery = 2;
    Backlight_Apply();
}

void Backlight_SetLevelExternal(uint32_t level)
{
    // Clamped before the cast, since 256 would otherwise wrap to level 0.
    s_External = static_cast<uint8_t>(level > 255 ? 255 : level);
    Backlight_Apply();
}

void Backlight_SetLevelBattery(uint32_t level)
{
    s_Battery = static_cast<uint8_t>(level > 255 ? 255 : level);
    Backlight_Apply();
}

void Backlight_Apply(void)
{
    Drive(Power_GetSupplyState() == 4 ? s_External : s_Battery);
}

void Backlight_Full(void)
{
    // Leaves both stored levels alone, so the next Backlight_Apply brings the chosen one back.
    Drive(2);
}

uint32_t Backlight_GetLevelExternal(void)
{
    return s_External;
}

uint32_t Backlight_GetLevelBattery(void)
{
    return s_Battery;
}
