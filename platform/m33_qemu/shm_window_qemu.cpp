// The test machine has no memory at the board's window addresses: the two
// MidiData windows live in the image's RAM; other windows are absent.
#include "platform/shm_window/shm_window.h"

#include "common/formats/midi_data_window.h"

namespace {

alignas(32) uint8_t s_Windows[2][kMidiDataWindowSize];

}  // namespace

void* ShmWindow_At(uint32_t phys)
{
    const uint32_t bases[2] = {kMidiDataWindowToPanel, kMidiDataWindowToCore};
    for (int i = 0; i < 2; i++) {
        if (phys >= bases[i] && phys < bases[i] + kMidiDataWindowSize)
            return s_Windows[i] + (phys - bases[i]);
    }
    return nullptr;
}
