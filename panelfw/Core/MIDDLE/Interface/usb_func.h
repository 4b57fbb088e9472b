#pragma once
// What the USB audio bridge takes from the USB function layer: 32-bit
// stereo frames {left, right} in and out of the USB streams, and the host's
// playback volume (signed, 1/256 dB). Also the USB-MIDI requests of the
// USB-MIDI tasks.
#include <cstdint>

// A USB-MIDI request (owned by the caller): buffer and its size (receive) or
// length (send); count, success and more are filled at completion (more: a
// receive left bytes waiting).
struct UsbFuncMidiRequest {
    uint8_t* buffer;
    uint32_t size;
    uint32_t count;
    uint32_t success;
    uint32_t more;
};
// 1 accepted (its completion gives the USB-MIDI done semaphore), 0 refused.
uint32_t UsbFunc_MidiReceive(UsbFuncMidiRequest* request);
uint32_t UsbFunc_MidiSend(UsbFuncMidiRequest* request);
// 1 when the cancel was posted.
uint32_t UsbFunc_MidiSendCancel(void);
// While open the stack's USB-MIDI state, while closed 1.
void UsbFunc_MidiIsReady(uint8_t* ready);

// Up to count frames of USB playback into dst; the frames delivered (the
// rest of dst is left to the caller).
uint32_t UsbFunc_ReadPlayback(int32_t (*dst)[2], uint32_t count);
// count frames to the USB record stream.
void UsbFunc_WriteRecord(const int32_t (*src)[2], uint32_t count);
// 1 with the new host volume when one was waiting (the flag is cleared), else 0.
uint32_t UsbFunc_TakeVolume(uint16_t* value);
