/*
 * Serves a MIDI SysEx editor: requests arrive at EfxEditor_Dispatch, which branches on byte 5 and
 * answers at once, sends a request over IPC, or asks MidiData for a block whose ready callback
 * starts a stream. The Notify functions carry changes the other way, to the port
 * SysEx_GetEditorPort returns. Both directions meet in s_Change, which lets the editor's own
 * change come back as a display record instead of a parameter frame. Streams share s_Stream, and a
 * save keeps its port until EfxEditor_SavePatchResult reports the outcome.
 */
#include "panelfw/Core/midi/efx_editor.h"
#include "panelfw/Core/midi/efx_list.h"
#include "panelfw/Core/midi/nam_capture.h"
#include "panelfw/Core/midi/play_studio.h"

#include "common/formats/device_ids.h"
#include "common/sysex_codec.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/inspection.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/rig_set.h"
#include "panelfw/Core/midi/sysex.h"
#include "panelfw/Core/midi/sysex_stream.h"
#include "panelfw/Core/ui_calls.h"

#include <cstring>

namespace {

// Module numbers 0 to 13 address units. The two press arrays are indexed by unit, so an index from
// a message must be checked against this bound first.
constexpr uint32_t kUnits = 14;
// For this module number the parameter byte carries the unit and the value carries the switch
// action.
constexpr uint32_t kModuleFootswitch = 0x5D;

// The last change the editor asked for. One is held at a time: a newer one replaces it, and the
// first matching EfxEditor_NotifyParam clears pending.
struct EditorChange {
    uint32_t module;
    uint32_t parameter;
    uint32_t pending;
};
EditorChange s_Change;
uint32_t s_Pressed[kUnits];
// The patch load count at the moment of the press. A release is forwarded only if the count is
// still the same, so a press made in one patch cannot release a unit in the next.
uint32_t s_PressLoadCount[kUnits];

// State of one screen transfer. The pixels are borrowed from Ui_CaptureScreen and read again for
// each chunk, so they must stay valid until the last chunk has been built.
struct Capture {
    uint32_t active;
    uint32_t display;
    const uint8_t* pixels;
    uint32_t total;
    uint32_t chunks;
    uint32_t lastSent;
};
Capture s_Capture;

// Port that still awaits a save status; null when no save is waiting.
MidiPort* s_SavePort;
// 1 for a store to the current patch, 2 for a store to another one; EfxEditor_SavePatchResult must
// be called with the same kind.
uint32_t s_SaveKind;

// Shared by all block replies in this file, so starting a stream overwrites the state of the one
// before.
SysExStream s_Stream;

// Relaxed order: the word is read whole, but nothing orders it against neighbouring words.
uint32_t Load(const uint32_t& w)
{
    return __atomic_load_n(&w, __ATOMIC_RELAXED);
}
void Store(uint32_t& w, uint32_t v)
{
    __atomic_store_n(&w, v, __ATOMIC_RELAXED);
}

void Remember(uint32_t module, uint32_t parameter)
{
    Store(s_Change.module, module);
    Store(s_Change.parameter, parameter);
    Store(s_Change.pending, 1);
}

// Frames the data with a five-byte header and F7. The buffer holds 128 bytes, so n may be at most
// 122. The inspection enter and exit replies pass device 0 instead of the default.
void SendReply(MidiPort* port, const uint8_t* data, uint32_t n, uint8_t device = MidiDeviceId)
{
    uint8_t m[128] = {0xF0, MidiManufacturerId, 0x00, device, 0x64};
    std::memcpy(m + 5, data, n);
    m[5 + n] = 0xF7;
    MidiPort_Send(port, m, n + 6);
}

// The initialiser zeroes the rest of the array, so the sub byte is followed by the requested
// zeros; at most 95 fit. Sub 0x09 with 55 zeros gives a 62-byte frame.
void SendZeros(MidiPort* port, uint8_t sub, uint32_t zeros)
{
    uint8_t d[96] = {sub};
    SendReply(port, d, zeros + 1);
}

// USB port, byte 3 zero: inspection replies and capture frames.
void SendUsb(const uint8_t* m, uint32_t n)
{
    MidiPort* usb = MidiUsb_Port();
    // Frames longer than kMidiPortAnswer take the raw path if the port has one; the rest go
    // through MidiPort_Send.
    if (n > kMidiPortAnswer && usb->rawSend) {
        usb->rawSend(m, n);
        return;
    }
    MidiPort_Send(usb, m, n);
}

// The 32-byte buffer leaves room for at most 26 data bytes.
void SendUsbFrame(const uint8_t* data, uint32_t n)
{
    uint8_t m[32] = {0xF0, MidiManufacturerId, 0x00, 0x00, 0x64};
    std::memcpy(m + 5, data, n);
    m[5 + n] = 0xF7;
    SendUsb(m, n + 6);
}

// Writes a 14-bit number, high seven bits first: 300 becomes 2, 44. Bits above 16383 are lost.
void Put14High(uint8_t* out, uint32_t v)
{
    out[0] = static_cast<uint8_t>((v >> 7) & 0x7F);
    out[1] = static_cast<uint8_t>(v & 0x7F);
}

// ---- streams of prepared blocks

void StartPlain(MidiPort* port, const uint8_t* header, uint32_t headerLength, const uint8_t* data, uint32_t size)
{
    SysExStream_Init(&s_Stream, header, headerLength, data, static_cast<int32_t>(size), 0, 0);
    MidiData_StartStream(port, SysExStream_Fill, &s_Stream);
}

// Generates ready callbacks for MidiData_Request that differ just in the bytes after 0x64. The
// blocks are streamed without the packing flag that PatchDumpReady sets.
#define PLAIN_READY(Name, ...)                                                       \
    void Name(MidiPort* port, const uint8_t* data, uint32_t size)                    \
    {                                                                                \
        const uint8_t h[] = {0xF0, MidiManufacturerId, 0x00, MidiDeviceId, 0x64, __VA_ARGS__}; \
        StartPlain(port, h, sizeof h, data, size);                                   \
    }
PLAIN_READY(RawBodyReady, 0x10)
PLAIN_READY(RawBody30Ready, 0x31)
PLAIN_READY(RawBody33Ready, 0x06)
PLAIN_READY(EfxListReady, 0x58, 0x21)
PLAIN_READY(ChainReady, 0x62)
#undef PLAIN_READY

void PatchDumpReady(MidiPort* port, const uint8_t* data, uint32_t size)
{
    // An oversized block is logged and dropped; the requesting port gets no frame.
    if (size > kSysExPatchBytes) {
        Log_Print(0, "[EfxEditor] patch dump size over: %lu", static_cast<unsigned long>(size));
        return;
    }
    const uint8_t h[] = {0xF0, MidiManufacturerId, 0x00, MidiDeviceId, 0x64, 0x12, 0x01, 0x74, 0x4A};
    // Both steps must return 0 before the stream starts. Padding to kSysExPatchBytes follows
    // packing setup, so a short patch is brought up to the fixed size.
    if (SysExStream_Init(&s_Stream, h, sizeof h, data, static_cast<int32_t>(size), kSysExStreamPacked, 1) != 0 ||
        SysExStream_Pad(&s_Stream, kSysExPatchBytes) != 0) {
        Log_Print(0, "[EfxEditor] patch dump pack failed");
        return;
    }
    MidiData_StartStream(port, SysExStream_Fill, &s_Stream);
}

// Display records: the block cut into 37-byte records, a 44-byte frame each.
int32_t RecordsFill(uint8_t* dst, uint32_t capacity, SysExStream* s)
{
    uint32_t n = 0;
    // Writes whole frames only, keeping the position for the next call. With 100 data bytes,
    // records start at 0 and 37; at 74 fewer than 37 bytes remain, so the last 26 are not sent. A
    // capacity of 64 yields one frame per call, and -1 means that not even one fits.
    while (s->position + kDisplayRecordData <= s->dataLength) {
        if (n + kDisplayRecord > capacity)
            return n ? static_cast<int32_t>(n) : -1;
        uint8_t* f = dst + n;
        f[0] = 0xF0;
        f[1] = MidiManufacturerId;
        f[2] = 0x00;
        f[3] = MidiDeviceId;
        f[4] = 0x64;
        f[5] = 0x01;
        for (uint32_t i = 0; i < kDisplayRecordData; i++)
            f[6 + i] = s->data[s->position + i] & 0x7F;
        f[6 + kDisplayRecordData] = 0xF7;
        s->position += kDisplayRecordData;
        n += kDisplayRecord;
    }
    // Reached when no whole record is left, possibly in the same call that returned the last
    // frames.
    s->done = 1;
    return static_cast<int32_t>(n);
}

void RecordsReady(MidiPort* port, const uint8_t* data, uint32_t size)
{
    // RecordsFill builds its own headers, so the stream is set up by hand; zeroing also resets
    // position and done.
    std::memset(&s_Stream, 0, sizeof s_Stream);
    s_Stream.data = data;
    s_Stream.dataLength = size;
    if (size < kDisplayRecordData)
        return;
    MidiData_StartStream(port, RecordsFill, &s_Stream);
}

// ---- PrmChange

void TypeChange(uint32_t u, uint32_t value)
{
    if (value == UiChain_SlotTypeId(u)) {
        if (MidiPort* editor = SysEx_GetEditorPort())
            MidiData_Request(editor, 7, 0, ChainReady, kMidiDataSlotNotify);
        return;
    }
    // Read before the change is requested, so the test at the end uses the category the slot had
    // earlier.
    const uint32_t category = UiChain_SlotCategory(u);
    const uint32_t program = static_cast<uint32_t>(get_var_program_number());
    IpcReq_EffectTypeChange(u, value);
    IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
    IpcReq_SceneParamGet(u, program);
    IpcReq_OnOffAssignGet(program);
    if (category == 0)
        Ui_StompAutoAssign(u, value);
}

// Value 1 presses, 2 toggles and 0 releases; other values do nothing. A repeated press or a
// release without a press is ignored. If the load count was 5 at the press and is 6 at the
// release, the held flag is cleared but no release is sent.
void Footswitch(uint32_t u, uint32_t value)
{
    if (value == 1) {
        if (UiChain_IsRoutingSlot(u) || Load(s_Pressed[u]))
            return;
        Store(s_PressLoadCount[u], Api_GetPatchLoadCount());
        Store(s_Pressed[u], 1);
        // Recorded as parameter 0, the number PrmChange uses for on/off, so the resulting
        // notification can match.
        Remember(u, 0);
        IpcReq_EffectFswPress(u);
    } else if (value == 2) {
        if (UiChain_IsRoutingSlot(u))
            return;
        Remember(u, 0);
        IpcReq_EffectOnOffToggle(u);
    } else if (value == 0) {
        if (!Load(s_Pressed[u]))
            return;
        Store(s_Pressed[u], 0);
        if (Load(s_PressLoadCount[u]) == Api_GetPatchLoadCount()) {
            Remember(u, 0);
            IpcReq_EffectFswRelease(u);
        }
    }
}

void PrmChange(const uint8_t* m, int32_t n)
{
    // The value takes bytes 9 to 13 in seven-bit groups and the end byte is at 14, hence the
    // minimum of 15.
    if (n < 15)
        return;
    const uint32_t module = m[7];
    const uint32_t parameter = m[8];
    const uint32_t value = SysEx_Decode7(m + 9, 5);
    if (module < kUnits) {
        if (parameter == 0) {
            Remember(module, 0);
            IpcReq_EffectOnOffSet(module, value);
        } else if (parameter >= 2) {
            // Parameters 0 and 1 are on/off and type, so unit parameters start at 2: parameter 5
            // on the wire is index 3.
            Remember(module, parameter);
            IpcReq_ParamValueSet(module, parameter - 2, value);
        } else {
            TypeChange(module, value);
        }
        return;
    }
    if (module == kModuleFootswitch && parameter < kUnits)
        return Footswitch(parameter, value);
    Log_Print(0, "[MIDI] PrmChange unsupported module (mod=%lu)", static_cast<unsigned long>(module));
}

// ---- SavePatch

void SavePatch(MidiPort* port, const uint8_t* m, int32_t n)
{
    if (n < 13)
        return SysEx_SendStatus(port, kSysExMalformed);
    // Three two-byte fields form the patch index: 0, 12, 3 gives 123. A nonzero first field is at
    // least 200 and therefore refused.
    const uint32_t p = 200 * SysEx_Decode7(m + 6, 2) + 10 * SysEx_Decode7(m + 8, 2) + SysEx_Decode7(m + 10, 2);
    const int32_t c = get_var_rig_number();
    if (p > 199 || c < 0)
        return SysEx_SendStatus(port, kSysExPatchRange);
    // Port and kind are stored before the request, so a quick result already finds them.
    __atomic_store_n(&s_SavePort, port, __ATOMIC_RELAXED);
    if (p == static_cast<uint32_t>(c)) {
        Store(s_SaveKind, 1);
        IpcReq_PatchManualStore();
    } else {
        Store(s_SaveKind, 2);
        IpcReq_PatchStoreReq(static_cast<uint32_t>(c), p);
        RigSet_RefreshRig(p);
    }
}

// ---- Screen capture

void CaptureFailure(int32_t r)
{
    const uint8_t d[3] = {0x50, 0x7F, static_cast<uint8_t>((-r) & 0x7F)};
    SendUsbFrame(d, sizeof d);
}

void SendChunk(uint32_t i)
{
    static uint8_t frame[512];
    const uint32_t n = EfxEditor_BuildCaptureChunk(frame, s_Capture.display, s_Capture.pixels, s_Capture.total, i);
    // Set before sending, so an acknowledgement that arrives straight away already matches this
    // chunk.
    Store(s_Capture.lastSent, i);
    SendUsb(frame, n);
}

// Command 1 takes a capture, announces its size and sends chunk 0; command 4 acknowledges a chunk
// and draws the next. The receiver therefore sets the pace.
void ScreenCapture(const uint8_t* m, int32_t n)
{
    if (n < 8)
        return;
    if (m[6] == 1) {
        const uint32_t d = m[7];
        const uint16_t* frame = nullptr;
        uint32_t w = 0, h = 0;
        const int32_t r = Ui_CaptureScreen(d, &frame, &w, &h);
        const uint8_t* pixels = reinterpret_cast<const uint8_t*>(frame);
        if (r < 0 || !pixels)
            return CaptureFailure(r < 0 ? r : -1);
        // Inactive while the fields change, so a later acknowledgement is not acted on until the
        // new description is complete.
        Store(s_Capture.active, 0);
        s_Capture.display = d;
        s_Capture.pixels = pixels;
        s_Capture.total = 2 * kCaptureWidth * kCaptureHeight;
        // Rounds up so a partial last chunk counts: 1000 bytes in chunks of 256 would need 4.
        s_Capture.chunks = (s_Capture.total + kCaptureChunk - 1) / kCaptureChunk;
        Store(s_Capture.active, 1);
        uint8_t f[12] = {0x50, 0x02, static_cast<uint8_t>(d & 0x7F)};
        Put14High(f + 3, kCaptureWidth);
        Put14High(f + 5, kCaptureHeight);
        f[7] = 0x00;
        Put14High(f + 8, s_Capture.chunks);
        Put14High(f + 10, kCaptureChunk);
        SendUsbFrame(f, sizeof f);
        SendChunk(0);
        return;
    }
    if (m[6] == 4 && Load(s_Capture.active) && n >= 10) {
        const uint32_t i = (static_cast<uint32_t>(m[7] & 0x7F) << 7) | (m[8] & 0x7F);
        // With 4 chunks, acknowledging 0, 1 and 2 sends 1, 2 and 3; acknowledging 3 ends the
        // transfer.
        if (i + 1 == s_Capture.chunks) {
            Store(s_Capture.active, 0);
            const uint8_t f[3] = {0x50, 0x05, static_cast<uint8_t>(s_Capture.display & 0x7F)};
            SendUsbFrame(f, sizeof f);
        } else if (i == Load(s_Capture.lastSent) && i + 1 < s_Capture.chunks) {
            SendChunk(i + 1);
        }
    }
}

// ---- Factory inspection frames (USB port only)

void InspectionCommand(const uint8_t* m, int32_t n)
{
    if (n < 9)
        return;
    const uint32_t op = m[6];
    const uint32_t item = m[7];
    switch (op) {
    case 0: {
        if (item >= kInspectionItems)
            return;
        // The reply has room for the low seven bits of the reading.
        const int32_t v = Inspection_ReadItem(item);
        const uint8_t f[5] = {0x0F, 0x01, static_cast<uint8_t>(item), 0x01, static_cast<uint8_t>(v & 0x7F)};
        return SendUsbFrame(f, sizeof f);
    }
    case 2: {
        if (item >= kInspectionItems || n < 10)
            return;
        const uint32_t value = m[8];
        Inspection_WriteItem(item, value);
        // Echoes the requested value; the item is not read back.
        const uint8_t f[4] = {0x0F, 0x03, static_cast<uint8_t>(item), static_cast<uint8_t>(value & 0x7F)};
        return SendUsbFrame(f, sizeof f);
    }
    case 4:
        return Inspection_ResetItem(item);
    case 5: {
        // A nonzero item requests a checksum, and the reply follows without waiting. Item 0 just
        // reports, so it can be used to poll until the ready byte is 1.
        if (item != 0)
            IpcReq_FwChecksum();
        uint8_t f[11] = {0x0F, 0x06, static_cast<uint8_t>(Api_IsFwChecksumReady() ? 1 : 0)};
        static const char hex[] = "0123456789ABCDEF";
        const uint32_t sum = Api_GetFwChecksum();
        // Most significant digit first: 0x1234ABCD is sent as the characters 1234ABCD.
        for (int k = 0; k < 8; k++)
            f[3 + k] = static_cast<uint8_t>(hex[(sum >> (28 - 4 * k)) & 0xF]);
        return SendUsbFrame(f, sizeof f);
    }
    default:
        return;
    }
}

}  // namespace

// The value keeps 14 bits, low seven first, the reverse of Put14High: 300 becomes 44, 2. Text
// fills bytes 11 to 42 and is cut at 32 characters; null or short text leaves zeros there, and a
// full field has no terminator.
uint32_t EfxEditor_BuildDisplayRecord(uint8_t out[kDisplayRecord], uint32_t module, uint32_t parameter,
                                      uint32_t value, const char* text)
{
    std::memset(out, 0, kDisplayRecord);
    out[0] = 0xF0;
    out[1] = MidiManufacturerId;
    out[3] = MidiDeviceId;
    out[4] = 0x64;
    out[5] = 0x01;
    out[6] = static_cast<uint8_t>(module & 0x7F);
    out[7] = static_cast<uint8_t>(parameter & 0x7F);
    out[8] = 0x00;
    out[9] = static_cast<uint8_t>(value & 0x7F);
    out[10] = static_cast<uint8_t>((value >> 7) & 0x7F);
    for (uint32_t i = 0; text && i < 32 && text[i]; i++)
        out[11 + i] = static_cast<uint8_t>(text[i] & 0x7F);
    out[kDisplayRecord - 1] = 0xF7;
    return kDisplayRecord;
}

// Uses the layout PrmChange parses: module at 7, parameter at 8 and a five-byte value from 9.
uint32_t EfxEditor_BuildPrmChange(uint8_t out[15], uint32_t module, uint32_t parameter, uint32_t value)
{
    out[0] = 0xF0;
    out[1] = MidiManufacturerId;
    out[2] = 0x00;
    out[3] = MidiDeviceId;
    out[4] = 0x64;
    out[5] = 0x20;
    out[6] = 0x00;
    out[7] = static_cast<uint8_t>(module & 0x7F);
    out[8] = static_cast<uint8_t>(parameter & 0x7F);
    SysEx_Encode32(value, out + 9);
    out[14] = 0xF7;
    return 15;
}

// The length field and CRC describe the raw pixels, not the packed bytes. The output needs 12
// header bytes, the packed data, five CRC bytes and F7.
uint32_t EfxEditor_BuildCaptureChunk(uint8_t* out, uint32_t display, const uint8_t* pixels, uint32_t total,
                                     uint32_t i)
{
    const uint32_t offset = i * kCaptureChunk;
    // The last chunk may be shorter, and an index past the end yields length 0 rather than a
    // wrapped subtraction.
    const uint32_t length = offset >= total ? 0 : (total - offset < kCaptureChunk ? total - offset : kCaptureChunk);
    out[0] = 0xF0;
    out[1] = MidiManufacturerId;
    out[2] = 0x00;
    out[3] = 0x00;
    out[4] = 0x64;
    out[5] = 0x50;
    out[6] = 0x03;
    out[7] = static_cast<uint8_t>(display & 0x7F);
    Put14High(out + 8, i);
    Put14High(out + 10, length);
    uint32_t n = 12 + SysEx_PackMsb(out + 12, pixels + offset, length);
    SysEx_Encode32(SysEx_Crc32(pixels + offset, length), out + n);
    n += 5;
    out[n++] = 0xF7;
    return n;
}

void EfxEditor_Dispatch(MidiPort* port, const uint8_t* m, int32_t n)
{
    // Seven bytes guarantee that byte 6 may be read below; handlers needing more check the length
    // themselves.
    if (n < 7)
        return;
    const uint32_t sub = m[5];
    // These inspection commands are dropped without an answer on other port kinds, since their
    // replies and state are tied to USB.
    if ((sub == 0x0B || sub == 0x0D || sub == 0x0F) && port->kind != kMidiPortUsb)
        return;
    switch (sub) {
    case 0x02: {
        if (n < 10)
            return;
        // Builds a 17-bit argument, low byte first: 5, 1, 0 gives 261.
        const uint32_t arg = m[6] + 256u * m[7] + 65536u * (m[8] & 1u);
        return MidiData_Request(port, 6, arg, RecordsReady, kMidiDataSlotEditor);
    }
    case 0x04:
        return SysEx_SendStatus(port, SysEx_IsEditorMode() ? kSysExDone : kSysExEditorModeOff);
    case 0x05: {
        const uint8_t d[1] = {0x07};
        return SendReply(port, d, 1);
    }
    case 0x0A:
        return SendZeros(port, 0x09, 55);
    case 0x0B: {
        Inspection_Enter();
        const uint8_t d[1] = {0x0C};
        return SendReply(port, d, 1, 0x00);
    }
    case 0x0D: {
        const uint8_t d[1] = {0x0E};
        // Replies before leaving inspection, whereas 0x0B replies after entering it.
        SendReply(port, d, 1, 0x00);
        return Inspection_Exit();
    }
    case 0x0F:
        return InspectionCommand(m, n);
    case 0x11:
        return MidiData_Request(port, 2, 0, RawBodyReady, kMidiDataSlotEditor);
    case 0x13:
        return MidiData_Request(port, 0, 0, PatchDumpReady, kMidiDataSlotEditor);
    case 0x20:
        return PrmChange(m, n);
    case 0x30:
        return MidiData_Request(port, 4, 0, RawBody30Ready, kMidiDataSlotEditor);
    case 0x33:
        return MidiData_Request(port, 5, m[6], RawBody33Ready, kMidiDataSlotEditor);
    case 0x42:
        return SendZeros(port, 0x43, 85);
    case 0x4C:
        Event_Post(2, 0, 8, 0, 0);
        // Tells the editor that the event was posted, not that it has been handled.
        return SysEx_SendStatus(port, kSysExDone);
    case 0x4D:
        Event_Post(2, 0, 9, 0, 0);
        return SysEx_SendStatus(port, kSysExDone);
    case 0x4E:
        return SavePatch(port, m, n);
    case 0x50:
        return ScreenCapture(m, n);
    case 0x51:
        return RigSet_Handle(port, m, n);
    case 0x53:
        return PlayStudio_Handle(port, m, n);
    case 0x57:
        return NamCapture_Handle(port, m, n);
    case 0x58:
        if (m[6] == 0x20)
            return MidiData_Request(port, 8, 0, EfxListReady, kMidiDataSlotEditor);
        if (m[6] == 0x10 || m[6] == 0x12 || m[6] == 0x14)
            return EfxList_Handle(port, m, n);
        return;
    case 0x54:
    case 0x55:
    case 0x56:
    case 0x59:
    case 0x5B:
    case 0x5D:
    case 0x5F:
    case 0x63:
        return EfxList_Handle(port, m, n);
    case 0x61:
        // Same callback as the chain notifications but in the editor's request slot, so the two
        // kinds of request stay apart.
        return MidiData_Request(port, 7, 0, ChainReady, kMidiDataSlotEditor);
    default:
        return;
    }
}

void EfxEditor_NotifyParam(uint32_t module, uint32_t parameter, uint32_t value, const char* text)
{
    MidiPort* editor = SysEx_GetEditorPort();
    if (!editor || !editor->send)
        return;
    // A match with the remembered change is reported once as a display record carrying text.
    // Clearing pending means that the next report of the same parameter goes out as a plain
    // parameter frame.
    if (Load(s_Change.pending) && Load(s_Change.module) == module && Load(s_Change.parameter) == parameter) {
        Store(s_Change.pending, 0);
        uint8_t f[kDisplayRecord];
        EfxEditor_BuildDisplayRecord(f, module, parameter, value, text);
        MidiPort_Send(editor, f, sizeof f);
        return;
    }
    uint8_t f[15];
    EfxEditor_BuildPrmChange(f, module, parameter, value);
    MidiPort_Send(editor, f, sizeof f);
}

void EfxEditor_NotifyChain(void)
{
    if (MidiPort* editor = SysEx_GetEditorPort())
        MidiData_Request(editor, 7, 0, ChainReady, kMidiDataSlotNotify);
}

void EfxEditor_NotifyScene(uint32_t scene)
{
    MidiPort* editor = SysEx_GetEditorPort();
    if (!editor)
        return;
    // Control change 69 on the first MIDI channel, with the scene limited to seven bits.
    const uint8_t cc[3] = {0xB0, 69, static_cast<uint8_t>(scene & 0x7F)};
    MidiPort_Send(editor, cc, sizeof cc);
}

void EfxEditor_NotifyProgram(uint32_t program)
{
    if (MidiPort* editor = SysEx_GetEditorPort())
        SysEx_SendCurrentProgram(editor, program);
}

// Returns 1 if a waiting save of this kind was answered, otherwise 0 with the state untouched.
uint32_t EfxEditor_SavePatchResult(uint32_t kind, uint32_t ok)
{
    MidiPort* port = __atomic_load_n(&s_SavePort, __ATOMIC_RELAXED);
    if (!port || Load(s_SaveKind) != kind)
        return 0;
    // Cleared before the status is sent, so a save is answered once.
    __atomic_store_n(&s_SavePort, static_cast<MidiPort*>(nullptr), __ATOMIC_RELAXED);
    SysEx_SendStatus(port, ok ? kSysExDone : kSysExStoreFailed);
    return 1;
}

// Releases what the editor still holds, with the same load-count test as Footswitch. It does not
// record a change, since the editor did not ask for one.
void EfxEditor_ReleaseMomentary(void)
{
    for (uint32_t u = 0; u < kUnits; u++) {
        if (!Load(s_Pressed[u]))
            continue;
        Store(s_Pressed[u], 0);
        if (Load(s_PressLoadCount[u]) == Api_GetPatchLoadCount())
            IpcReq_EffectFswRelease(u);
    }
}

// Held switches are forgotten without a release being sent, so call EfxEditor_ReleaseMomentary
// first if the units must be let go. A save still waiting gets no status afterwards.
void EfxEditor_Reset(void)
{
    s_Change = EditorChange{};
    std::memset(s_Pressed, 0, sizeof s_Pressed);
    std::memset(s_PressLoadCount, 0, sizeof s_PressLoadCount);
    s_Capture = Capture{};
    s_SavePort = nullptr;
    s_SaveKind = 0;
}
