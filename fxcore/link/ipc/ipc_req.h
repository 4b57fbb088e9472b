#pragma once
// Reading a channel-2 request and answering with u32 words, for the command handlers.
#include "common/formats/ipc_message.h"
#include "fxcore/link/ipc/api_ipc.h"

#include <cstdint>
#include <initializer_list>

namespace ipc_req {

// Word i of the payload (the caller has checked the length).
inline uint32_t Word(const IpcMessage* m, uint32_t i)
{
    return IpcMessage_ReadU32(m->data + 4 * i);
}

// A payload of at least bytes.
inline bool Has(const IpcMessage* m, uint32_t bytes)
{
    return m && m->data && m->length >= bytes;
}

// RES cmd with the words as payload (at most 8).
inline void ReplyWords(uint32_t cmd, uint32_t status, std::initializer_list<uint32_t> words)
{
    uint8_t p[32];
    uint32_t n = 0;
    for (uint32_t w : words)
        if (n < 8)
            IpcMessage_WriteU32(p + 4 * n++, w);
    API_Ipc_SendRes(cmd, status, p, 4 * n);
}

}  // namespace ipc_req
