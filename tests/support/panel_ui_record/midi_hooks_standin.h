#pragma once
// The stand-ins of the editor calls and the USB function layer's calls
// (panelfw/Core/hooks/midi_hooks.h) for tests that link neither.
#include <cstdint>

#include "panelfw/Core/hooks/midi_hooks.h"

// Test control: the answer of a query hook by name, calls by name.
void MidiHooks_Set(const char* name, uint32_t value);
uint32_t MidiHooks_Count(const char* name);
// Tests: counts a call of a real function under the name of its row.
void MidiHooks_Note(const char* name);
void MidiHooks_Reset(void);
