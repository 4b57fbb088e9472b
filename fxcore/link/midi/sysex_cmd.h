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
