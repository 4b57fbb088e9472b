#pragma once
// The panels' ids from their dividers' raw readings: 0 below 464, 1 below
// 608, 2 below 864, else 3 (the same rule gives the auxiliary board ids).
#include <cstdint>

uint32_t Lcd_ClassifyId(uint32_t raw);
// Id of panel 0 or 1 (0 for other numbers).
uint32_t Lcd_GetPanelId(uint32_t panel);
void Lcd_SetPanelId(uint32_t panel, uint32_t id);
