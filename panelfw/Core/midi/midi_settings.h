#pragma once
// The four MIDI settings of fxcore's global settings, mirrored by their
// notifications (listener ids 22 to 25); 0 until the first one.
#include <cstdint>

enum : uint32_t {
    kMidiListenBaseCh = 22,
    kMidiListenInThru = 23,
    kMidiListenPcMode = 24,
    kMidiListenPcRx = 25,
};

void MidiSettings_Init(void);
void MidiSettings_RequestAll(void);
void MidiSettings_OnNotify(uint32_t id, uint32_t value);
uint32_t MidiSettings_BaseChannel(void);
uint32_t MidiSettings_InThru(void);
uint32_t MidiSettings_PcMode(void);
uint32_t MidiSettings_PcRx(void);
