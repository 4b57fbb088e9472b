#pragma once
// The edit buffer's units laid out on 14 display slots for the MIDI side:
// units 0, 1, 2 ... below the patch's used-unit count, with one slot of -1
// before the first unit of assign mask 9; filling stops at the first unit that
// would not fit. Every call lays the slots out again.
#include <cstdint>

constexpr uint32_t kMidiSlotCount = 14;

// The value of slot n (n above 13 reads slot 13).
int32_t MidiSlot_At(uint32_t n);
// The first slot holding value, 14 when none does.
uint32_t MidiSlot_FirstOf(int32_t value);
// How many slots right before slot n hold slot n's value; 0xFFFFFFFF for a
// negative n.
uint32_t MidiSlot_RunBefore(int32_t n);
// The patch's used-unit count; 0 when it is below 15, else 0xFFFFFFFF.
uint32_t MidiSlot_UsedUnit(void);
uint32_t MidiSlot_UsedUnitOver(void);
