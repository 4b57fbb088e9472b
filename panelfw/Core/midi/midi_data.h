#pragma once
// MidiData: blocks fxcore prepares in the incoming window stream out to an
// editor chunk by chunk; blocks an editor sends go to fxcore through the
// outgoing window; long replies are cut into chunks and ordinary messages
// wait while a stream runs to their port.
#include "common/formats/midi_data_window.h"
#include "panelfw/Core/midi/midi_port.h"
#include "panelfw/Core/midi/sysex_stream.h"

#include <cstdint>

typedef void (*MidiDataReady)(MidiPort* port, const uint8_t* data, uint32_t size);
typedef void (*MidiDataApplied)(MidiPort* port, uint32_t result);
typedef int32_t (*MidiDataFill)(uint8_t* dst, uint32_t capacity, SysExStream* s);

enum : uint32_t { kMidiDataSlotNotify = 0, kMidiDataSlotEditor = 1 };
constexpr uint32_t kMidiDataHoldRing = 2048;
constexpr uint32_t kMidiDataHoldMax = 640;
constexpr uint32_t kMidiDataLongMax = 2050;
constexpr uint32_t kMidiDataStallMs = 4999;

void MidiData_Init(void);
void MidiData_Request(MidiPort* port, uint32_t type, uint32_t argument, MidiDataReady callback, uint32_t slot);
uint8_t* MidiData_ApplyBuffer(void);
int32_t MidiData_Apply(MidiPort* port, uint32_t kind, uint32_t argument, uint32_t size, MidiDataApplied callback);
void MidiData_CancelPort(MidiPort* port);
int32_t MidiData_StartStream(MidiPort* port, MidiDataFill fill, SysExStream* stream);
int32_t MidiData_PortSend(MidiPort* port, const uint8_t* bytes, uint32_t length);
void MidiData_Ack(uint32_t kind, int32_t result);
void MidiData_AbortKind(uint32_t kind);
void MidiData_AbortApply(uint32_t kind);
// Ends a stream running to a port of that kind (the editor session closed).
void MidiData_EndStreamKind(uint32_t kind);
void MidiData_Prepared(uint32_t result, uint32_t size);
void MidiData_Applied(uint32_t result);
void MidiData_Tick(void);
// Counts one raw write of that kind owed an acknowledgement (or takes one back).
void MidiData_CountWrite(uint32_t kind, int32_t delta);
// Inspection: stream active, prepare/apply in flight, owed writes, held bytes.
uint32_t MidiData_IsStreaming(void);
uint32_t MidiData_IsPreparing(void);
uint32_t MidiData_IsApplying(void);
int32_t MidiData_Unacked(uint32_t kind);
uint32_t MidiData_HeldBytes(void);
// The channel-4 cells of the Bluetooth link's events (port state, payload
// size), which may come before MidiData_Init; it adds the rest.
void MidiData_RegisterLinkHandlers(void);
