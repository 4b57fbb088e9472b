#pragma once
// MIDI-side tests of the chain: whether a unit may be edited now.
#include <cstdint>

// 1 when the unit must not be edited: a category-11 unit outside the
// category-11 mask, a category-30 or -31 unit that is not the one its mask
// names, or a unit marked overloaded, missing or for reset; else 0.
uint32_t MidiEfx_UnitRestricted(uint32_t unit);

constexpr uint32_t kEffectPrmInfoRecords = 18;

// A unit's parameter record as the MIDI side reads it: the effect's file name,
// the tap parameter's value-list mask and the descriptors' numbers.
struct EffectPrmInfo {
    char fileName[13];  // 12 characters and the end
    uint8_t listMask;   // bit k: list value k is 1 or 2
    uint8_t reserved[15];
    uint32_t recordCount;  // at most 18
    uint32_t record[kEffectPrmInfoRecords][4];  // max, init, delimiter, flags
};

// Reads the unit's record under FxEditLock ("MidiEfxPrmInfoReadLoaded");
// 0, or -1 for a unit above 13 (the record zeroed).
int MidiEfx_ReadPrmInfo(uint32_t unit, EffectPrmInfo* out);
