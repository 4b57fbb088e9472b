#pragma once
// The user-level type change: it silences the unit, installs the type
// (DllSystem_InstallUnit), updates the patch and its masks and brings the
// sound back.
#include <cstdint>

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
