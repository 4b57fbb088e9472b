#pragma once
// The command API on the link: registration of the channel handlers, the
// dispatch rule of channels 2 and 4, reply helpers and the senders that other
// modules call.
#include "common/ipc_message.h"
#include "fxcore/link/ipc_cmd_table.h"

#include <cstdint>

// Sets the channel handlers (0 console, 1 events, 2 commands, 4 MIDI link),
// registers the module callbacks and starts the link. Called once at start-up.
void API_Ipc_Register(void);
// Receive threads end at their next failed read (power-off).
void API_Ipc_Stop(void);
// Waits up to ms milliseconds for the panel's shutdown-complete notification.
void API_Ipc_WaitPanelShutdown(int ms);

// NTF StartupDone (61): application init has finished.
void API_Ipc_NotifyStartupDone(void);

// Channel-2 senders for command handlers; the result is not reported.
void API_Ipc_SendRes(uint32_t cmd, uint32_t status, const void* data, uint32_t length);
void API_Ipc_SendNtf(uint32_t cmd, const void* data, uint32_t length);

// The dispatch rule over a table of rows: a message with cmd beyond the table,
// kind above 2, an empty cell or a payload shorter than the cell needs is
// dropped without reply; otherwise the cell's handler is called.
void API_Ipc_Dispatch(const IpcCmdRow* table, uint32_t rows, const IpcMessage* message);
