#pragma once
// System-exclusive 0x66: a computer editor's bridge to fxcore's file service.
// Each operation is one channel-3 call of the file-transfer client; file data
// passes through the FileTransferWindow; each gets one answer frame.
#include "panelfw/Core/midi/midi_port.h"

#include <cstdint>

void FileTransferSysEx_Handle(MidiPort* port, const uint8_t* message, int32_t count);
