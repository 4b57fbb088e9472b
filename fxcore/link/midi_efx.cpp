// MIDI-side tests of the chain.
#include "fxcore/link/midi_efx.h"

#include "fxcore/chain/type_change.h"

uint32_t MidiEfx_UnitRestricted(uint32_t unit)
{
    // The same rules, in the same order, as the lock against type changes.
    return TypeChange_IsLocked(unit);
}
