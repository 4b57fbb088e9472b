#pragma once
// PlayStudio (editor command 0x53): an application takes the panel into the
// Daze Zazada screen, whose pads then report to it.
#include "panelfw/Core/midi/midi_port.h"

#include <cstdint>

void PlayStudio_Handle(MidiPort* port, const uint8_t* message, int32_t count);
uint32_t PlayStudio_IsActive(void);
// The pads' report: 64 53 03 a b.
void PlayStudio_SendControl(uint32_t a, uint32_t b);
// The user left the screen on the panel.
void PlayStudio_ExitLocal(void);
// The port of that kind went away.
void PlayStudio_ExitByDisconnect(uint32_t kind);
// Tests: inactive, no port.
void PlayStudio_Reset(void);
