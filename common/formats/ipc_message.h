#pragma once
// The message of the control link between fxcore and the panel firmware.
//
// On the wire: a 16-byte little-endian header (cmd, kind, status, length), no
// padding, magic or checksum, followed by `length` payload bytes (0 to 480).
// Both sides queue messages as fixed 496-byte items: header, then payload.
#include <cstddef>
#include <cstdint>
#include <cstring>

enum IpcChannel : uint32_t {
    IPC_CH_CONSOLE = 0,  // console text from the panel
    IPC_CH_EVENT = 1,    // panel events and ping
    IPC_CH_UI = 2,       // the command API
    IPC_CH_FILE = 3,     // file transfer
    IPC_CH_MIDI = 4,     // the MIDI link
};

enum IpcKind : uint32_t {
    REQ = 0,  // request
    RES = 1,  // response, normally with the cmd of the request it answers
    NTF = 2,  // notification
};

constexpr uint32_t kIpcChannelCount = 5;
constexpr uint32_t kIpcKindCount = 3;
constexpr uint32_t kIpcHeaderSize = 16;
constexpr uint32_t kIpcMaxPayload = 480;
constexpr uint32_t kIpcItemSize = kIpcHeaderSize + kIpcMaxPayload;  // 496
constexpr uint32_t kIpcQueueDepth = 256;
// RPMsg endpoint of channel n.
constexpr uint32_t kIpcEndpointBase = 0x400;

// The message in memory. `data` is null when `length` is 0. A sender owns its
// record and payload; a handler's `data` is valid only during the call.
struct IpcMessage {
    uint32_t cmd;
    uint32_t kind;
    uint32_t status;
    uint32_t length;
    const uint8_t* data;
};

typedef void (*IpcHandler)(const IpcMessage* message);

inline uint32_t IpcMessage_ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void IpcMessage_WriteU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Writes the four header fields of m into out[0..15].
inline void IpcMessage_PackHeader(const IpcMessage* m, uint8_t* out)
{
    IpcMessage_WriteU32(out + 0, m->cmd);
    IpcMessage_WriteU32(out + 4, m->kind);
    IpcMessage_WriteU32(out + 8, m->status);
    IpcMessage_WriteU32(out + 12, m->length);
}

// Reads the header at in[0..15]; data is set to the bytes after it when
// length is not 0, else null. The caller checks length against what it holds.
inline IpcMessage IpcMessage_UnpackHeader(const uint8_t* in)
{
    IpcMessage m;
    m.cmd = IpcMessage_ReadU32(in + 0);
    m.kind = IpcMessage_ReadU32(in + 4);
    m.status = IpcMessage_ReadU32(in + 8);
    m.length = IpcMessage_ReadU32(in + 12);
    m.data = m.length ? in + kIpcHeaderSize : nullptr;
    return m;
}

// Fills a 496-byte item from m: header, then the payload. A null data or a
// length of 0 gives a header-only item. Returns the bytes used (16 + length),
// or 0 when the payload is above 480 bytes (nothing written).
inline uint32_t IpcMessage_ToItem(const IpcMessage* m, uint8_t* item)
{
    if (m->length > kIpcMaxPayload)
        return 0;
    IpcMessage h = *m;
    if (!h.data || h.length == 0)
        h.length = 0;
    IpcMessage_PackHeader(&h, item);
    if (h.length)
        std::memcpy(item + kIpcHeaderSize, h.data, h.length);
    return kIpcHeaderSize + h.length;
}
