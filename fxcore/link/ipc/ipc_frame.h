#pragma once
// Receive-side framing of the link's byte stream into whole messages.
//
// The buffer holds two maximal messages. A header announcing more than 480
// payload bytes drops everything held; there is no search for a header, so the
// next message that starts a read is the next one delivered.
#include "common/formats/ipc_message.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kIpcFrameBufSize = 2 * kIpcItemSize;  // 992

struct IpcFrameBuf {
    uint8_t bytes[kIpcFrameBufSize];
    uint32_t fill;
};

// Called for each complete message: its header and payload, 16 + length bytes.
typedef void (*IpcFrameSink)(const uint8_t* message, uint32_t size, void* ctx);

void IpcFrame_Reset(IpcFrameBuf* buf);
// Where the next read goes; *room gets how many bytes it may take.
uint8_t* IpcFrame_Space(IpcFrameBuf* buf, std::size_t* room);
// Takes n bytes just read into the space and hands every complete message to
// sink, in order. Returns the number of messages handed on, or -1 when an
// oversized header made it drop what it held.
int IpcFrame_Commit(IpcFrameBuf* buf, std::size_t n, IpcFrameSink sink, void* ctx);
