#pragma once
// The MIDI editor's edits (its own thread), reported to the panel as commands
// 15, 18 and 235 report the panel's own; a unit above 13 is ignored.
#include <cstdint>

void API_Ipc_EffectTypeChange(uint32_t unit, uint32_t type);
void API_Ipc_ParamValueSet(uint32_t unit, uint32_t index, uint32_t value);
void API_Ipc_EffectOnOffSet(uint32_t unit, uint32_t on);
