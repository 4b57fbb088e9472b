#pragma once
// MidiDataWindow: the two shared-memory windows that carry editor data
// blocks between fxcore and the panel (incoming: written by fxcore; outgoing:
// written by the panel). Little-endian words.
#include <cstdint>

constexpr uint32_t kMidiDataWindowIn = 0x81300000u;
constexpr uint32_t kMidiDataWindowOut = 0x81320000u;
constexpr uint32_t kMidiDataMagic = 0x4D42554Cu;  // "LUBM" at +0
constexpr uint32_t kMidiDataGuard = 0x47524432u;  // "2DRG" at +0x10010
constexpr uint32_t kMidiDataOffset = 0x10;
constexpr uint32_t kMidiDataGuardOffset = 0x10010;
constexpr uint32_t kMidiDataCapacity = 65536;
constexpr uint32_t kMidiDataWindowSize = 0x10014;
