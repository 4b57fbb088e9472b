#pragma once
// Counts the tuner service thread's walks over the units' callbacks, so that
// closing a unit's module can wait for a walk that may still call into it.
#include <cstdint>

// Walk start and end (service thread); the count is odd while a walk runs.
void UnitWalk_Begin(void);
void UnitWalk_End(void);
// Returns once the walk running at the time of the call (if any) has ended.
// Call it after parking the unit and before its module or package goes away.
void UnitWalk_WaitIdle(void);
uint32_t UnitWalk_Count(void);
