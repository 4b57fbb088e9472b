#pragma once
// MIDI 1.0 bytes to 4-byte USB-MIDI event packets and back: the encoder
// keeps per send port the message being collected, the System Exclusive
// state and the running status; the decoder keeps nothing.
#include <cstdint>

struct UsbMidiEncoderState {
    uint8_t packet[4];
    uint8_t mode;  // 0 idle, 1 collecting, 2 inside System Exclusive
    uint8_t fill;
    uint8_t expected;
    uint8_t status;
    uint8_t tableIndex;  // 0xFF none
    uint8_t runningStatus;
};

enum : int32_t {
    kUsbMidiTaken = -41100,
    kUsbMidiPacket = -41101,
    kUsbMidiPacketFeedAgain = -41102,
    kUsbMidiBadPort = -41103,
};

// The send ports the encoder serves (1 or 2; the class sets it at open).
void UsbMidi_SetEncoderPorts(uint32_t ports);
void UsbMidi_ResetEncoders(void);
int32_t UsbMidi_Encode(uint32_t port, uint8_t byte, uint8_t* packet);
// MIDI bytes (0..3) of one packet into bytes, its cable into *port.
int32_t UsbMidi_Decode(const uint8_t* packet, uint8_t* bytes, uint32_t* port);
const UsbMidiEncoderState* UsbMidi_EncoderState(uint32_t port);
