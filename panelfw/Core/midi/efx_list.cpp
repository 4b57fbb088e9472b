/*
 * Turns the editor's list frames into requests and the later results back into frames.
 * EfxList_Handle notes the asking port under one Kind and sends the request on; the result
 * functions look that port up and send a frame built on the stack. One port is held per kind, so a
 * newer request of the same kind takes over the answer. The category and edited answers use up
 * their port, while other results leave it in place. A busy overlay spans list apply and list
 * change, and is ended by their results.
 */
#include "panelfw/Core/midi/efx_list.h"

#include "common/formats/device_ids.h"
#include "common/formats/ipc_message.h"
#include "common/sysex_codec.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/sysex.h"
#include "panelfw/Core/ui_calls.h"

#include <cstring>

namespace {

constexpr uint32_t kOverlayMs = 5000;
constexpr uint32_t kSyncMax = 65536;
constexpr uint32_t kUsageMax = 448;
// Equal to kApplyBusy only by coincidence: this one is the kind handed to MidiData_Apply, the
// other a result its callback receives.
constexpr uint32_t kSyncApplyKind = 9;
constexpr uint32_t kApplyBusy = 9;
constexpr uint32_t kCodeMalformed = 2;
constexpr uint32_t kCodeBusy = 6;

// Indexes s_Port, so kKinds has to stay last: it gives the array its size.
enum Kind : uint32_t { kIr, kNam, kDaz, kApply, kChange, kSync, kUsage, kUsageData, kSummary, kPage, kEdited, kKinds };

MidiPort* s_Port[kKinds];
// Value asked for by the latest 0x63, at most 14; EfxList_CategoryAnswer matches byte 2 of the
// answer against it.
uint32_t s_Page;
// 1 while a list change (0x12) holds the overlay. The list apply (0x10) does not set it, as
// EfxList_ApplyResult ends the overlay without looking.
uint32_t s_Overlay;

void Remember(Kind k, MidiPort* port)
{
    __atomic_store_n(&s_Port[k], port, __ATOMIC_RELAXED);
}
MidiPort* Of(Kind k)
{
    return __atomic_load_n(&s_Port[k], __ATOMIC_RELAXED);
}
// Reads and clears in one exchange, so a pending request is answered once even if two answers
// arrive together.
MidiPort* TakePort(Kind k)
{
    return __atomic_exchange_n(&s_Port[k], static_cast<MidiPort*>(nullptr), __ATOMIC_RELAXED);
}

// A null port is dropped quietly, which is how results that no port asked for disappear.
void Send(MidiPort* port, const uint8_t* f, uint32_t n)
{
    if (port && port->send)
        MidiPort_Send(port, f, n);
}

// Fills bytes 0 to 5; callers write from f[6] on and add the closing F7 themselves.
void Head(uint8_t* f, uint8_t sub)
{
    f[0] = 0xF0;
    f[1] = MidiManufacturerId;
    f[2] = 0x00;
    f[3] = MidiDeviceId;
    f[4] = 0x64;
    f[5] = sub;
}

// 14 bits, least significant group first; 7F 7F for a negative value.
void Signed14(int32_t v, uint8_t* out)
{
    // The marker has the same bits as 16383, so a real index must stay below that to be told
    // apart.
    if (v < 0) {
        out[0] = out[1] = 0x7F;
        return;
    }
    SysEx_Encode14(static_cast<uint32_t>(v), out);
}

void Change(uint32_t code, int32_t idx)
{
    uint8_t f[15];
    Send(Of(kChange), f, EfxList_BuildResult(f, 0x58, 0x13, code, idx, 0, 0));
}

void Sync(uint32_t code)
{
    uint8_t f[12];
    Send(Of(kSync), f, EfxList_BuildSyncResult(f, code, 0, -1));
}

// The exchange lets only one caller see the 1, so the overlay of a change is not finished twice.
void FinishOverlay()
{
    if (__atomic_exchange_n(&s_Overlay, 0u, __ATOMIC_RELAXED))
        Ui_BusyOverlayFinish(0);
}

void SyncApplied(MidiPort*, uint32_t result)
{
    if (result == 0)
        return;  // the sync result notification follows
    Sync(result == kApplyBusy ? kCodeBusy : kCodeMalformed);
}

void ListApply(Kind k, MidiPort* port, const uint8_t* m, int32_t n)
{
    // Nine bytes are the six of the head, the 0x10, the flags and F7.
    if (n < 9 || m[6] != 0x10)
        return;
    Remember(k, port);
    const uint32_t flags = m[7] & 0x7F;
    if (k == kIr)
        IpcReq_IrListApply(flags);
    else if (k == kNam)
        IpcReq_NamListApply(flags);
    else
        IpcReq_DazListApply(flags);
}

void EfxListCommand(MidiPort* port, const uint8_t* m, int32_t n)
{
    if (n < 7)
        return;
    switch (m[6]) {
    case 0x10:
        Remember(kApply, port);
        Ui_BusyOverlayBegin(kOverlayMs, 0);
        IpcReq_EfxListApply();
        return;
    case 0x12: {
        Remember(kChange, port);
        if (n < 9)
            return Change(kCodeMalformed, -1);
        // Seven bytes stand before the payload and F7 after it, so a 20-byte frame carries 12 and
        // the longest accepted frame has 484.
        const uint32_t length = static_cast<uint32_t>(n - 8);
        if (length > kEfxListChangeMax) {
            FinishOverlay();
            return Change(kCodeMalformed, -1);
        }
        // Set before the request goes out, so that even a quick result finds the flag and ends the
        // overlay.
        __atomic_store_n(&s_Overlay, 1u, __ATOMIC_RELAXED);
        Ui_BusyOverlayBegin(kOverlayMs, 0);
        IpcReq_EfxListChangeReq(m + 7, length);
        return;
    }
    case 0x14: {
        Remember(kSync, port);
        // Needs at least one payload byte and a closing F7, since the size is worked out from the
        // frame length alone.
        if (n <= 8 || m[n - 1] != 0xF7 || static_cast<uint32_t>(n - 8) > kSyncMax)
            return Sync(kCodeMalformed);
        uint8_t* window = MidiData_ApplyBuffer();
        if (!window)
            return Sync(kCodeBusy);
        const uint32_t size = static_cast<uint32_t>(n - 8);
        std::memcpy(window, m + 7, size);
        // Non-zero means the apply did not start, so the refusal is answered here; once it runs,
        // SyncApplied reports a failure.
        if (MidiData_Apply(port, kSyncApplyKind, 0, size, SyncApplied) != 0)
            Sync(kCodeBusy);
        return;
    }
    default:
        return;
    }
}

}  // namespace

void EfxList_Handle(MidiPort* port, const uint8_t* m, int32_t n)
{
    if (!port || !m || n < 7)
        return;
    switch (m[5]) {
    case 0x54:
        return ListApply(kNam, port, m, n);
    case 0x55:
        return ListApply(kDaz, port, m, n);
    case 0x56:
        return ListApply(kIr, port, m, n);
    case 0x58:
        return EfxListCommand(port, m, n);
    case 0x59:
        // 14 lies above the pages 0 to 13, and EfxList_CategoryAnswer knows the summary by byte 2
        // being over 13.
        Remember(kSummary, port);
        IpcReq_EffectCategoryListGet(14);
        return;
    case 0x5B:
        Remember(kUsage, port);
        IpcReq_EfxUsageReq();
        return;
    case 0x5D:
        // Offset in m[6..9], length in m[10..11] and F7 make 13 bytes.
        if (n < 13)
            return;
        Remember(kUsageData, port);
        IpcReq_EfxUsageData(SysEx_Decode7(m + 6, 4), SysEx_Decode7(m + 10, 2));
        return;
    case 0x5F:
        Remember(kEdited, port);
        IpcReq_PatchEditedGet();
        return;
    case 0x63: {
        if (n < 8)
            return;
        const uint32_t k = m[6] < 14 ? m[6] : 14;
        // The page is stored before the port, because a remembered port is what makes an answer
        // get compared with it.
        __atomic_store_n(&s_Page, k, __ATOMIC_RELAXED);
        Remember(kPage, port);
        IpcReq_EffectCategoryListGet(k);
        return;
    }
    default:
        return;
    }
}

// Code and kind take one byte each, then a, b and c two each. Only a can be negative, and it then
// goes out as 7F 7F.
uint32_t EfxList_BuildResult(uint8_t out[15], uint8_t sub, uint8_t kind, uint32_t code, int32_t a, uint32_t b,
                             uint32_t c)
{
    Head(out, sub);
    out[6] = kind;
    out[7] = static_cast<uint8_t>(code & 0x7F);
    Signed14(a, out + 8);
    SysEx_Encode14(b, out + 10);
    SysEx_Encode14(c, out + 12);
    out[14] = 0xF7;
    return 15;
}

uint32_t EfxList_BuildSyncResult(uint8_t out[12], uint32_t code, uint32_t updated, int32_t idx)
{
    Head(out, 0x58);
    out[6] = 0x15;
    out[7] = static_cast<uint8_t>(code & 0x7F);
    out[8] = static_cast<uint8_t>(updated & 0x7F);
    Signed14(idx, out + 9);
    out[11] = 0xF7;
    return 12;
}

void EfxList_IrResult(uint32_t code, int32_t slot, uint32_t reg, uint32_t missing)
{
    uint8_t f[15];
    Send(Of(kIr), f, EfxList_BuildResult(f, 0x56, 0x11, code, slot, reg, missing));
}

void EfxList_NamResult(uint32_t code, int32_t slot, uint32_t reg, uint32_t missing)
{
    uint8_t f[15];
    Send(Of(kNam), f, EfxList_BuildResult(f, 0x54, 0x11, code, slot, reg, missing));
}

void EfxList_DazResult(uint32_t code, int32_t slot, uint32_t reg, uint32_t missing)
{
    uint8_t f[15];
    Send(Of(kDaz), f, EfxList_BuildResult(f, 0x55, 0x11, code, slot, reg, missing));
}

void EfxList_ApplyResult(uint32_t code, int32_t second, uint32_t reg, uint32_t missing)
{
    Ui_BusyOverlayFinish(0);
    uint8_t f[15];
    Send(Of(kApply), f, EfxList_BuildResult(f, 0x58, 0x11, code, second, reg, missing));
}

void EfxList_ChangeResult(uint32_t code, int32_t idx, uint32_t reg, uint32_t missing)
{
    // A busy code leaves the overlay and its flag as they were; every other code ends it.
    if (code != kCodeBusy)
        FinishOverlay();
    uint8_t f[15];
    Send(Of(kChange), f, EfxList_BuildResult(f, 0x58, 0x13, code, idx, reg, missing));
}

void EfxList_SyncResult(uint32_t code, uint32_t updated, int32_t idx)
{
    uint8_t f[12];
    Send(Of(kSync), f, EfxList_BuildSyncResult(f, code, updated, idx));
}

void EfxList_UsageDone(uint32_t code, uint32_t size)
{
    uint8_t f[12] = {};
    Head(f, 0x5C);
    f[6] = static_cast<uint8_t>(code & 0x7F);
    // Four 7-bit groups, lowest first, hold 28 bits; a size of 1000 goes out as 68 07 00 00.
    for (uint32_t i = 0; i < 4; i++)
        f[7 + i] = static_cast<uint8_t>((size >> (7 * i)) & 0x7F);
    f[11] = 0xF7;
    Send(Of(kUsage), f, sizeof f);
}

void EfxList_UsageData(uint32_t offset, const uint8_t* data, uint32_t length)
{
    MidiPort* port = Of(kUsageData);
    if (!port || !port->send)
        return;
    const int32_t chunk = port->largestChunk;
    if (chunk < 14) {
        Log_Print(0, "[MIDI] EfxUsageData: tx_chunk_max too small (%ld)", static_cast<long>(chunk));
        return;
    }
    // 13 bytes are framing: head 6, offset 4, count 2 and F7. A port limit of 64 thus leaves 51
    // data bytes. The count sent is the reduced one, and data beyond it is not sent from here.
    uint32_t n = static_cast<uint32_t>(chunk) - 13;
    if (n > kUsageMax)
        n = kUsageMax;
    if (n > length)
        n = length;
    uint8_t f[13 + kUsageMax];
    Head(f, 0x5E);
    for (uint32_t i = 0; i < 4; i++)
        f[6 + i] = static_cast<uint8_t>((offset >> (7 * i)) & 0x7F);
    SysEx_Encode14(n, f + 10);
    for (uint32_t i = 0; i < n; i++)
        f[12 + i] = data[i] & 0x7F;
    f[12 + n] = 0xF7;
    Send(port, f, 13 + n);
}

// The summary is tried first, then the page. An answer that fits neither returns 0 and leaves both
// ports pending. The length check covers the word at 340, the furthest one read.
uint32_t EfxList_CategoryAnswer(const uint8_t* answer, uint32_t length)
{
    if (!answer || length < kEfxListCategoryAnswer)
        return 0;
    const uint32_t word340 = IpcMessage_ReadU32(answer + 340);
    if (Of(kSummary) && answer[2] > 13) {
        uint8_t f[12];
        Head(f, 0x5A);
        SysEx_Encode32(word340, f + 6);
        f[11] = 0xF7;
        Send(TakePort(kSummary), f, sizeof f);
        return 1;
    }
    const uint32_t k = __atomic_load_n(&s_Page, __ATOMIC_RELAXED);
    if (Of(kPage) && answer[2] == k) {
        // 43 bytes: head 6, page 1, word 5, first word 2, fourteen values of 2 each, and F7. The
        // values come from records 24 bytes apart, starting at byte 4.
        uint8_t f[43];
        Head(f, 0x64);
        f[6] = static_cast<uint8_t>(k);
        SysEx_Encode32(word340, f + 7);
        SysEx_Encode14(IpcMessage_ReadU32(answer), f + 12);
        for (uint32_t u = 0; u < 14; u++)
            SysEx_Encode14(IpcMessage_ReadU32(answer + 4 + 24 * u), f + 14 + 2 * u);
        f[42] = 0xF7;
        Send(TakePort(kPage), f, sizeof f);
        return 1;
    }
    return 0;
}

uint32_t EfxList_EditedAnswer(uint32_t edited)
{
    MidiPort* port = TakePort(kEdited);
    if (!port)
        return 0;
    uint8_t f[8];
    Head(f, 0x60);
    f[6] = edited ? 1 : 0;
    f[7] = 0xF7;
    Send(port, f, sizeof f);
    return 1;
}

// Sent unasked, so it goes to the current editor port and leaves a pending 0x5F untouched.
void EfxList_EditedChanged(uint32_t edited)
{
    uint8_t f[8];
    Head(f, 0x60);
    f[6] = edited ? 1 : 0;
    f[7] = 0xF7;
    Send(SysEx_GetEditorPort(), f, sizeof f);
}

void EfxList_Reset(void)
{
    for (MidiPort*& p : s_Port)
        p = nullptr;
    s_Page = 0;
    s_Overlay = 0;
}
