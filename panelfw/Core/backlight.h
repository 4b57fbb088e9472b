#pragma once
// The displays' backlight: levels 0, 1, 2 for external and battery power on
// outputs 5, 6 and 7 (0: 0 1 0, 1: 1 0 0, 2 and above: 1 1 1).
#include <cstdint>

void Backlight_Init(void);
void Backlight_SetLevelExternal(uint32_t level);
void Backlight_SetLevelBattery(uint32_t level);
// The level of the current supply state (external power when it is 4).
void Backlight_Apply(void);
void Backlight_Full(void);
uint32_t Backlight_GetLevelExternal(void);
uint32_t Backlight_GetLevelBattery(void);
