// System-exclusive commands of fxcore's editor port.
#include "fxcore/link/midi/sysex_cmd.h"

#include "common/app_event.h"
#include "common/formats/device_ids.h"
#include "common/sysex_codec.h"
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/link/midi/midi_data.h"
#include "fxcore/link/midi/midi_efx_editor.h"
#include "fxcore/link/midi/midi_patch.h"
#include "fxcore/link/midi/midi_port.h"
#include "fxcore/link/midi/midi_tx.h"
#include "fxcore/link/midi/sysex_dump.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Answers system-exclusive messages that already lie assembled in the port's receive buffer.
// SysEx_Dispatch picks a case by the command byte rx[4]; the case replies with a short fixed body,
// calls a dump sender or takes in a patch image. Received images are unpacked into the shared dump
// buffer under the send lock, checked there, and then stored or made the current patch. The two
// variables here carry the file command's state from one message to the next.
uint8_t s_LastFileOp = 0;
uint32_t s_FileSeq = 0;

// A fixed reply after the frame head.
void SendFixed(MidiPort* p, const uint8_t* body, uint32_t n)
{
    if (!p->send)
        return;
    // The lock is taken here, so callers must have released it first; the reception code below
    // does so before its status is sent.
    MidiPort_SendLock();
    uint32_t at = SysExDump_Head(p);
    std::memcpy(p->tx + at, body, n);
    at += n;
    p->tx[at++] = 0xF7;
    MidiPort_SendTx(p, at);
    MidiPort_SendUnlock();
}

// Unpacks one patch image into the dump buffer from the n packed bytes
// there are, reading at most kSysExPackedPatch of them; the bytes unpacked.
uint32_t UnpackDump(const uint8_t* in, uint32_t n)
{
    // The limit keeps the checksum, which follows the packed image, from being unpacked as patch
    // data.
    const uint32_t take = n < kSysExPackedPatch ? n : kSysExPackedPatch;
    const int32_t got = SysEx_UnpackMsb(SysExDump_Buffer(), kSysExPatchBytes, in, take);
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

// Patch reception (0x08 and 0x45): the status to answer.
uint32_t Receive(MidiPort* p, int32_t patch, uint32_t sizeAt, uint32_t dataAt)
{
    if (patch < 0 || patch > 199) {
        std::printf("[MidiPatch] pno=%d が範囲外\n", patch);
        return 10;
    }
    // The size field is two 7-bit bytes. A message too short to hold both counts as size 0 and is
    // answered with 7, like a wrong size.
    const uint32_t size = static_cast<uint32_t>(p->rxCount) > sizeAt + 1 ? SysEx_Decode7(p->rx + sizeAt, 2) : 0;
    if (size != kSysExPatchBytes) {
        std::printf("[MidiPatch] size=%u 期待=%u\n", size, kSysExPatchBytes);
        return 7;
    }
    MidiPort_SendLock();
    const int32_t end = p->rxCount > 0 && p->rx[p->rxCount - 1] == 0xF7 ? p->rxCount - 1 : p->rxCount;
    // Only the bytes received before F7 count: the data, then five checksum bytes.
    const uint32_t avail = end > static_cast<int32_t>(dataAt) ? static_cast<uint32_t>(end) - dataAt : 0;
    // With 20 bytes received, F7 last and the data at 10, end is 19, avail is 9 and data is 4.
    // Fewer than five bytes give 0 instead of wrapping round.
    const uint32_t data = avail >= 5 ? avail - 5 : 0;
    const uint32_t n = UnpackDump(p->rx + dataAt, data);
    if (n < kSysExPatchBytes) {
        MidiPort_SendUnlock();
        std::printf("[MidiPatch] 復号長 %u != %u (count=%d)\n", n, kSysExPatchBytes, p->rxCount);
        return 7;
    }
    const uint32_t rx = SysEx_Decode7(p->rx + dataAt + kSysExPackedPatch, 5);
    // The checksum is computed over the unpacked image, as SysExDump_Pack does when sending, so
    // the two ends compare the same bytes.
    const uint32_t calc = SysEx_DumpCrc(SysExDump_Buffer(), kSysExPatchBytes);
    if (rx != calc) {
        MidiPort_SendUnlock();
        std::printf("[MidiPatch] CRC calc=%08X rx=%08X\n", calc, rx);
        return 8;
    }
    // Both words are copied out while the lock is held, because the log lines after the unlock
    // still print them and the buffer may be refilled by then.
    uint32_t used, ck;
    std::memcpy(&used, SysExDump_Buffer() + 12, 4);
    std::memcpy(&ck, SysExDump_Buffer() + 4, 4);
    if (std::memcmp(SysExDump_Buffer(), "PTCF", 4) != 0 || used > 32) {
        MidiPort_SendUnlock();
        std::printf("[MidiPatch] PTCF不一致 または UsedUnitNum=%u\n", used);
        return 6;
    }
    // The image is stored straight from the shared buffer, so the lock has to stay held until
    // PatchStore returns.
    const int32_t rc = PatchStore(static_cast<uint32_t>(patch), SysExDump_Buffer(), kSysExPatchBytes, 1);
    MidiPort_SendUnlock();
    if (rc != 0) {
        std::printf("[MidiPatch] PatchStore失敗 pno=%d ckSize=%u\n", patch, ck);
        return 3;
    }
    std::printf("[MidiPatch] pno=%d 保存完了 ckSize=%u\n", patch, ck);
    return 0;
}

void EditBufferWrite(MidiPort* p)
{
    // Seven bytes is the least that leaves data: end is then at least 6, so end - 5 stays positive
    // and the cast below cannot wrap. Nothing is answered on this path, whether the image is
    // accepted or not.
    if (p->rxCount < 7)
        return;
    MidiPort_SendLock();
    const int32_t end = p->rx[p->rxCount - 1] == 0xF7 ? p->rxCount - 1 : p->rxCount;
    const uint32_t n = UnpackDump(p->rx + 5, static_cast<uint32_t>(end - 5));
    const bool ok = n == kSysExPatchBytes && std::memcmp(SysExDump_Buffer(), "PTCF", 4) == 0;
    // The copy lets the lock go before PatchChange runs, which then no longer depends on the dump
    // buffer.
    static PatchImage image;
    if (ok)
        std::memcpy(&image, SysExDump_Buffer(), sizeof image);
    MidiPort_SendUnlock();
    if (ok)
        PatchChange(&image, g_CurPatchNo, 0xFFFFFFFFu, 1, 0);
}

void FileCommand(MidiPort* p)
{
    const uint8_t sub = p->rx[5];
    if (sub == 0x05) {
        // Answered only while the last other file command was 0x02. This branch returns before
        // s_LastFileOp is updated, so a repeated 0x05 is answered again.
        if (s_LastFileOp == 0x02 && p->rx[6] == 0) {
            uint8_t body[7] = {0x60, 0x03};
            SysEx_Encode32(0, body + 2);
            SendFixed(p, body, sizeof body);
        }
        return;
    }
    s_LastFileOp = sub;
    if (sub == 0x02) {
        // The 61 bytes are 3 + 2 + 6 + 15 + 1 + 5 + 14 + 15. The array starts out zeroed, so the
        // last two runs just move the index forward.
        uint8_t b[61] = {0x60, 0x04, 0x02};
        uint32_t at = 3;
        SysEx_Encode14(s_FileSeq++, b + at);
        at += 2;
        const uint8_t fixed[6] = {0x31, 0, 0, 0, 0, 0};
        std::memcpy(b + at, fixed, 6);
        at += 6;
        for (uint32_t v : {512u, 512u, 1u}) {
            SysEx_Encode32(v, b + at);
            at += 5;
        }
        b[at++] = 0;
        SysEx_Encode32(4095, b + at);
        at += 5;
        at += 14;       // fourteen zero bytes
        at += 3 * 5;    // three zeros in 7x5 form
        SendFixed(p, b, at);
    } else if (sub >= 0x06 && sub <= 0x0A) {
        const uint8_t b[3] = {0x60, 0x05, 0x00};
        SendFixed(p, b, sizeof b);
    }
}

}  // namespace

void SysEx_Init(void)
{
    MidiPort_SetSysExHandler(SysEx_Dispatch);
    MidiPort_SetPrmChangeHandler(MidiEfxEditor_PrmChange);
}

void SysEx_SendStatus(MidiPort* port, uint32_t code)
{
    // The mask keeps the code a legal data byte; a value with the top bit set would break the
    // message.
    const uint8_t b[2] = {0x00, static_cast<uint8_t>(code & 0x7F)};
    SendFixed(port, b, sizeof b);
}

void SysEx_Dispatch(MidiPort* p)
{
    std::printf("[MIDI-DEBUG] SysEx Received -> ID: %02X %02X, Data[4]: %02X\n", p->rx[1], p->rx[2], p->rx[4]);
    // Universal messages carry 0x7E in place of the manufacturer id. Only the identity request 06
    // 01 is answered, and the return keeps the others from being read as commands.
    if (p->rx[1] == 0x7E) {
        if (p->rx[3] == 0x06 && p->rx[4] == 0x01)
            MidiPort_SendIdentity(p);
        return;
    }
    const uint8_t cmd = p->rx[4];
    if (cmd < 0x05 || cmd > 0x64)
        return;
    switch (cmd) {
    case 0x05:
    case 0x50:
    case 0x51: SysEx_SendStatus(p, 0); break;
    case 0x07: {
        const uint8_t b[5] = {0x06, 0x48, 0x01, 0x74, 0x4A};
        SendFixed(p, b, sizeof b);
        break;
    }
    // Bytes 5 and 7 are the tens and the units: 13 and 7 make patch 137. The size sits at 8 and
    // the data at 10, the layout that MIDI_Tx_PatchDataDump sends.
    case 0x08: SysEx_SendStatus(p, Receive(p, p->rx[7] + 10 * p->rx[5], 8, 10)); break;
    case 0x09: {
        const uint32_t patch = p->rx[7] + 10u * p->rx[5];
        // The range is checked here because the dump sender returns silently for a patch above
        // 199, which would leave the request without an answer.
        if (patch > 199)
            SysEx_SendStatus(p, 10);
        else
            MIDI_Tx_PatchDataDump(p, patch);
        break;
    }
    case 0x28: EditBufferWrite(p); break;
    case 0x29: MIDI_Tx_EditBuffer(p); break;
    case 0x33: MidiPatch_SendProgram(p, g_CurPatchNo); break;
    case 0x44: {
        uint8_t b[25] = {0x43, 0x48, 0x01, 0x74, 0x4A, 0x48, 0x01, 0x0A, 0x00, 0x02};
        SendFixed(p, b, sizeof b);
        break;
    }
    case 0x45: {
        // As a signed number, a decoded value too large for int32_t turns negative and fails the
        // range check in Receive.
        const int32_t patch = static_cast<int32_t>(SysEx_DecodePatchNumber(p->rx + 5));
        SysEx_SendStatus(p, Receive(p, patch, 11, 13));
        break;
    }
    case 0x46: {
        const uint32_t patch = SysEx_DecodePatchNumber(p->rx + 5);
        if (patch > 199)
            SysEx_SendStatus(p, 10);
        else
            MidiPatch_SendAdvancedDump(p, patch);
        break;
    }
    case 0x48: {
        uint8_t b[17] = {0x47};
        SysEx_Encode32(4, b + 1);
        SysEx_Encode64(1, 0, b + 6);
        b[16] = 0x0E;
        SendFixed(p, b, sizeof b);
        break;
    }
    case 0x52:
        MidiEfxEditor_SetMode(1);
        SysEx_SendStatus(p, 0);
        break;
    case 0x53:
        MidiEfx_ScanEnd();
        MidiEfxEditor_SetMode(0);
        SysEx_SendStatus(p, 0);
        break;
    case 0x55: {
        const uint8_t* table = nullptr;
        uint32_t n = 0;
        MidiData_BuildModelTable(0, &table, &n);
        uint8_t b[91] = {0x54};
        std::memcpy(b + 1, table, n);
        SendFixed(p, b, 1 + n);
        break;
    }
    case 0x5A: {
        // The status goes out before the event is posted, so the reply does not wait for whatever
        // the event sets off.
        SysEx_SendStatus(p, 0);
        const AppEvent e = AppEvent_Make(kEvSrcSystem, 4, 17, 0, 0);
        EventQueue_Post(&e);
        break;
    }
    case 0x60: FileCommand(p); break;
    case 0x64: MidiEfxEditor_Handle(p); break;
    default: break;  // 0x12, 0x56, 0x57 and the rest: no answer
    }
}
