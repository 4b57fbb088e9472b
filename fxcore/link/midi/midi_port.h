#pragma once
// fxcore's own MIDI port: assembles bytes into messages, calls a handler per
// status, answers the universal identity request and sends through its
// owner's send function. No byte source feeds these ports in this system and
// their send functions send nothing; the notification port has none. What the
// port receives for the command side above it goes to the two receivers that
// side registers (MidiPort_SetSysExHandler, MidiPort_SetPrmChangeHandler).
#include <cstddef>
#include <cstdint>

constexpr uint32_t kMidiPortBuffer = 16384;

struct MidiPort;
typedef void (*MidiPortHandler)(MidiPort* port);
typedef int (*MidiPortSend)(const uint8_t* data, uint32_t length);
// A parameter change (module, parameter, value), the program change's target.
typedef void (*MidiPortPrmChange)(uint32_t module, uint32_t parameter, uint32_t value);

struct MidiPort {
    uint8_t rx[kMidiPortBuffer];
    uint8_t tx[kMidiPortBuffer];
    uint32_t bankMsb, bankLsb;
    int32_t rxCount;
    uint32_t flags;
    uint8_t status;
    uint32_t expected;
    MidiPortHandler handler[8];  // status nibbles 8..F
    void (*callback[5])(MidiPort*);
    MidiPortSend send;
    uint8_t version[4];
    uint8_t remoteVersion[4];
    uint8_t remoteFamily[2];
    uint8_t remoteModel[2];
};

extern MidiPort g_MidiPortA;
extern MidiPort g_MidiPortB;       // the editor port
extern MidiPort g_MidiPortNotify;  // the notifications' target

void MidiPort_Init(MidiPort* port);
// The receivers above the port, set once at start-up (null: none). Port B
// hands each system-exclusive message to the first and drops it without one;
// a program change of a patch below 200 goes to the second as (255, 0, patch).
void MidiPort_SetSysExHandler(MidiPortHandler handler);
void MidiPort_SetPrmChangeHandler(MidiPortPrmChange handler);
// The set-ups of ports A and B (nothing in this system calls them).
void MidiPort_SetupA(void);
void MidiPort_SetupB(void);
void MidiPort_Parse(MidiPort* port, const uint8_t* bytes, uint32_t count);
void MidiPort_FeedA(const uint8_t* bytes, uint32_t count);
void MidiPort_PutRxByte(MidiPort* port, uint8_t byte);
void MidiPort_SendNoteOn(MidiPort* port, uint32_t channel, uint32_t note, uint32_t velocity);
// kind 0 control change, 1 program change, 3 note on; others send nothing.
void MidiPort_SendChannel(MidiPort* port, uint32_t kind, uint32_t channel, uint32_t d1, uint32_t d2);
uint32_t MidiPort_RemoteFamily(const MidiPort* port);
uint32_t MidiPort_RemoteModel(const MidiPort* port);
void MidiPort_SetFlags(MidiPort* port, uint32_t bits);
void MidiPort_ClearFlags(MidiPort* port, uint32_t bits);
// 2 for port B, else 0; 1 only for port B with mode 2.
uint32_t MidiPort_IsEditor(const MidiPort* port);
uint32_t MidiPort_IsEditorWhen(const MidiPort* port, uint32_t mode);
// Sends the 15-byte identity reply through the port (under the send lock).
void MidiPort_SendIdentity(MidiPort* port);
// Sends length bytes of the port's transmit buffer; the caller holds the
// send lock. 0, or -1 without a send function or when it failed.
int MidiPort_SendTx(MidiPort* port, uint32_t length);

// The MIDI send lock: every message built in a transmit buffer.
void MidiPort_SendLock(void);
void MidiPort_SendUnlock(void);
// The MIDI device-id word (the identity's system-exclusive id).
uint32_t MidiPort_DeviceWord(void);
