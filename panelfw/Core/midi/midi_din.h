#pragma once
// DIN MIDI on UART5 at 31250 bit/s: the receive ring (interrupt) and the
// tasks "MIDI Rx" and "MIDI Tx", thru and DIN-to-USB forwarding.
#include "panelfw/Core/midi/midi_port.h"

#include <cstdint>

constexpr uint32_t kMidiDinRing = 1024;
// The most bytes one blocking UART write carries (at 31250 bit/s 256 bytes
// take 82 ms, inside the driver's 100 ms time-out).
constexpr uint32_t kMidiDinWritePiece = 256;

void MidiDin_Init(void);
void MidiDin_InitPort(void);
// Appends to the transmit ring (what does not fit is dropped and counted)
// and wakes "MIDI Tx". Always 0.
int32_t MidiDin_Send(const uint8_t* bytes, uint32_t length);
void MidiDin_DisableRx(void);
uint32_t MidiDin_TxDropped(void);
// The thru and forwarding hook of the DIN port.
void MidiDin_Thru(const uint8_t* bytes, uint32_t length);
// The UART's receive callback (interrupt context).
void MidiDin_OnRxByte(uint8_t byte);
// Clears the DIN-to-USB forwarding state.
void MidiDin_ResetForward(void);
