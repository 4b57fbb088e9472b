#pragma once
// The table that routes each channel-2 (cmd, kind) to its handler; channel 4
// has a table of the same shape. The command ids are common/formats/ipc_cmd.h's.
#include "common/formats/ipc_cmd.h"
#include "common/formats/ipc_message.h"

#include <cstdint>



// A cell without handler is empty. A request shorter than min_length bytes
// (or without payload when min_length is not 0) is not handed to the handler.
struct IpcCmdCell {
    IpcHandler handler;
    uint32_t min_length;
};

// One command: its cells indexed by IpcKind (REQ, RES, NTF).
struct IpcCmdRow {
    IpcCmdCell cell[kIpcKindCount];
};

extern const IpcCmdRow g_IpcCmdTable[kIpcCmdCount];
extern const IpcCmdRow g_IpcMidiTable[kIpcMidiCmdCount];
