// Receive-side framing of the link's byte stream.
#include "fxcore/link/ipc/ipc_frame.h"

#include <cstring>

// Cuts a byte stream into messages: the caller reads into the address from IpcFrame_Space, then
// IpcFrame_Commit hands on each complete message and moves an incomplete tail to the front for the
// next read.
void IpcFrame_Reset(IpcFrameBuf* buf)
{
    buf->fill = 0;
}

uint8_t* IpcFrame_Space(IpcFrameBuf* buf, std::size_t* room)
{
    // Held bytes never fill the buffer: a complete message is always taken out.
    if (buf->fill >= kIpcFrameBufSize)
        buf->fill = 0;
    *room = kIpcFrameBufSize - buf->fill;
    return buf->bytes + buf->fill;
}

int IpcFrame_Commit(IpcFrameBuf* buf, std::size_t n, IpcFrameSink sink, void* ctx)
{
    if (n > kIpcFrameBufSize - buf->fill)
        n = kIpcFrameBufSize - buf->fill;
    buf->fill += static_cast<uint32_t>(n);

    uint32_t pos = 0;
    int delivered = 0;
    while (buf->fill - pos >= kIpcHeaderSize) {
        const uint32_t length = IpcMessage_ReadU32(buf->bytes + pos + 12);
        if (length > kIpcMaxPayload) {
            buf->fill = 0;
            return -1;
        }
        const uint32_t size = kIpcHeaderSize + length;
        // With 40 bytes held and a first length of 8, 24 bytes are delivered; the remaining 16
        // wait if their header announces any payload.
        if (buf->fill - pos < size)
            break;
        if (sink)
            sink(buf->bytes + pos, size, ctx);
        ++delivered;
        pos += size;
    }
    if (pos > 0) {
        std::memmove(buf->bytes, buf->bytes + pos, buf->fill - pos);
        buf->fill -= pos;
    }
    return delivered;
}
