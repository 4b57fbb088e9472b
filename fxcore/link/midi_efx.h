#pragma once
// MIDI-side tests of the chain: whether a unit may be edited now.
#include <cstdint>

// 1 when the unit must not be edited: a category-11 unit outside the
// category-11 mask, a category-30 or -31 unit that is not the one its mask
// names, or a unit marked overloaded, missing or for reset; else 0.
uint32_t MidiEfx_UnitRestricted(uint32_t unit);
