#pragma once
// The two MidiData windows of the MIDI link: blocks larger than a message,
// one window towards the panel firmware (fxcore builds blocks into it) and one
// towards fxcore (the panel puts received blocks into it). Little-endian words.
#include "common/formats/phys_addresses.h"

#include <cstddef>
#include <cstdint>

constexpr uint64_t kMidiDataWindowToPanel = kPhysMidiDataWindow0;
constexpr uint64_t kMidiDataWindowToCore = kPhysMidiDataWindow1;
constexpr uint32_t kMidiDataWindowSize = 0x10014;
constexpr uint32_t kMidiDataMax = 0x10000;
constexpr uint32_t kMidiDataWindowMagic = 0x4D42554C;  // bytes "LUBM"
constexpr uint32_t kMidiDataWindowGuard = 0x47524432;  // bytes "2DRG"

struct MidiDataWindow {
    uint8_t magic[4];
    uint8_t unused[12];
    uint8_t data[kMidiDataMax];  // the block, 1 to 65,536 bytes
    uint32_t guard;
};
static_assert(offsetof(MidiDataWindow, data) == 0x10);
static_assert(offsetof(MidiDataWindow, guard) == 0x10010);
static_assert(sizeof(MidiDataWindow) == kMidiDataWindowSize);
static_assert(kMidiDataWindowToCore + kMidiDataWindowSize == kPhysMemEnd);
