#pragma once
// The USB-MIDI 1.0 function: one or two ports each way on bulk 0x03 (OUT)
// and 0x84 (IN), a receive ring per port, one send at a time, a four-state
// machine, and one event callback run by the class's task "MidiF_Task".
#include "panelfw/usb/usb_midi_codec.h"

#include <cstdint>

enum : uint8_t { kUsbMidiClosed = 0, kUsbMidiOpen = 1, kUsbMidiActive = 2, kUsbMidiSuspended = 3 };

enum : int32_t {
    kUsbMidiBadArg = -40000,
    kUsbMidiWrongState = -40001,
    kUsbMidiBusy = -40004,
    kUsbMidiNoPacket = -40005,
    kUsbMidiHaltAborted = -40100,
};

// Events: 0 active, 1 inactive (data null), 2 bytes received, 3 send
// finished, 4 send aborted.
struct UsbMidiReceiveEvent {
    uint32_t port;
    uint32_t bytes;
};
struct UsbMidiSendEvent {
    uint32_t port;
    uint32_t length;
    int32_t status;
};
typedef void (*UsbMidiCallback)(uint32_t event, const void* data);

struct UsbMidiRing {
    int32_t head;
    int32_t tail;
    int32_t count;
    int32_t size;
    uint8_t* storage;
};

int32_t UsbMidi_Open(int32_t sendPorts, int32_t receivePorts, UsbMidiCallback callback);
int32_t UsbMidi_Close(void);
int32_t UsbMidi_Send(int32_t port, const uint8_t* bytes, int32_t length);
int32_t UsbMidi_Cancel(void);
int32_t UsbMidi_Receive(int32_t port, uint8_t* buffer, int32_t capacity);
int32_t UsbMidi_RxAvailable(int32_t port);
uint8_t UsbMidi_State(void);
