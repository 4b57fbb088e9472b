#pragma once
// The system-exclusive command set of fxcore's editor port (port B): patch
// dumps and receptions, device descriptions, the editor mode, the factory
// reset request and the file-command stub.
#include "common/sysex_codec.h"

#include <cstdint>

struct MidiPort;

// Registers the command side with the ports below it: SysEx_Dispatch as port
// B's system-exclusive handler, the editor's parameter change as the program
// change's target. Called once at start-up.
void SysEx_Init(void);
// The system-exclusive handler of port B.
void SysEx_Dispatch(MidiPort* port);
// F0 M 00 D 00 code F7 under the send lock, when the port can send.
void SysEx_SendStatus(MidiPort* port, uint32_t code);
