#pragma once
// On/off-assign banks: per scene the units that the scene's footswitch toggles
// when it is pressed again.
#include <cstdint>

void OnOffAssign_Enable(void);
void OnOffAssign_Load(void);   // working banks from the patch
void OnOffAssign_Store(void);  // working banks into the patch
uint32_t OnOffAssign_GetBank(uint32_t n);  // 0 for n above 3
void OnOffAssign_SetBank(uint32_t n, uint32_t mask);
void OnOffAssign_AddUnit(uint32_t n, uint32_t unit);
void OnOffAssign_RemoveUnit(uint32_t n, uint32_t unit);
void OnOffAssign_RemoveAll(uint32_t unit);
void OnOffAssign_ClearBank(uint32_t n);
uint32_t OnOffAssign_IsEngaged(uint32_t n, uint32_t special);
// The on/off handler's unit switch (patch and live value, bank-aware).
void OnOffAssign_SetUnitOnOff(uint32_t unit, uint32_t on);
// Chain editing moved a unit: every bank's bits follow.
void OnOffAssign_MoveUnit(uint32_t from, uint32_t to);
void OnOffAssign_Press(uint32_t n);
void OnOffAssign_Release(uint32_t n);
