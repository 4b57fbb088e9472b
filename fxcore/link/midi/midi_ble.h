#pragma once
// The MIDI link on channel 4: the Bluetooth MIDI relay (bytes a BLE MIDI
// central writes go to the panel as MidiLinkBleRx; the panel's MidiLinkBleTx
// go out as notifications) and the MidiData windows, through which the panel
// asks for blocks and hands over received ones.
#include "common/formats/ipc_message.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kMidiBleRingSize = 16384;  // holds at most 16,383 bytes
constexpr uint32_t kMidiBleChunk = 256;

// Maps both windows, resets the ring, starts "MidiBleRx" and registers with
// the Bluetooth host. A second call does nothing.
void MidiBle_Init(void);
// The Bluetooth host's callbacks (its own thread).
void MidiBle_OnBleRx(const uint8_t* data, uint16_t length);
void MidiBle_OnLink(int connected, unsigned maxPayload);
// The channel-4 handlers: (2, NTF), (5, REQ), (7, REQ).
void MidiBle_OnBleTx(const IpcMessage* message);
void MidiBle_OnPrepare(const IpcMessage* message);
void MidiBle_OnApply(const IpcMessage* message);
// MidiLinkBleRx with these bytes at once, without the ring (the console's
// "midi sysex"); over 480 bytes nothing is sent.
void MidiBle_Notify(const uint8_t* bytes, int count);

// The windows as mapped (null when not).
struct MidiDataWindow;
MidiDataWindow* MidiBle_WindowToPanel(void);
MidiDataWindow* MidiBle_WindowToCore(void);
