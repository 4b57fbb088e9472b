#pragma once
// Footswitch presses and releases of a unit: the plain on/off toggle, or the
// special function its package chooses (special_fsw.h). Presses on a locked
// unit are refused.
#include <cstdint>

// Plain toggle from the panel (through the on/off assignment, writes the patch).
void EffectOnfHandler(uint32_t unit);
// The plain toggle's edit of the live state (null: the ordinary on/off edit).
void EffectOnfHandler_SetOnOffEdit(void (*edit)(uint32_t unit, uint32_t on));
// Press; 0, or -1 for a negative or locked unit.
int32_t EffectOnfHandler_Special(int32_t unit);
// Press from the on/off-assignment banks: the plain toggle changes only the live value.
int32_t EffectOnfHandler_Assign(int32_t unit);
// Release; 0, or -1 for a negative unit.
int32_t EffectOnfHandler_Release(int32_t unit);
