// Display slots of the MIDI side.
#include "fxcore/link/midi/midi_slot.h"

#include "fxcore/chain/patch/patch_data.h"

namespace {

// Each slot query rebuilds the 14-slot array on its own stack from the patch's current unit data
// and then indexes or searches it, so nothing is cached between calls and an edit to the patch
// shows up in the next one.
constexpr uint32_t kMarkMask = 9;  // the assign mask whose first unit gets a -1 slot before it

void s_Layout(int32_t slot[kMidiSlotCount])
{
    // Slots after the last placed unit keep this 0, the same value as unit 0. With 3 units and
    // unit 1 marked, the layout is 0, -1, 1, 2, 0, 0 and so on.
    for (uint32_t i = 0; i < kMidiSlotCount; ++i)
        slot[i] = 0;
    const uint32_t used = PatchData_GetUsedUnit();
    const int32_t marked = PatchData_GetFirstAssignUnit(kMarkMask);
    uint32_t at = 0;
    for (uint32_t unit = 0; unit < used; ++unit) {
        const uint32_t need = static_cast<int32_t>(unit) == marked ? 2 : 1;
        if (at + need > kMidiSlotCount)
            break;
        if (need == 2)
            slot[at++] = -1;
        slot[at++] = static_cast<int32_t>(unit);
    }
}

}  // namespace

int32_t MidiSlot_At(uint32_t n)
{
    int32_t slot[kMidiSlotCount];
    s_Layout(slot);
    return slot[n < kMidiSlotCount ? n : kMidiSlotCount - 1];
}

uint32_t MidiSlot_FirstOf(int32_t value)
{
    int32_t slot[kMidiSlotCount];
    s_Layout(slot);
    for (uint32_t i = 0; i < kMidiSlotCount; ++i)
        if (slot[i] == value)
            return i;
    return kMidiSlotCount;
}

uint32_t MidiSlot_RunBefore(int32_t n)
{
    if (n < 0)
        return 0xFFFFFFFFu;
    int32_t slot[kMidiSlotCount];
    s_Layout(slot);
    const uint32_t at = static_cast<uint32_t>(n) < kMidiSlotCount ? static_cast<uint32_t>(n) : kMidiSlotCount - 1;
    // In that layout slot 6 gives 2: slots 5 and 4 also hold 0, and slot 3 holds 2.
    uint32_t run = 0;
    for (uint32_t i = at; i > 0 && slot[i - 1] == slot[at]; --i)
        ++run;
    return run;
}

uint32_t MidiSlot_UsedUnit(void)
{
    return PatchData_GetUsedUnit();
}

uint32_t MidiSlot_UsedUnitOver(void)
{
    return PatchData_GetUsedUnit() < 15 ? 0u : 0xFFFFFFFFu;
}
