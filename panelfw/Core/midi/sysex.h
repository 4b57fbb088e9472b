#pragma once
// The system-exclusive dispatcher: the editor session, the identity reply,
// the device-level commands and the hand-over of the editor, file and
// file-transfer commands.
#include "common/sysex_codec.h"
#include "panelfw/Core/midi/midi_port.h"

#include <cstdint>

enum : uint32_t {
    kSysExDone = 0,
    kSysExStoreFailed = 3,
    kSysExFileFailed = 6,
    kSysExMalformed = 7,
    kSysExCrcMismatch = 8,
    kSysExBusy = 9,
    kSysExPatchRange = 10,
    kSysExEditorModeOff = 13,
    kSysExSessionHeld = 17,
};

// Whether a complete message may be handled now (NAM capture lets only its
// own messages through).
bool SysEx_Gate(const uint8_t* message, int32_t count);
void SysEx_Dispatch(MidiPort* port, uint32_t status, int32_t count);
void SysEx_SendStatus(MidiPort* port, uint32_t code);
MidiPort* SysEx_GetEditorPort(void);
void SysEx_SetEditorPort(MidiPort* port);
void SysEx_ReleaseEditorPort(MidiPort* port);
void SysEx_SendCurrentProgram(MidiPort* port, uint32_t program);
uint32_t SysEx_IsEditorMode(void);
// Start state: no session, editor mode off.
void SysEx_Reset(void);
