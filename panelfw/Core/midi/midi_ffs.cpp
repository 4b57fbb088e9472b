/*
 * Answers the file commands of system-exclusive 0x60 in two steps. MidiFfs_Handle remembers the
 * command in s_F.lastSub and sends a first frame; when the peer acknowledges with sub-command 0x05
 * and a zero byte, Continue sends what follows, either the file data or a closing status. A read
 * depends on the position kept in s_F since the open command. s_F is shared by all ports, so one
 * exchange at a time can be followed.
 */
#include "panelfw/Core/midi/midi_ffs.h"

#include "common/formats/device_ids.h"
#include "common/sysex_codec.h"
#include "panelfw/Core/file_transfer.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/sysex_stream.h"

#include <cstring>

namespace {

constexpr char kFileName[] = "FLST_SEQ.KT2";
constexpr int32_t kWrongName = -6;

struct FfsState {
    uint8_t lastSub;
    uint32_t seq;
    int32_t status;
    uint32_t readPosition;
    uint32_t readLength;
};
FfsState s_F;
const uint8_t s_File[kMidiFfsFileLength] = {};
SysExStream s_Stream;

// F0 M 00 6E 60 <body> F7.
void Send(MidiPort* port, const uint8_t* body, uint32_t n)
{
    // The body may be at most 74 bytes: five header bytes go before it and F7 after it. The
    // longest one built here has 60.
    uint8_t m[80] = {0xF0, MidiManufacturerId, 0x00, MidiDeviceId, 0x60};
    std::memcpy(m + 5, body, n);
    m[5 + n] = 0xF7;
    MidiPort_Send(port, m, n + 6);
}

// Low seven bits first: 200 becomes 0x48 0x01.
void Seq(uint8_t* out2)
{
    out2[0] = static_cast<uint8_t>(s_F.seq & 0x7F);
    out2[1] = static_cast<uint8_t>((s_F.seq >> 7) & 0x7F);
}

// The value takes five 7-bit bytes, so negative codes such as kWrongName travel as their unsigned
// 32-bit pattern. The sequence counter does not move.
void StatusFrame(MidiPort* port, int32_t value)
{
    uint8_t b[6] = {0x03};
    SysEx_Encode32(static_cast<uint32_t>(value), b + 1);
    Send(port, b, sizeof b);
}

// 04 sub seq(2) <tag> ... : the frames that carry the sequence counter.
void SeqFrame(MidiPort* port, uint8_t* b, uint32_t n)
{
    Seq(b + 2);
    Send(port, b, n);
    s_F.seq++;
}

void InfoFrame(MidiPort* port, uint8_t sub, uint32_t value)
{
    uint8_t b[16] = {0x04, sub, 0, 0, 0x04, 0x00};
    SysEx_Encode32(value, b + 6);
    SeqFrame(port, b, sizeof b);
}

// Compares the 12 characters without a terminator; what follows the name is not looked at. For a
// name at 16 the message needs at least 28 bytes.
bool NameIs(const uint8_t* m, int32_t n, int32_t at)
{
    return n >= at + 12 && std::memcmp(m + at, kFileName, 12) == 0;
}

void Continue(MidiPort* port)
{
    switch (s_F.lastSub) {
    case 0x22:
        // InfoFrame sent number 0 and left the counter at 1, so the first acknowledgement starts
        // the data. That sets it to 2, and the next acknowledgement gets the status.
        if (s_F.seq == 1) {
            uint8_t h[11] = {0xF0, MidiManufacturerId, 0x00, MidiDeviceId, 0x60, 0x04, 0x22};
            Seq(h + 7);
            SysEx_Encode14(s_F.readLength, h + 9);
            if (SysExStream_Init(&s_Stream, h, sizeof h, s_File + s_F.readPosition,
                                 static_cast<int32_t>(s_F.readLength), kSysExStreamPacked, 1) != 0 ||
                MidiData_StartStream(port, SysExStream_Fill, &s_Stream) != 0) {
                // Counter and position are unchanged here, so another acknowledgement tries the
                // same block again.
                Log_Print(0, "[MidiFfs] read pack failed");
                return;
            }
            s_F.seq = 2;
            s_F.readPosition += s_F.readLength;
            return;
        }
        return StatusFrame(port, s_F.status);
    case 0x02:
    case 0x11:
    case 0x20:
    case 0x25:
    case 0x29:
        return StatusFrame(port, s_F.status);
    default:
        return;
    }
}

}  // namespace

void MidiFfs_Handle(MidiPort* port, const uint8_t* m, int32_t n)
{
    if (n < 7)
        return;
    const uint8_t sub = m[5];
    if (sub < 0x02 || sub > 0x29)
        return;
    // Handled before the switch because lastSub must keep naming the command being acknowledged.
    if (sub == 0x05) {
        if (m[6] == 0)
            Continue(port);
        return;
    }
    switch (sub) {
    case 0x02: {
        s_F.lastSub = sub;
        s_F.status = 0;
        uint8_t b[60] = {0x04, 0x02, 0, 0, 0x31};
        return SeqFrame(port, b, sizeof b);
    }
    case 0x11: {
        s_F.lastSub = sub;
        s_F.status = 0;
        uint8_t b[23] = {0x04, 0x11, 0, 0, 0x08};
        return SeqFrame(port, b, sizeof b);
    }
    case 0x20:
        s_F.lastSub = sub;
        if (!NameIs(m, n, 16))
            return StatusFrame(port, kWrongName);
        s_F.seq = 0;
        s_F.readPosition = 0;
        s_F.status = 0;
        return InfoFrame(port, 0x20, 0);
    case 0x21:
    case 0x27:
        // Finished with this one status: Continue has no case for these two, so a later
        // acknowledgement gets no answer.
        s_F.lastSub = sub;
        return StatusFrame(port, 0);
    case 0x22: {
        s_F.lastSub = sub;
        // The count is five 7-bit bytes at 11 to 15; a shorter message asks for 0.
        const uint32_t count = n >= 16 ? SysEx_Decode7(m + 11, 5) : 0;
        // Cannot wrap: the position starts at 0 and advances by lengths already cut to what is
        // left. Asking twice for 512 bytes gives 26, then 0.
        uint32_t len = kMidiFfsFileLength - s_F.readPosition;
        if (len > 512)
            len = 512;
        if (len > count)
            len = count;
        s_F.seq = 0;
        s_F.readLength = len;
        s_F.status = 0;
        return InfoFrame(port, 0x22, len);
    }
    case 0x25: {
        s_F.lastSub = sub;
        if (!NameIs(m, n, 8))
            return StatusFrame(port, kWrongName);
        s_F.status = 0;
        uint8_t b[35] = {0x04, 0x25, 0, 0, 0x17};
        std::memcpy(b + 10, kFileName, 12);
        SysEx_Encode32(kMidiFfsFileLength, b + 25);
        return SeqFrame(port, b, sizeof b);
    }
    case 0x29: {
        s_F.lastSub = sub;
        uint8_t answer[8] = {};
        // A failed query may have left part of an answer, so it is cleared and both words are
        // reported as 0.
        if (!FileTransfer_DiskFree(answer))
            std::memset(answer, 0, sizeof answer);
        s_F.status = 0;
        uint8_t b[21] = {0x04, 0x29, 0, 0, 0x08, 0x00};
        uint32_t w0, w1;
        std::memcpy(&w0, answer, 4);
        std::memcpy(&w1, answer + 4, 4);
        SysEx_Encode32(w0, b + 6);
        SysEx_Encode32(w1, b + 11);
        return SeqFrame(port, b, sizeof b);
    }
    default:
        // Storing the command makes a following acknowledgement end in Continue's default instead
        // of answering for an earlier command.
        s_F.lastSub = sub;
        Log_Print(0, "[MidiFfs] unsupported cmd 0x%02X", sub);
        return;
    }
}

void MidiFfs_Reset(void)
{
    s_F = FfsState{};
}
