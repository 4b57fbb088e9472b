#pragma once
// The M33 end of the link to fxcore: five channels, each with a transmit
// queue drained by its "IPC Tx" task and a receive queue drained by its
// "IPC Process" task, which calls the channel's handler; one "IPC Rx" task
// polls OpenAMP when the mailbox signals.
#include "common/formats/ipc_cmd.h"
#include "common/formats/ipc_message.h"

#include <cstdint>

// The panel's in-memory message; payload is null when length is 0.
struct IpcMsgRef {
    uint32_t cmd;
    uint32_t kind;
    uint32_t status;
    uint32_t length;
    const uint8_t* payload;
};

typedef void (*IpcChannelHandler)(const IpcMsgRef* ref, const uint8_t* payload, uint32_t length);
typedef void (*IpcCellHandler)(const IpcMsgRef* ref);

// Channel-2 cells (cmd × 3 + kind) and channel-4 cells; empty cells drop.
extern IpcCellHandler g_IpcCh2Table[kIpcCmdCount * kIpcKindCount];
extern IpcCellHandler g_IpcCh4Table[kIpcMidiCmdCount * kIpcKindCount];

int32_t Ipc_Init(void);
// -1 (channel above 4, no descriptor, link not up), -2 (over 480 bytes,
// nothing queued) or 0 once queued (waits for room).
int32_t Ipc_Send(uint32_t ch, const IpcMsgRef* msg);
void Ipc_SetChannelHandler(uint32_t ch, IpcChannelHandler handler);
void Ipc_SetHandshakeDone(void);
uint32_t Ipc_IsHandshakeDone(void);
void Ipc_PumpUntilIdle(void);
int32_t Ipc_CloseEndpoints(void);
uint32_t Ipc_TxDropCount(uint32_t ch);
// Inspection: takes the oldest item waiting for transmission on ch into
// item (496 bytes) without waiting. 0, or -1 when none waits.
int32_t Ipc_TakeQueued(uint32_t ch, uint8_t* item);

void Ipc_OnChannel0(const IpcMsgRef* ref, const uint8_t* payload, uint32_t length);
void Ipc_OnChannel1(const IpcMsgRef* ref, const uint8_t* payload, uint32_t length);
void Ipc_DispatchCh2(const IpcMsgRef* ref, const uint8_t* payload, uint32_t length);
void Ipc_DispatchCh4(const IpcMsgRef* ref, const uint8_t* payload, uint32_t length);

// The mailbox's receive interrupt (line 152).
void Ipcc_RxIrqHandler(void);
