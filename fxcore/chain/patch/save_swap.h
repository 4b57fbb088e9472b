#pragma once
// Moving a patch to another number, shifting the patches between by one place.
// A marker file (UserData/Patch/.moving) holds the moved patch and the step
// reached, so a move cut short by a power loss is finished at the next start.
#include <cstdint>

// Moves patch src to dst; 0, or -1 (nothing changed when a patch of the range
// is unreadable; a move stopped half-way is finished by the next resume).
int32_t SaveSwap(uint32_t src, uint32_t dst);
// Finishes a move that was cut short; 0 when none is pending or it completed.
int32_t SaveSwap_Resume(void);

// Tests: called after each step that has reached the disk.
void SaveSwap_SetStepHook(void (*hook)(void));
