#pragma once
// The Bluetooth MIDI port: bytes relayed by fxcore on channel 4.
#include "panelfw/Core/midi/midi_port.h"

#include <cstdint>

constexpr uint16_t kMidiBleDefaultPayload = 20;

void MidiBle_InitPort(void);
void MidiBle_OnRx(const uint8_t* bytes, uint32_t length);
void MidiBle_OnPortState(uint8_t state);
void MidiBle_OnMaxPayload(uint16_t value);
void MidiBle_DisableRx(void);
uint32_t MidiBle_IsLinkUp(void);
// The port's raw send: one MidiLinkBleTx of at most the largest payload.
int32_t MidiBle_RawSend(const uint8_t* bytes, uint32_t length);
