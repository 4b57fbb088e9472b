#pragma once
// The patch side of MIDI: the unit install the chain edit calls and the
// messages that announce a patch (its advanced dump, its program).
#include <cstdint>

struct MidiPort;

// Installs the effect type into the unit (DllSystem_InstallUnit).
uint32_t MidiPatch_InstallUnit(uint32_t unit, uint32_t type);
// The advanced dump of patch 0..199 (others are ignored): the current patch
// from the edit buffer, any other from its file.
void MidiPatch_SendAdvancedDump(MidiPort* port, uint32_t patch);
// Bank select (MSB, LSB) and program change on channel 1.
void MidiPatch_SendProgram(MidiPort* port, uint32_t patch);
