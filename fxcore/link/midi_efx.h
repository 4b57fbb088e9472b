#pragma once
// MIDI-side tests of the chain: whether a unit may be edited now, and the
// install of an effect type into a unit.
#include <cstdint>

// 1 when the unit must not be edited: a category-11 unit outside the
// category-11 mask, a category-30 or -31 unit that is not the one its mask
// names, or a unit marked overloaded, missing or for reset; else 0.
uint32_t MidiEfx_UnitRestricted(uint32_t unit);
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
// Installs the effect type into the unit.
uint32_t MidiPatch_InstallUnit(uint32_t unit, uint32_t type);
