/*
 * Receives the complete SysEx messages of a port and acts on the command byte at index 4. One port
 * at a time can hold the editor session; while it does, the other ports get a status instead of
 * service, except for identity requests. Patch writes are unpacked into the shared apply buffer,
 * checked and handed to MidiData_Apply, whose result returns as a status. Dumps go the other way:
 * MidiData_Request calls a ready function, which sets up s_Stream and starts sending. The larger
 * command groups are passed on to their own handlers.
 */
#include "panelfw/Core/midi/sysex.h"

#include "common/formats/device_ids.h"
#include "common/sysex_codec.h"
#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/efx_editor.h"
#include "panelfw/Core/midi/file_transfer_sysex.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/midi_ffs.h"
#include "panelfw/Core/midi/midi_settings.h"
#include "panelfw/Core/midi/rig_set.h"
#include "panelfw/Core/ui_calls.h"

#include <cstring>

namespace {

constexpr uint32_t kUiModeNamCapture = 17;
// The 5 extra bytes are the CRC in 7-bit groups. EditBufferWrite tells the form with a CRC from
// the one without by this exact length.
constexpr uint32_t kEditBufferCrcForm = kSysExPackedPatch + 5;  // a packed image and its dump CRC

MidiPort* s_EditorPort;
uint32_t s_EditorMode;
// The stream of the dispatcher's own dumps (one at a time: a prepare never
// starts while a stream runs).
SysExStream s_Stream;
// The patch number of the running dump request, kept because the ready function is not given it.
uint32_t s_AdvPatch;

MidiPort* EditorPort()
{
    return __atomic_load_n(&s_EditorPort, __ATOMIC_RELAXED);
}

// Frames a short answer. The array holds 32 bytes and 6 of them are framing, so n may be at most
// 26; the longest answer here has 24.
void SendFrame(MidiPort* port, uint8_t command, const uint8_t* data, uint32_t n)
{
    uint8_t m[32] = {0xF0, MidiManufacturerId, 0x00, MidiDeviceId, command};
    std::memcpy(m + 5, data, n);
    m[5 + n] = 0xF7;
    MidiPort_Send(port, m, n + 6);
}

// Bank select goes first, as a receiver applies it with the program change that follows. With a
// bank size of 10, program 57 becomes bank 5, program 7; with 128, program 150 becomes bank 1,
// program 22.
void SendProgram(MidiPort* port, uint32_t bankSize, uint32_t program)
{
    const uint32_t bank = program / bankSize;
    const uint8_t msb[3] = {0xB0, 0x00, static_cast<uint8_t>((bank >> 7) & 0x7F)};
    const uint8_t lsb[3] = {0xB0, 0x20, static_cast<uint8_t>(bank & 0x7F)};
    const uint8_t pc[2] = {0xC0, static_cast<uint8_t>((program - bankSize * bank) & 0x7F)};
    MidiPort_Send(port, msb, 3);
    MidiPort_Send(port, lsb, 3);
    MidiPort_Send(port, pc, 2);
}

void SendIdentity(MidiPort* port)
{
    uint8_t m[15] = {0xF0, 0x7E, 0x00, 0x06, 0x02, MidiManufacturerId, MidiDeviceId, 0x00, 0x2E, 0x00};
    for (int i = 0; i < 4; i++)
        m[10 + i] = static_cast<uint8_t>(port->version[i] & 0x7F);
    m[14] = 0xF7;
    if (port->send)
        port->send(m, sizeof m);
}

void ApplyAnswered(MidiPort* port, uint32_t result)
{
    SysEx_SendStatus(port, result);
}

// When the apply is accepted, the status comes later through ApplyAnswered. When it is refused,
// busy is sent here, so the sender gets one status either way.
void StartApply(MidiPort* port, uint32_t kind, uint32_t argument, uint32_t size)
{
    if (MidiData_Apply(port, kind, argument, size, ApplyAnswered) != 0)
        SysEx_SendStatus(port, kSysExBusy);
}

void EditBufferWrite(MidiPort* port, const uint8_t* m, int32_t n)
{
    if (n < 7 || m[n - 1] != 0xF7)
        return SysEx_SendStatus(port, kSysExMalformed);
    uint8_t* out = MidiData_ApplyBuffer();
    if (!out)
        return SysEx_SendStatus(port, kSysExBusy);
    // 5 header bytes and F7 are taken off; the length test above leaves at least one byte.
    const uint32_t payload = static_cast<uint32_t>(n) - 6;
    const bool crcForm = payload == kEditBufferCrcForm;
    const uint32_t packed = crcForm ? payload - 5 : payload;
    const int32_t got = SysEx_UnpackMsb(out, kMidiDataMax, m + 5, packed);
    if (got <= 0)
        return SysEx_SendStatus(port, kSysExMalformed);
    if (crcForm) {
        // The CRC is taken over the unpacked bytes, so the data must be in the apply buffer before
        // it can be checked. A mismatch returns before StartApply, and the patch is not changed.
        if (SysEx_DumpCrc(out, static_cast<uint32_t>(got)) != SysEx_Decode7(m + 5 + packed, 5))
            return SysEx_SendStatus(port, kSysExCrcMismatch);
    } else if (got > static_cast<int32_t>(kSysExPatchBytes)) {
        return SysEx_SendStatus(port, kSysExMalformed);
    }
    StartApply(port, 0, 0, static_cast<uint32_t>(got));
}

void AdvancedPatchWrite(MidiPort* port, const uint8_t* m, int32_t n)
{
    if (n < 13)
        return;
    const uint32_t patch = SysEx_DecodePatchNumber(m + 5);
    if (patch > 199)
        return SysEx_SendStatus(port, kSysExPatchRange);
    const uint32_t size = SysEx_Decode7(m + 11, 2);
    // Around the packed data lie 13 bytes in front (5 header, 6 patch number, 2 size) and 6 behind
    // (5 CRC, F7), so n must be at least the packed length + 19.
    if (size == 0 || static_cast<uint32_t>(n) <= SysEx_PackedLength(size) + 18 || m[n - 1] != 0xF7)
        return SysEx_SendStatus(port, kSysExMalformed);
    uint8_t* out = MidiData_ApplyBuffer();
    if (!out)
        return SysEx_SendStatus(port, kSysExBusy);
    const uint32_t packed = static_cast<uint32_t>(n) - 13 - 6;
    const int32_t got = SysEx_UnpackMsb(out, kMidiDataMax, m + 13, packed);
    // The unpacked length must match the size named in the header exactly.
    if (got != static_cast<int32_t>(size))
        return SysEx_SendStatus(port, kSysExMalformed);
    if (SysEx_DumpCrc(out, size) != SysEx_Decode7(m + n - 6, 5))
        return SysEx_SendStatus(port, kSysExCrcMismatch);
    StartApply(port, 1, patch, size);
}

void AdvancedPatchReady(MidiPort* port, const uint8_t* data, uint32_t size)
{
    if (size > kSysExPatchBytes) {
        Log_Print(0, "[MIDI] adv patch dump size over: %lu", static_cast<unsigned long>(size));
        return;
    }
    const uint32_t p = s_AdvPatch;
    uint8_t header[13] = {0xF0, MidiManufacturerId, 0x00, MidiDeviceId, 0x45};
    SysEx_EncodePatchNumber(p, header + 5);
    // The header names the full patch size and not the real one, so a shorter patch is padded to
    // it below; otherwise header and data would disagree.
    SysEx_Encode14(kSysExPatchBytes, header + 11);
    SysExStream_Init(&s_Stream, header, sizeof header, data, static_cast<int32_t>(size), kSysExStreamPacked, 1);
    SysExStream_Pad(&s_Stream, kSysExPatchBytes);
    MidiData_StartStream(port, SysExStream_Fill, &s_Stream);
}

void TableReady(MidiPort* port, const uint8_t* data, uint32_t size)
{
    const uint8_t header[5] = {0xF0, MidiManufacturerId, 0x00, MidiDeviceId, 0x54};
    SysExStream_Init(&s_Stream, header, sizeof header, data, static_cast<int32_t>(size), 0, 0);
    MidiData_StartStream(port, SysExStream_Fill, &s_Stream);
}

}  // namespace

// Lets everything through except in UI mode 17. There it passes identity requests, opening (0x50)
// and closing (0x51) a session, 0x66, and 0x64 with 0x57 behind it.
bool SysEx_Gate(const uint8_t* m, int32_t count)
{
    if (get_var_ui_mode() != static_cast<int32_t>(kUiModeNamCapture))
        return true;
    if (count < 5 || m[0] != 0xF0)
        return false;
    if (m[1] == 0x7E)
        return m[3] == 0x06 && m[4] == 0x01;
    if (m[1] != MidiManufacturerId)
        return false;
    if (m[4] == 0x50 || m[4] == 0x51 || m[4] == 0x66)
        return true;
    return m[4] == 0x64 && count > 5 && m[5] == 0x57;
}

void SysEx_SendStatus(MidiPort* port, uint32_t code)
{
    const uint8_t c = static_cast<uint8_t>(code & 0x7F);
    SendFrame(port, 0x00, &c, 1);
}

MidiPort* SysEx_GetEditorPort(void)
{
    return EditorPort();
}

void SysEx_SetEditorPort(MidiPort* port)
{
    __atomic_store_n(&s_EditorPort, port, __ATOMIC_RELAXED);
}

// Does nothing unless this port holds the session, so one port cannot end another's. Open requests
// and streams of the port are ended with it.
void SysEx_ReleaseEditorPort(MidiPort* port)
{
    if (!port || EditorPort() != port)
        return;
    SysEx_SetEditorPort(nullptr);
    MidiData_CancelPort(port);
    MidiData_EndStreamKind(port->kind);
}

void SysEx_SendCurrentProgram(MidiPort* port, uint32_t program)
{
    // The editor port gets banks of 10 whatever the setting; other ports get banks of 128 when the
    // PC mode is not 0.
    uint32_t bankSize = 10;
    if (EditorPort() != port && MidiSettings_PcMode() != 0)
        bankSize = 128;
    SendProgram(port, bankSize, program);
}

uint32_t SysEx_IsEditorMode(void)
{
    return __atomic_load_n(&s_EditorMode, __ATOMIC_RELAXED);
}

void SysEx_Reset(void)
{
    SysEx_SetEditorPort(nullptr);
    __atomic_store_n(&s_EditorMode, 0u, __ATOMIC_RELAXED);
}

void SysEx_Dispatch(MidiPort* port, uint32_t, int32_t n)
{
    const uint8_t* m = port->buffer;
    if (port->kind == kMidiPortDin || n < 2)
        return;
    // Identity requests are answered before the session test, so a device can be found while
    // another port holds the session.
    if (m[1] == 0x7E) {
        if (n >= 6 && m[3] == 0x06 && m[4] == 0x01)
            SendIdentity(port);
        return;
    }
    MidiPort* holder = EditorPort();
    if (holder && holder != port)
        return SysEx_SendStatus(port, kSysExSessionHeld);
    // From here on byte 4 is read, and a valid command has at least 6 bytes: 5 header bytes and
    // F7.
    if (n < 6)
        return;
    switch (m[4]) {
    case 0x28:
        return EditBufferWrite(port, m, n);
    case 0x33:
        return SendProgram(port, 10, static_cast<uint32_t>(get_var_rig_number()));
    case 0x44: {
        uint8_t d[24] = {0x48, 0x01, 0x74, 0x4A, 0x48, 0x01, 0x0A, 0x00, 0x02};
        return SendFrame(port, 0x43, d, sizeof d);
    }
    case 0x45:
        return AdvancedPatchWrite(port, m, n);
    case 0x46:
        // 5 header bytes, 6 for the patch number and F7.
        if (n < 12)
            return;
        if (SysEx_DecodePatchNumber(m + 5) > 199)
            return SysEx_SendStatus(port, kSysExPatchRange);
        s_AdvPatch = SysEx_DecodePatchNumber(m + 5);
        return MidiData_Request(port, 1, s_AdvPatch, AdvancedPatchReady, kMidiDataSlotEditor);
    case 0x48: {
        uint8_t d[16];
        SysEx_Encode32(4, d);
        SysEx_Encode64(1, 0, d + 5);
        d[15] = 0x0E;
        return SendFrame(port, 0x47, d, sizeof d);
    }
    // The holder may open again; this starts it afresh with empty echo counts.
    case 0x50:
        SysEx_SetEditorPort(port);
        RigSet_ClearEcho();
        return SysEx_SendStatus(port, kSysExDone);
    // Closing is byte 4 here. RigSet uses the same value in byte 5, behind 0x64, and arrives
    // through EfxEditor_Dispatch. A port without a session gets the same status.
    case 0x51:
        SysEx_ReleaseEditorPort(port);
        return SysEx_SendStatus(port, kSysExDone);
    case 0x52:
    case 0x53:
        __atomic_store_n(&s_EditorMode, m[4] == 0x52 ? 1u : 0u, __ATOMIC_RELAXED);
        return SysEx_SendStatus(port, kSysExDone);
    case 0x55:
        return MidiData_Request(port, 3, 0, TableReady, kMidiDataSlotEditor);
    case 0x56:
        return SysEx_SendStatus(port, SysEx_IsEditorMode() ? kSysExDone : kSysExEditorModeOff);
    case 0x57:
        return SysEx_SendStatus(port, kSysExDone);
    case 0x60:
        return MidiFfs_Handle(port, m, n);
    case 0x64:
        return EfxEditor_Dispatch(port, m, n);
    case 0x66:
        return FileTransferSysEx_Handle(port, m, n);
    default:
        Log_Print(0, "[MIDI] sysex cmd 0x%02X ignored", m[4]);
        return;
    }
}
