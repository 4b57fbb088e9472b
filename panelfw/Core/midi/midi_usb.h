#pragma once
// The USB MIDI port: the raw send into the transmit pool and the bodies of
// the tasks "MidiTxTask" and "MidiRxTask".
#include "panelfw/Core/midi/midi_port.h"

#include <cstdint>

constexpr uint32_t kMidiUsbSlots = 16;
constexpr uint32_t kMidiUsbSlotBytes = 1024;

void MidiUsb_InitPort(void);
int32_t MidiUsb_RawSend(const uint8_t* bytes, uint32_t length);
void MidiUsb_TxTask(void* param);
void MidiUsb_RxTask(void* param);
// The slot's bytes (the USB-MIDI function reads them while sending).
const uint8_t* MidiUsb_Slot(uint32_t slot);
