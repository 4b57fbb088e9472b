/*
 * Serves file operations requested over system-exclusive 0x66. FileTransferSysEx_Handle checks the
 * operation, decodes its handle, count, path or data from 7-bit groups, makes the matching
 * FileTransfer call and answers on the same port before it returns. File data does not travel in
 * the call: a read is fetched from the shared window after it, a write is placed there before it.
 * Operations that return a value report failure as 0, and unlink reports it as a status.
 */
#include "panelfw/Core/midi/file_transfer_sysex.h"

#include "common/formats/device_ids.h"
#include "common/formats/file_transfer_window.h"
#include "common/formats/ipc_message.h"
#include "common/sysex_codec.h"
#include "panelfw/Core/file_transfer.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/sysex.h"
#include "platform/shm_window/shm_window.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr uint32_t kPathMax = 255;
constexpr char kUsbOnlyName[] = "cloud_server.txt";

// Indexed by operation minus 0x20, so the order must follow the codes: 0x25 gives entry 5,
// FindFirst.
const char* const kNames[] = {"Open",      "Close",    "Read",       "Write",    "Unlink", "FindFirst",
                              "FindNext",  "FindClose", "FileLength", "DiskFree", "Abort"};

// May return null when the window can't be reached; both callers check before touching the data.
uint8_t* Window(uint32_t offset)
{
    return static_cast<uint8_t*>(ShmWindow_At(static_cast<uint32_t>(kFileTransferWindowPhys) + offset));
}

// Reads five bytes, so callers first check that the frame reaches past at + 4.
uint32_t Value(const uint8_t* m, int32_t at)
{
    return SysEx_Decode7(m + at, 5);
}

// A path of `length` characters packed at `at`: 1 when it was whole. The
// buffer has room for 255 characters and their NUL.
bool Path(const uint8_t* m, int32_t n, int32_t lengthAt, char (&path)[kPathMax + 1])
{
    // Emptied first, so a frame refused below still leaves a terminated string.
    path[0] = 0;
    if (n <= lengthAt + 2)
        return false;
    const uint32_t length = SysEx_Decode7(m + lengthAt, 2);
    // Strictly greater, so at least one byte, the F7, must follow the packed characters. The
    // length is limited first, which keeps the terminator at path[length] inside the buffer.
    if (length > kPathMax || static_cast<uint32_t>(n) <= SysEx_PackedLength(length) + lengthAt + 2)
        return false;
    const int32_t got = SysEx_Unpack7Lsb(reinterpret_cast<uint8_t*>(path), kPathMax, m + lengthAt + 2,
                                         SysEx_PackedLength(length));
    if (got < 0 || static_cast<uint32_t>(got) < length)
        return false;
    path[length] = 0;
    return true;
}

// The refused form: a write of the cloud server file from a port other than USB.
bool UsbOnly(MidiPort* port, const char* path)
{
    // Only the last component counts: "a/b/cloud_server.txt" compares as "cloud_server.txt", and a
    // path without a slash is compared whole.
    const char* slash = std::strrchr(path, '/');
    const char* last = slash ? slash + 1 : path;
    if (port->kind == kMidiPortUsb || std::strcmp(last, kUsbOnlyName) != 0)
        return false;
    Log_Print(0, "[FileTransfer] %s is USB only (port=%d)", path, static_cast<int>(port->kind));
    return true;
}

// Writes bytes 0 to 4 and the last one, so builders leave those blank and pass the full length
// including F7.
void Send(MidiPort* port, uint8_t* f, uint32_t n)
{
    f[0] = 0xF0;
    f[1] = MidiManufacturerId;
    f[2] = 0x00;
    f[3] = MidiDeviceId;
    f[4] = 0x66;
    f[n - 1] = 0xF7;
    MidiPort_Send(port, f, n);
}

void ValueFrame(MidiPort* port, uint8_t op, uint32_t value)
{
    // Value in bytes 11 to 15 and F7 in byte 16; bytes 7 to 10 stay zero.
    uint8_t f[17] = {0, 0, 0, 0, 0, 0x03, op, 0, 0, 0, 0};
    SysEx_Encode32(value, f + 11);
    Send(port, f, sizeof f);
}

void Descriptor(MidiPort* port)
{
    uint8_t f[21] = {0, 0, 0, 0, 0, 0x04, 0x02, 0, 0};
    SysEx_Encode32(kFileTransferChunk, f + 9);
    SysEx_Encode32(kFileTransferChunk, f + 14);
    Send(port, f, sizeof f);
}

// A failed read, an unreachable window or an oversized count all end as n = 0, and the editor
// still gets a well-formed frame with no data and the checksum of zero bytes.
void ReadFrame(MidiPort* port, uint32_t handle, uint32_t count)
{
    uint8_t answer[4] = {};
    uint32_t n = 0;
    if (FileTransfer_Read(handle, count > kFileTransferChunk ? kFileTransferChunk : count, answer))
        n = IpcMessage_ReadU32(answer);
    // This count comes from the answer and decides how much is read from the window, so it is
    // checked again even though the request was limited.
    if (n > kFileTransferChunk)
        n = 0;
    const uint8_t* data = Window(offsetof(FileTransferWindow, readOut));
    if (!data)
        n = 0;
    // Built in the port's answer area (17 + 586 bytes at most).
    static_assert(17 + 586 <= kMidiPortAnswer, "read frame");
    uint8_t* f = port->answer;
    f[5] = 0x04;
    f[6] = 0x22;
    f[7] = 0;
    f[8] = 0;
    // Count in bytes 9 and 10, packed data from 11, then five checksum bytes and F7, which gives
    // 17 plus the packed length.
    SysEx_Encode14(n, f + 9);
    const uint32_t p = SysEx_Pack7Lsb(f + 11, data, n);
    SysEx_Encode32(SysEx_Crc32(data, n), f + 11 + p);
    Send(port, f, 17 + p);
}

void Write(MidiPort* port, const uint8_t* m, int32_t n)
{
    uint32_t written = 0;
    const uint32_t handle = n > 15 ? Value(m, 6) : 0;
    uint32_t c = n > 15 ? Value(m, 11) : 0;
    if (c > kFileTransferChunk)
        c = kFileTransferChunk;
    const uint32_t packed = SysEx_PackedLength(c);
    uint8_t* into = Window(offsetof(FileTransferWindow, writeIn));
    // The data starts at 16 and five checksum bytes follow it, so the checksum ends at packed + 20
    // and one more byte has to come after.
    if (into && static_cast<uint32_t>(n) > packed + 21) {
        // Decode into a copy first: a bad frame leaves the window alone.
        uint8_t bytes[kFileTransferChunk];
        const int32_t got = SysEx_Unpack7Lsb(bytes, kFileTransferChunk, m + 16, packed);
        // The checksum covers the decoded bytes, and the count really decoded, not the one asked
        // for, is used from here on.
        if (got >= 0 && SysEx_Decode7(m + 16 + packed, 5) == SysEx_Crc32(bytes, static_cast<uint32_t>(got))) {
            std::memcpy(into, bytes, static_cast<uint32_t>(got));
            uint8_t answer[4] = {};
            if (FileTransfer_Write(handle, static_cast<uint32_t>(got), answer))
                written = IpcMessage_ReadU32(answer);
        }
    }
    // Reached on every path, so a bad frame or failed call is answered with 0 written.
    ValueFrame(port, 0x23, written);
}

void EntryFrame(MidiPort* port, uint8_t op, bool asked, bool ok, const FileTransferFindEntry& e)
{
    // Stops one short of the array, so a name without a terminator can't run past it.
    uint32_t length = 0;
    while (length < sizeof e.name - 1 && e.name[length])
        length++;
    static_assert(21 + 292 <= kMidiPortAnswer, "entry frame");
    uint8_t* f = port->answer;
    f[5] = 0x04;
    f[6] = op;
    f[7] = e.valid ? 1 : 0;
    f[8] = e.isDirectory ? 1 : 0;
    // 0 only when the path was whole and the call succeeded; otherwise 1.
    f[9] = asked && ok ? 0 : 1;
    SysEx_Encode32(length, f + 10);
    const uint32_t p = SysEx_Pack7Lsb(f + 15, reinterpret_cast<const uint8_t*>(e.name), length);
    SysEx_Encode32(e.size, f + 15 + p);
    Send(port, f, 21 + p);
}

void Find(MidiPort* port, uint8_t op, const uint8_t* m, int32_t n)
{
    // Starts zeroed, so a failed find sends an empty name, and the name copy, one byte short,
    // keeps its terminator.
    FileTransferFindEntry e{};
    uint8_t answer[sizeof e] = {};
    bool asked = true, ok = false;
    if (op == 0x25) {
        char path[kPathMax + 1];
        // The path length sits at byte 9 for this operation, at 6 for unlink and file length, and
        // at 16 for open.
        asked = Path(m, n, 9, path);
        if (asked)
            ok = FileTransfer_FindFirst(path, answer) != 0;
    } else {
        ok = FileTransfer_FindNext(answer) != 0;
    }
    if (ok) {
        e.valid = IpcMessage_ReadU32(answer);
        e.isDirectory = IpcMessage_ReadU32(answer + 4);
        e.size = IpcMessage_ReadU32(answer + 8);
        std::memcpy(e.name, answer + 12, sizeof e.name - 1);
    }
    EntryFrame(port, op, asked, ok, e);
}

}  // namespace

void FileTransferSysEx_Handle(MidiPort* port, const uint8_t* m, int32_t n)
{
    if (!port || !m || n < 7)
        return;
    const uint8_t op = m[5];
    // Also keeps the kNames index within 0 to 10.
    if (op != 0x02 && (op < 0x20 || op > 0x2A)) {
        Log_Print(0, "[FileTransfer] recv 0x%02X %s", op, "?");
        return;
    }
    if (op == 0x02) {
        Log_Print(0, "[FileTransfer] recv 0x%02X %s", op, "GetDescriptor");
        return Descriptor(port);
    }
    Log_Print(0, "[FileTransfer] recv 0x%02X %s", op, kNames[op - 0x20]);
    char path[kPathMax + 1];
    uint8_t answer[8] = {};
    switch (op) {
    case 0x20: {
        uint32_t handle = 0;
        const uint32_t mode = n > 10 ? Value(m, 6) : 0;
        // The tests run left to right, so a broken path or refused write never reaches
        // FileTransfer_Open and the handle stays 0. The handle is the second word of the answer.
        if (Path(m, n, 16, path) && !(mode == 1 && UsbOnly(port, path)) && FileTransfer_Open(path, mode, answer))
            handle = IpcMessage_ReadU32(answer + 4);
        return ValueFrame(port, 0x20, handle);
    }
    case 0x21:
        FileTransfer_Close(n > 10 ? Value(m, 6) : 0);
        return SysEx_SendStatus(port, kSysExDone);
    case 0x22:
        return ReadFrame(port, n > 10 ? Value(m, 6) : 0, n > 15 ? Value(m, 11) : 0);
    case 0x23:
        return Write(port, m, n);
    case 0x24: {
        // Both the call and the first word of its answer must be non-zero to count as done.
        const bool ok = Path(m, n, 6, path) && !UsbOnly(port, path) && FileTransfer_Unlink(path, answer) &&
                        IpcMessage_ReadU32(answer) != 0;
        return SysEx_SendStatus(port, ok ? kSysExDone : kSysExFileFailed);
    }
    case 0x25:
    case 0x26:
        return Find(port, op, m, n);
    case 0x27:
        FileTransfer_FindClose();
        return SysEx_SendStatus(port, kSysExDone);
    case 0x28: {
        uint32_t length = 0;
        if (Path(m, n, 6, path) && FileTransfer_FileLength(path, answer))
            length = IpcMessage_ReadU32(answer + 4);
        return ValueFrame(port, 0x28, length);
    }
    case 0x29: {
        uint8_t f[22] = {0, 0, 0, 0, 0, 0x03, 0x29, 0, 0, 0, 0};
        // Zeroed beforehand, so a call that fills in nothing is reported as two zero words.
        uint8_t free8[8] = {};
        FileTransfer_DiskFree(free8);
        SysEx_Encode32(IpcMessage_ReadU32(free8), f + 11);
        SysEx_Encode32(IpcMessage_ReadU32(free8 + 4), f + 16);
        return Send(port, f, sizeof f);
    }
    case 0x2A:
        FileTransfer_Abort();
        return SysEx_SendStatus(port, kSysExDone);
    default:
        return;
    }
}
