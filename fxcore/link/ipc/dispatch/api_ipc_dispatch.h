#pragma once
// The receive side of the command API: the channel handlers, the dispatch rule
// of channels 2 and 4 over the command tables, and the start that registers
// them with the module callbacks. It sits above the command handlers, which
// answer through the senders of api_ipc.h.
#include "common/formats/ipc_message.h"
#include "fxcore/link/ipc/dispatch/ipc_cmd_table.h"

#include <cstdint>

// Sets the channel handlers (0 console, 1 events, 2 commands, 4 MIDI link),
// registers the module callbacks and starts the link. Called once at start-up.
void API_Ipc_Register(void);
// Receive threads end at their next failed read (power-off).
void API_Ipc_Stop(void);
// Waits up to ms milliseconds for the panel's shutdown-complete notification.
void API_Ipc_WaitPanelShutdown(int ms);

// The dispatch rule over a table of rows: a message with cmd beyond the table,
// kind above 2, an empty cell or a payload shorter than the cell needs is
// dropped without reply; otherwise the cell's handler is called.
void API_Ipc_Dispatch(const IpcCmdRow* table, uint32_t rows, const IpcMessage* message);
