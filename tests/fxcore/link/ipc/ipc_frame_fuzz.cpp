// Arbitrary bytes in arbitrary reads through the framer and the channel-2
// dispatch rule: never out of bounds, every message whole.
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/ipc/dispatch/api_ipc_dispatch.h"
#include "fxcore/link/ipc/ipc_frame.h"

#include <cstdlib>
#include <cstring>

namespace {

void Touch(const IpcMessage* m)
{
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < m->length; ++i)
        sum += m->data[i];
}

const IpcCmdRow kTable[2] = {
    {{{Touch, 0}, {Touch, 4}, {Touch, 480}}},
    {{{nullptr, 0}, {Touch, 1}, {nullptr, 0}}},
};

void Sink(const uint8_t* bytes, uint32_t size, void*)
{
    if (size < kIpcHeaderSize || size > kIpcItemSize)
        std::abort();
    uint8_t item[kIpcItemSize];
    std::memcpy(item, bytes, size);
    IpcMessage m = IpcMessage_UnpackHeader(item);
    if (kIpcHeaderSize + m.length != size)
        std::abort();
    API_Ipc_Dispatch(kTable, 2, &m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static IpcFrameBuf buf;
    IpcFrame_Reset(&buf);
    // The first byte of each chunk gives the chunk's length.
    std::size_t off = 0;
    while (off < size) {
        std::size_t want = data[off++] * 4u + 1u;
        std::size_t room = 0;
        uint8_t* space = IpcFrame_Space(&buf, &room);
        std::size_t n = want < room ? want : room;
        if (n > size - off)
            n = size - off;
        std::memcpy(space, data + off, n);
        off += n;
        IpcFrame_Commit(&buf, n, Sink, nullptr);
        if (buf.fill >= kIpcFrameBufSize)
            std::abort();
    }
    return 0;
}
