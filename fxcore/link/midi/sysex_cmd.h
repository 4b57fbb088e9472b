#pragma once
// The system-exclusive command set of fxcore's editor port (port B): patch
// dumps and receptions, device descriptions, the editor mode, the factory
// reset request and the file-command stub.
#include "common/sysex_codec.h"

#include <cstdint>

struct MidiPort;

// The system-exclusive handler of port B.
void SysEx_Dispatch(MidiPort* port);
// F0 M 00 D 00 code F7 under the send lock, when the port can send.
void SysEx_SendStatus(MidiPort* port, uint32_t code);

void MIDI_Tx_PatchDataDump(MidiPort* port, uint32_t patch);
void MIDI_Tx_EditBuffer(MidiPort* port);
void s_MIDI_Tx_AdvancedPatchDataDump_Body(MidiPort* port, uint32_t a, uint32_t b, uint32_t c);
void MidiPatch_SendAdvancedDump(MidiPort* port, uint32_t patch);
void MidiPatch_SendProgram(MidiPort* port, uint32_t patch);
