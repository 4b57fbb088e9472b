#pragma once
// MIDI-side tests of the chain: whether a unit may be edited now, and the
// install of an effect type into a unit.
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
// The same without the category-11 rule.
uint32_t MidiEfx_UnitRestrictedNoCat11(uint32_t unit);
// Only the category-11 rule, the missing mark and the reset mark.
uint32_t MidiEfx_UnitRestrictedCat11Only(uint32_t unit);
// 1 when the type is of category 11 (30, 31) and the unit is not in that
// category's mask.
uint32_t MidiEfx_Cat11Misplaced(uint32_t unit, uint32_t type);
uint32_t MidiEfx_Cat30Misplaced(uint32_t unit, uint32_t type);
uint32_t MidiEfx_Cat31Misplaced(uint32_t unit, uint32_t type);
// 1 when, in the current scene, a parameter record from 2 up to the
// package's last has the note-above-delimiter flag and the unit's value for it
// exceeds the delimiter; 0 for a package of fewer than three records.
uint32_t MidiEfx_UnitOverDelimiter(uint32_t unit);
