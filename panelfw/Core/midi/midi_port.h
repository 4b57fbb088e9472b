#pragma once
// The panel's three MIDI ports (USB, Bluetooth, DIN): each a receive parser,
// handlers by status nibble, and its send functions.
#include <cstdint>

constexpr uint32_t kMidiPortBuffer = 16383;
constexpr uint32_t kMidiPortAnswer = 640;
constexpr uint32_t kMidiPortTxArea = 1024;
constexpr uint32_t kMidiPortFlagRawHook = 4;

enum : uint8_t { kMidiPortUsb = 0, kMidiPortBle = 1, kMidiPortDin = 2 };

struct MidiPort;
typedef void (*MidiHandler)(MidiPort* port, uint32_t status, int32_t count);
typedef int32_t (*MidiSendFn)(const uint8_t* bytes, uint32_t length);
typedef void (*MidiRawHook)(const uint8_t* bytes, uint32_t length);

struct MidiPort {
    uint8_t buffer[kMidiPortBuffer];
    uint8_t answer[kMidiPortAnswer];
    uint8_t tx[kMidiPortTxArea];
    uint32_t bankMsb;
    uint32_t bankLsb;
    int32_t count;
    uint32_t flags;
    uint32_t runningStatus;
    uint32_t expectedLength;
    MidiHandler handlers[8];  // status nibbles 0x8..0xF
    MidiSendFn send;
    MidiSendFn rawSend;
    MidiRawHook rawHook;
    char version[4];
    uint8_t kind;
    int32_t largestChunk;
};

// The receive parser over a block; calls the port's handlers.
void MidiPort_Receive(MidiPort* port, const uint8_t* bytes, uint32_t count);
// "1.23" -> 0 1 2 3, "12.34" -> 1 2 3 4, anything else "****".
void MidiPort_SetVersion(MidiPort* port, const char* text);
// Sends a message on the port: at once when it fits a chunk, else as a long
// message cut into chunks. 0 or -1.
int32_t MidiPort_Send(MidiPort* port, const uint8_t* message, uint32_t length);
// Clears the parser and bank state and sets the common handlers.
void MidiPort_Reset(MidiPort* port, uint8_t kind);

MidiPort* MidiUsb_Port(void);
MidiPort* MidiBle_Port(void);
MidiPort* MidiDin_Port(void);
