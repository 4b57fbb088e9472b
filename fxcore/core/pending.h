#pragma once
// Services that start-up and power-off call but that are not built yet.
// Each is a named no-op until its own module lands; the module then takes the
// declaration into its own header and its stub leaves pending.cpp.
#include <cstdint>

// The link to the panel firmware.
void FileTransfer_Init(void);

// Device identity and settings.
void ApplyGlobalSettings(void);  // for now: the 6.2 V rail switch and the Bluetooth level

// MIDI.
void MidiDeviceIdInit(void);
void MidiBle_Init(void);
