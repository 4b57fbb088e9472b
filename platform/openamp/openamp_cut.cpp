/*
 * Walks the messages at the front of the held bytes, each a header with its payload length at
 * offset 12, and returns where the last whole one ends.
 */
#include "platform/openamp/openamp_cut.h"

#include "common/formats/ipc_message.h"

size_t OpenAmpCut_Next(const uint8_t* held, size_t size, bool* all)
{
    *all = false;
    size_t pos = 0;
    while (size - pos >= kIpcHeaderSize) {
        const uint32_t len = IpcMessage_ReadU32(held + pos + 12);
        if (len > kIpcMaxPayload) {
            *all = true;
            // Whole messages ahead of the bad header go along in the same buffer.
            return size;
        }
        if (pos + kIpcHeaderSize + len > size)
            break;
        pos += kIpcHeaderSize + len;
    }
    return pos;
}
