#pragma once
// The channel messages the instrument obeys: program change and control
// change (banks, 69 = scene), behind the MIDI settings' filter.
#include "panelfw/Core/midi/midi_port.h"

void Midi_OnControlChange(MidiPort* port, uint32_t status, int32_t count);
void Midi_OnProgramChange(MidiPort* port, uint32_t status, int32_t count);
