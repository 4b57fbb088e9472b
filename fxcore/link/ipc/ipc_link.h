#pragma once
// fxcore's side of the RPMsg link to the panel firmware: five channels, each
// with a receive, a process and a transmit thread.
#include "common/formats/ipc_message.h"

#include <cstdint>

// Stores the handler of a channel (above 4: ignored). May be called before or
// after IpcLink_Init; a later call replaces it.
void IpcLink_SetHandler(uint32_t channel, IpcHandler handler);
// The channel's handler (null above 4 or when none is set).
IpcHandler IpcLink_GetHandler(uint32_t channel);

// Binds and opens the five devices, starts their threads and queues the
// greeting. 0, or -1 when a channel could not be set up (the channels before
// it keep running).
int IpcLink_Init(void);

// Queues one message for the channel's transmit thread; blocks while its
// mailbox is full. 0; -1 for a null message, a channel above 4 or a channel
// without mailbox; -2 for a payload above 480 bytes (nothing queued).
int IpcLink_Send(uint32_t channel, const IpcMessage* message);

// Writes one message from the calling thread, bypassing the queue. 0; -1 for a
// null message, a channel above 4 or an unbound channel; -2 for a payload above
// 480 bytes; -3 when the write failed.
int IpcLink_SendDirect(uint32_t channel, const IpcMessage* message);

// Failed writes to the channel's device (0 for a channel above 4).
uint32_t IpcLink_GetErrorCount(uint32_t channel);

// Messages the channel took while it had no handler (0 for a channel above 4).
uint32_t IpcLink_GetDropCount(uint32_t channel);

// Receive threads end at their next failed read.
void IpcLink_Stop(void);
