#pragma once
// Stomp mode: the four footswitches switch single units (masks at the patch's
// stomp footswitch words, used in place).
#include <cstdint>

uint32_t StompMode_Get(void);  // 0 or 1 (a stored value above 1 reads 0)
uint32_t StompMode_IsOn(void);
void StompMode_Set(uint32_t on);
void StompMode_AssignUnit(uint32_t n, uint32_t unit);
void StompMode_RemoveUnit(uint32_t n, uint32_t unit);
void StompMode_ClearMask(uint32_t n);
uint32_t StompMode_GetMask(uint32_t n);
uint32_t StompMode_GetUnit(uint32_t n);  // lowest unit, 0xFFFFFFFF when none
void StompMode_RemoveUnitAll(uint32_t unit);
void StompMode_SwapUnits(uint32_t a, uint32_t b);
void StompMode_Press(uint32_t n);
void StompMode_Release(uint32_t n);
