#pragma once
// The MIDI side's editor state and its parameter change.
#include <cstdint>

// Module 255: 1 the tuner (value 1 on, 0 off), 2 patch select, 3 an empty
// patch at value, others logged as unsupported; modules 0..13: 0 on/off,
// 1 effect type, p >= 2 parameter p - 2, as the panel's commands do; other
// modules logged.
void MidiEfxEditor_PrmChange(uint32_t module, uint32_t parameter, uint32_t value);

// The editor mode flag (0 off, 1 on).
uint32_t MidiEfxEditor_Mode(void);
void MidiEfxEditor_SetMode(uint32_t on);
