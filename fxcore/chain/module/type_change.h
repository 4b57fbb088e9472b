#pragma once
// Putting an effect type into a unit: the install that binds a type id to a
// unit's package (blank, routing, DAZ, NAM or IR model, or module), and the
// user-level type change that silences the unit, installs, updates the patch
// and its masks and brings the sound back.
#include <cstdint>

// 0 installed; 1 failed: the unit holds the blank package and is marked missing.
uint32_t DllSystem_InstallUnit(uint32_t unit, uint32_t type);
// Zeroes the unit's data slice, external-RAM slice and unit word.
void DllSystem_ClearUnitMemory(uint32_t unit);

// Returns the unit number; refuses silently when the routing or the
// send/return rules forbid the type there.
uint32_t TypeChange(uint32_t unit, uint32_t type);
uint32_t TypeChange_IsLocked(uint32_t unit);
void TypeChange_ApplyCategoryMasks(uint32_t unit, uint32_t type);

// The priority list (most recently changed unit first) and the units the last
// type change released from the ResetUnit mask.
const uint32_t* TypeChange_GetPriority(void);
void TypeChange_ResetPriority(void);
uint32_t TypeChange_GetLastReleased(void);
