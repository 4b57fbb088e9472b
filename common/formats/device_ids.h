#pragma once
// Identifiers that the instrument's USB device, its recovery gadget, the
// system-exclusive editor frames and the desktop updater share. One place, so
// every side speaks the same numbers.
#include <cstdint>

// USB vendor id of the instrument (the panel's USB device and the recovery
// gadget). 0x1209 is the shared vendor id for open hardware; the product ids
// below are the instrument's own.
constexpr uint16_t UsbVendorId = 0x1209;
// Product ids: USB-MIDI only, USB-MIDI with audio, the recovery serial gadget.
constexpr uint16_t UsbProductMidi = 0x0950;
constexpr uint16_t UsbProductMidiAudio = 0x0951;
constexpr uint16_t UsbProductRecovery = 0x095F;

// System-exclusive manufacturer id (0x7D: the id for non-commercial use).
constexpr uint8_t MidiManufacturerId = 0x7D;
// System-exclusive device id before the device identity file is read: the low
// byte of the factory identity's "sysExID" (002E006E).
constexpr uint8_t MidiDeviceId = 0x6E;
