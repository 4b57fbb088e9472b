/*
 * Carries rig settings between the editor and fxcore in both directions, tied together by one
 * counter per setting. RigSet_Handle checks a request frame, counts it in the echo array and
 * passes it on as IpcReq calls. The RigSet_Tx functions later turn reported changes into frames
 * for the editor port and take one count to fill the frame's echo flag. A second array counts
 * reads whose answers must not go to the editor. The settings dump and a pedal range change each
 * need two answers in order, so their half-finished state stays in s_R between calls.
 */
#include "panelfw/Core/midi/rig_set.h"

#include "common/formats/device_ids.h"
#include "common/formats/ipc_message.h"
#include "common/sysex_codec.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/efx_editor.h"
#include "panelfw/Core/midi/sysex.h"
#include "panelfw/Core/ui_calls.h"
#include "platform/freertos/freertos.h"

#include <cstring>

namespace {

// Indexes into the echo and read arrays. Where the next value leaves a gap, the entry is the first
// of a run with one counter per scene, footswitch or unit: scene volumes take 2 to 5, param slots
// 15 to 28 for units 0 to 13, on/off controls 29 to 42. A run must not reach the next entry, and
// the highest index, 60, must stay below kRigSetCounters (61).
enum : uint32_t {
    kEchoRigVolume = 0,
    kEchoBpm = 1,
    kEchoSceneVolume = 2,
    kEchoPedalAssign = 6,
    kEchoPedalMin = 7,
    kEchoPedalMax = 8,
    kEchoRouting = 9,
    kEchoFswMode = 10,
    kEchoFswAssign = 11,
    kEchoParamSlot = 15,
    kEchoOnOffCtrl = 29,
    kEchoStompAssign = 43,
    kEchoRigName = 47,
    kEchoProgramName = 48,
    kEchoEfxMove = 52,
    kEchoEfxDelete = 53,
    kEchoProgramCopy = 54,
    kEchoProgramMove = 55,
    kEchoRigCopy = 56,
    kEchoRigMove = 57,
    kEchoRigDelete = 58,
    kEchoFlip = 59,
    kEchoComment = 60,
    // Not an index: it tells TakeEcho that the setting has no read counter to look at.
    kNoRead = 0xFF,
};
constexpr uint32_t kNameMax = 32;
constexpr uint32_t kCommentMax = 400;

// The state shared by the request side and the answer side. A count in echo is an editor request
// still waiting for its report; a count in read is an answer to keep from the editor. The pending
// and has fields hold pedal bounds until the current range is known, and dumpPort with
// haveSettings tracks how far a settings dump has come.
struct RigSetState {
    uint8_t echo[kRigSetCounters];
    uint8_t read[kRigSetCounters];
    uint32_t pedalAssign;
    uint32_t pendingMin, pendingMax;
    uint32_t hasMin, hasMax;
    uint32_t onlyMinPending;
    // The flip state last reported, 0 or 1. The start value -1 equals neither, so the first
    // RigSet_NotifyStateChange after a reset sends a frame.
    int32_t lastFlip;
    MidiPort* dumpPort;
    uint32_t haveSettings;
    uint8_t settings[kRigSettingsAnswer];
};
RigSetState s_R = {{}, {}, 0, 0, 0, 0, 0, 0, -1, nullptr, 0, {}};
RigSetViewCalls s_View;

void ListUpdate(uint32_t what)
{
    if (s_View.listUpdate)
        s_View.listUpdate(what);
}

// Notes one more editor request for this setting. The count stops at 255, because one more step
// would wrap the byte to 0 and lose every waiting echo. Callers bump before the IpcReq call, so
// the count is there when the answer comes.
void Bump(uint32_t i)
{
    taskENTER_CRITICAL();
    if (s_R.echo[i] < 255)
        s_R.echo[i]++;
    taskEXIT_CRITICAL();
}

// Sets the count to 1 instead of adding, for the pedal bounds: several bound changes can be merged
// into one range set, which gives one report. With Bump the extra counts would stay behind and
// mark later changes as echoes.
void SetOne(uint32_t i)
{
    taskENTER_CRITICAL();
    s_R.echo[i] = 1;
    taskEXIT_CRITICAL();
}

// Takes one from a counter: 1 when it was above 0.
uint32_t TakeCounter(uint8_t* counters, uint32_t i)
{
    // The test and the decrement share one critical section, so two tasks cannot both take the
    // last count.
    taskENTER_CRITICAL();
    const uint32_t had = counters[i] > 0;
    if (had)
        counters[i]--;
    taskEXIT_CRITICAL();
    return had;
}

// -1: send nothing; else the echo flag of the frame.
int32_t TakeEcho(uint32_t echo, uint32_t read, bool ok)
{
    // A counted read wins over a waiting echo: its answer is dropped and the echo count is left
    // for the next report.
    if (read != kNoRead && TakeCounter(s_R.read, read))
        return -1;
    // The echo is taken even when ok is false. A failed request sends nothing, but its count must
    // go, or the next unrelated change would be marked as its echo.
    const int32_t e = static_cast<int32_t>(TakeCounter(s_R.echo, echo));
    return ok ? e : -1;
}

// Builds F0, the ids, 64 51, the echo flag, the function, the data and F7, so a frame is n + 9
// bytes. Callers pass TakeEcho's result as the argument, so the counters have already moved when
// this returns early for a negative echo or a missing editor port.
void Send(int32_t echo, uint32_t fn, const uint8_t* data, uint32_t n)
{
    if (echo < 0)
        return;
    MidiPort* port = SysEx_GetEditorPort();
    if (!port || !port->send)
        return;
    // Room for the longest data, a rig comment in its array of 2 + 460 bytes: 8 + 462 + 1 makes
    // 471 of the 472 bytes. A longer payload needs a larger buffer here, as n is not checked.
    static uint8_t m[8 + 460 + 4];
    m[0] = 0xF0;
    m[1] = MidiManufacturerId;
    m[2] = 0x00;
    m[3] = MidiDeviceId;
    m[4] = 0x64;
    m[5] = 0x51;
    m[6] = static_cast<uint8_t>(echo);
    m[7] = static_cast<uint8_t>(fn);
    std::memcpy(m + 8, data, n);
    m[8 + n] = 0xF7;
    MidiPort_Send(port, m, n + 9);
}

// Send1 to Send3 mask their values to 7 bits, since a data byte with the top bit set would be read
// as a MIDI status byte. Values above 127 need SysEx_Encode14 instead.
void Send1(int32_t echo, uint32_t fn, uint32_t a)
{
    const uint8_t d[1] = {static_cast<uint8_t>(a & 0x7F)};
    Send(echo, fn, d, 1);
}
void Send2(int32_t echo, uint32_t fn, uint32_t a, uint32_t b)
{
    const uint8_t d[2] = {static_cast<uint8_t>(a & 0x7F), static_cast<uint8_t>(b & 0x7F)};
    Send(echo, fn, d, 2);
}
void Send3(int32_t echo, uint32_t fn, uint32_t a, uint32_t b, uint32_t c)
{
    const uint8_t d[3] = {static_cast<uint8_t>(a & 0x7F), static_cast<uint8_t>(b & 0x7F),
                          static_cast<uint8_t>(c & 0x7F)};
    Send(echo, fn, d, 3);
}

// Name for a frame: at most 32 characters, ended by a control byte or the
// length, trailing spaces removed, bytes of 0x80 and above as '?'.
uint32_t NameBytes(uint8_t* out, const char* text, uint32_t length)
{
    uint32_t n = 0;
    // A null text gives length 0. The length test comes before the byte is read, so the text needs
    // no terminator.
    while (text && n < length && n < kNameMax && static_cast<uint8_t>(text[n]) >= 0x20) {
        const uint8_t c = static_cast<uint8_t>(text[n]);
        out[n++] = c >= 0x80 ? '?' : c;
    }
    // Trailing spaces are cut after copying, so a name of spaces alone ends up empty and the frame
    // goes out without name bytes.
    while (n > 0 && out[n - 1] == ' ')
        n--;
    return n;
}

// A name from a request: up to 32 characters, ended by a byte below 0x20.
uint32_t RequestName(char* out, const uint8_t* m, int32_t from, int32_t n)
{
    uint32_t k = 0;
    // F7 is tested on its own because it is above 0x20 and would otherwise be copied as a
    // character. The result has at most 32 characters plus the terminator, so out needs kNameMax +
    // 1 bytes. A return of 0 makes the callers reject the request.
    for (int32_t i = from; i < n && k < kNameMax && m[i] >= 0x20 && m[i] != 0xF7; i++)
        out[k++] = static_cast<char>(m[i]);
    out[k] = 0;
    return k;
}

bool StompMode()
{
    return Ui_StompModeShown() == 1;
}
int32_t Scene()
{
    return get_var_program_number();
}
uint32_t Rig()
{
    return static_cast<uint32_t>(get_var_rig_number());
}
// 1 when the engaged scene shown is the current scene, else 0. It is worked out from the UI state
// at each call and not stored, which is why RigSet_NotifyStateChange keeps the last value sent.
int32_t FlipState()
{
    return Ui_EngagedSceneShown() == Scene() ? 1 : 0;
}
// Asks for all four footswitches again, because a moved or deleted effect can change the
// assignments of more than one of them.
void StompGets()
{
    for (uint32_t k = 0; k < 4; k++)
        IpcReq_StompAssignGet(k);
}
// For the %lu formats: uint32_t is unsigned long on some compilers and unsigned int on others.
unsigned long U(uint32_t v)
{
    return static_cast<unsigned long>(v);
}

void Reject(const char* what)
{
    Log_Print(0, "[RigSet] %s", what);
}

// Selects the target scene of a copy or move, then asks again for what depends on it: the scene
// list, the units, the on/off assignments and the edited slot's parameters. The scene is passed as
// to and not read from the program number, which may not have changed yet.
void SceneRefresh(uint32_t to)
{
    IpcReq_SceneSelect(to);
    IpcReq_PatchListGet(Rig());
    IpcReq_PatchUnitListGet(Rig());
    IpcReq_OnOffAssignGet(to);
    IpcReq_SceneParamGet(static_cast<uint32_t>(get_var_edit_slot()), to);
    IpcReq_CurrentSceneGet();
    ListUpdate(1);
}

// Decodes a two-byte value and checks it against min and max. The value fills at and at + 1 with
// F7 behind it, so a whole frame has at + 3 bytes: 11 for at = 8. Callers test the length again
// first, so that a short frame is dropped silently and a bad value is logged.
void Volume14(const uint8_t* m, int32_t n, uint32_t at, uint32_t min, uint32_t max, uint32_t* out, bool* ok)
{
    *out = SysEx_Decode7(m + at, 2);
    *ok = n >= static_cast<int32_t>(at + 3) && *out >= min && *out <= max;
}

// The frame holds the source and the target in two bytes each: 8 + 4 + F7 = 13. The source must be
// the current rig. Equal numbers return before Bump, since a count without a request would never
// be answered.
void RigCopyMove(const uint8_t* m, int32_t n, bool copy)
{
    if (n < 13)
        return;
    const uint32_t from = SysEx_Decode7(m + 8, 2);
    const uint32_t to = SysEx_Decode7(m + 10, 2);
    if (from >= 200 || to >= 200) {
        Log_Print(0, "[RigSet] RigCopyMove invalid (src=%lu dst=%lu)", U(from), U(to));
        return;
    }
    const int32_t cur = get_var_rig_number();
    if (static_cast<int32_t>(from) != cur) {
        Log_Print(0, "[RigSet] RigCopyMove src must be current (src=%lu, cur=%ld)", U(from), static_cast<long>(cur));
        return;
    }
    if (from == to)
        return;
    Bump(copy ? kEchoRigCopy : kEchoRigMove);
    if (copy)
        IpcReq_PatchStoreReq(from, to);
    else
        IpcReq_PatchMove(from, to);
    // After a copy as well as a move the panel goes on with the target rig, so its number is
    // handed over and its data read again.
    RigSet_RefreshRig(to);
    ListUpdate(0);
}

// The scene form of RigCopyMove, with one byte per number. Unlike there, the source need not be
// the current scene, but Stomp mode refuses the request.
void ProgramCopyMove(const uint8_t* m, int32_t n, bool copy)
{
    if (n < 11)
        return;
    if (StompMode())
        return Reject("ProgramCopyMove ignored in Stomp mode");
    const uint32_t from = m[8], to = m[9];
    if (from > 3 || to > 3) {
        Log_Print(0, "[RigSet] ProgramCopyMove invalid (src=%lu dst=%lu)", U(from), U(to));
        return;
    }
    if (from == to)
        return;
    Bump(copy ? kEchoProgramCopy : kEchoProgramMove);
    if (copy)
        IpcReq_ProgramCopy(from, to);
    else
        IpcReq_ProgramMove(from, to);
    SceneRefresh(to);
}

// The second data byte selects the action: 0 sets the assignment from the first byte, 1 the
// minimum and 2 the maximum from the third. For the bounds the assignment byte is not used.
void ExtPedal(const uint8_t* m, int32_t n)
{
    if (n < 12)
        return;
    const uint32_t assign = m[8], sub = m[9], value = m[10];
    if (sub == 0) {
        Bump(kEchoPedalAssign);
        IpcReq_PedalAssignSet(assign);
        return;
    }
    if (sub != 1 && sub != 2) {
        Log_Print(0, "[RigSet] ExtPedal unsupported sub (sub=%lu)", U(sub));
        return;
    }
    if (value > 100) {
        Log_Print(0, "[RigSet] ExtPedal vol out of range (val=%lu)", U(value));
        return;
    }
    // The frame brings one bound, but IpcReq_PedalVolRangeSet takes both. So the new bound is
    // parked and the current range requested; RigSet_PedalRangeAnswer joins the two when it
    // arrives. A second frame for the same bound before that replaces the parked value.
    if (sub == 1) {
        SetOne(kEchoPedalMin);
        __atomic_store_n(&s_R.pendingMin, value, __ATOMIC_RELAXED);
        __atomic_store_n(&s_R.hasMin, 1u, __ATOMIC_RELAXED);
    } else {
        SetOne(kEchoPedalMax);
        __atomic_store_n(&s_R.pendingMax, value, __ATOMIC_RELAXED);
        __atomic_store_n(&s_R.hasMax, 1u, __ATOMIC_RELAXED);
    }
    IpcReq_PedalVolRangeGet();
}

// Picks a channel (0 to 2) for a unit in the current scene. A request for another scene is
// refused, not queued. The checks come before Bump because the counter index is 15 + unit: unit 14
// would land on 29, the first on/off counter.
void ParamSlot(const uint8_t* m, int32_t n)
{
    if (n < 12)
        return;
    if (StompMode())
        return Reject("ParamSlot ignored in Stomp mode");
    const uint32_t unit = m[8], scene = m[9], ch = m[10];
    const int32_t cur = Scene();
    if (unit > 13)
        return Log_Print(0, "[RigSet] ParamSlot invalid unit (unit=%lu)", U(unit));
    if (scene > 3)
        return Log_Print(0, "[RigSet] ParamSlot invalid scene (scene=%lu)", U(scene));
    if (static_cast<int32_t>(scene) != cur)
        return Log_Print(0, "[RigSet] ParamSlot not current scene (scene=%lu, cur=%ld)", U(scene), static_cast<long>(cur));
    if (ch > 2)
        return Log_Print(0, "[RigSet] ParamSlot invalid ch (ch=%lu)", U(ch));
    Bump(kEchoParamSlot + unit);
    IpcReq_SceneParamSet(unit, scene, ch);
    IpcReq_SceneParamGet(unit, scene);
    IpcReq_PatchUnitListGet(Rig());
    // When the panel is showing this very unit for editing, the values on screen belong to the old
    // channel, so each shown parameter is read again.
    if (get_var_ui_mode() == 1 && get_var_edit_slot() == static_cast<int32_t>(unit)) {
        IpcReq_SceneStore(ch);
        const int32_t count = Ui_ParamCountShown();
        for (int32_t i = 0; i < count; i++)
            IpcReq_ParamValueGet(unit, static_cast<uint32_t>(i));
    }
}

// The order of the data differs from ParamSlot: here the scene comes first and the unit second.
void OnOffCtrl(const uint8_t* m, int32_t n)
{
    if (n < 12)
        return;
    if (StompMode())
        return Reject("OnOffCtrl ignored in Stomp mode");
    const uint32_t scene = m[8], unit = m[9], on = m[10];
    const int32_t cur = Scene();
    if (scene > 3)
        return Log_Print(0, "[RigSet] OnOffCtrl invalid scene (scene=%lu)", U(scene));
    if (static_cast<int32_t>(scene) != cur)
        return Log_Print(0, "[RigSet] OnOffCtrl not current scene (scene=%lu, cur=%ld)", U(scene), static_cast<long>(cur));
    if (unit > 13)
        return Log_Print(0, "[RigSet] OnOffCtrl invalid unit (unit=%lu)", U(unit));
    if (on > 1)
        return Log_Print(0, "[RigSet] OnOffCtrl invalid onf (onf=%lu)", U(on));
    // The test covers adding only. Removing stays possible for an empty or routing slot, so an
    // assignment left over from an earlier effect can still be cleared.
    if (on == 1 && (UiChain_SlotCategory(unit) == 0 || UiChain_IsRoutingSlot(unit)))
        return Log_Print(0, "[RigSet] OnOffCtrl not assignable (unit=%lu)", U(unit));
    Bump(kEchoOnOffCtrl + unit);
    if (on)
        IpcReq_OnOffAssignSet(scene, unit);
    else
        IpcReq_OnOffAssignRemove(scene, unit);
    IpcReq_OnOffAssignGet(scene);
}

// Adds or removes one unit on one footswitch. There is no mode or scene test here, so it works in
// Stomp mode and outside it. Echoes are counted per footswitch, not per unit.
void StompAssign(const uint8_t* m, int32_t n)
{
    if (n < 12)
        return;
    const uint32_t fsw = m[8], unit = m[9], on = m[10];
    if (fsw > 3)
        return Log_Print(0, "[RigSet] StompAssign invalid fsw (fsw=%lu)", U(fsw));
    if (unit > 13)
        return Log_Print(0, "[RigSet] StompAssign invalid unit (unit=%lu)", U(unit));
    if (on > 1)
        return Log_Print(0, "[RigSet] StompAssign invalid onf (onf=%lu)", U(on));
    Bump(kEchoStompAssign + fsw);
    if (on)
        IpcReq_StompAssignSet(fsw, unit);
    else
        IpcReq_StompAssignClear(fsw, unit);
    StompGets();
}

// Works as a query and as a change. A frame of 9 or 10 bytes only asks, and gets the present state
// at once with echo 0. From 11 bytes on it names the scene and the wanted state, 0 or 1.
void Flip(const uint8_t* m, int32_t n)
{
    if (n < 9)
        return;
    if (StompMode())
        return Reject("OnOffCtrlFlip ignored in Stomp mode");
    const int32_t flip = FlipState();
    if (n >= 11) {
        const uint32_t scene = m[8], want = m[9];
        if (static_cast<int32_t>(scene) != Scene())
            return Log_Print(0, "[RigSet] OnOffCtrlFlip not current scene (scene=%ld)", static_cast<long>(scene));
        if (want > 1)
            return Log_Print(0, "[RigSet] OnOffCtrlFlip invalid flip (flip=%lu)", U(want));
        // A change is started only when the state really differs, the footswitch has function 0
        // and some on/off assignment exists. Otherwise the code falls through to the direct
        // answer, so the editor still learns the true state. The echo counted here is taken by
        // RigSet_NotifyStateChange once the state has turned.
        if (static_cast<int32_t>(want) != flip && Ui_FootswitchFunctionShown(scene) == 0 && UiChain_AnyOnfAssigned()) {
            Bump(kEchoFlip);
            IpcReq_SceneSlotNext(scene);
            IpcReq_SceneSlotPrev(scene);
            IpcReq_PatchUnitListGet(Rig());
            return;
        }
    }
    Send2(0, 0x14, static_cast<uint32_t>(Scene()), static_cast<uint32_t>(flip));
}

void RigComment(const uint8_t* m, int32_t n)
{
    if (n < 11)
        return;
    const uint32_t rig = SysEx_Decode7(m + 8, 2);
    if (rig > 199)
        return Log_Print(0, "[RigSet] RigComment invalid (rig=%lu)", U(rig));
    // 8 header bytes, 2 for the rig and F7 make the 11. With n = 11 the packed length is 0 and an
    // empty comment is stored.
    const uint32_t packed = static_cast<uint32_t>(n) - 11;
    if (packed >= 460)
        return Log_Print(0, "[RigSet] RigComment too long (enc_len=%lu)", U(packed));
    uint8_t text[404] = {};
    int32_t got = 0;
    if (packed > 0) {
        // The limit of 403 lies above the 400 allowed, so a text of 401 to 403 bytes is seen and
        // refused instead of being cut, and the last byte of the array is left for the terminator.
        got = SysEx_UnpackMsb(text, 403, m + 10, packed);
        if (got < 0)
            return Log_Print(0, "[RigSet] RigComment too long (enc_len=%lu)", U(packed));
    }
    // The text ends at its first zero byte, even when more bytes were unpacked.
    uint32_t len = 0;
    while (len < static_cast<uint32_t>(got) && text[len])
        len++;
    if (len > kCommentMax)
        return Log_Print(0, "[RigSet] RigComment too long (len=%lu)", U(len));
    text[len] = 0;
    Bump(kEchoComment);
    IpcReq_RigComment(rig, reinterpret_cast<const char*>(text));
}

}  // namespace

// Handles one request by its function byte. The lengths count the whole frame with F0 and F7, so a
// function with two data bytes needs 8 + 2 + 1 = 11. Short frames are dropped without a log;
// values out of range are logged. In both cases no echo is counted, as no report would come to
// take it.
void RigSet_Handle(MidiPort* port, const uint8_t* m, int32_t n)
{
    if (n < 8)
        return;
    const uint32_t fn = m[7];
    uint32_t v = 0;
    bool ok = false;
    switch (fn) {
    case 0x01:
        // The range check lets volumes of 0 to 120 pass; the tempo below uses the same path with
        // 40 to 250.
        Volume14(m, n, 8, 0, 120, &v, &ok);
        if (n < 11)
            return;
        if (!ok)
            return Log_Print(0, "[RigSet] RigVolume out of range (val=%lu)", U(v));
        Bump(kEchoRigVolume);
        IpcReq_RigVolumeSet(v);
        return;
    case 0x02:
        Volume14(m, n, 8, 40, 250, &v, &ok);
        if (n < 11)
            return;
        if (!ok)
            return Log_Print(0, "[RigSet] BPM out of range (val=%lu)", U(v));
        Bump(kEchoBpm);
        IpcReq_BpmSet(v);
        return;
    case 0x03: {
        if (n < 12)
            return;
        const uint32_t scene = m[8];
        v = SysEx_Decode7(m + 9, 2);
        if (scene > 3)
            return Log_Print(0, "[RigSet] SceneVolume invalid scene (scene=%lu)", U(scene));
        if (v > 120)
            return Log_Print(0, "[RigSet] SceneVolume out of range (val=%lu)", U(v));
        Bump(kEchoSceneVolume + scene);
        IpcReq_SceneVolumeSet(scene, v);
        return;
    }
    case 0x04:
        return ExtPedal(m, n);
    case 0x05:
        if (n < 10)
            return;
        Bump(kEchoRouting);
        IpcReq_RoutingAssignSet(m[8]);
        return;
    case 0x06:
        if (n < 10)
            return;
        if (m[8] > 1)
            return Log_Print(0, "[RigSet] FswMode invalid (mode=%lu)", U(m[8]));
        Bump(kEchoFswMode);
        IpcReq_StompModeSet(m[8]);
        return;
    case 0x07: {
        if (n < 11)
            return;
        const uint32_t fsw = m[8], func = m[9];
        if (fsw > 3)
            return Log_Print(0, "[RigSet] FswAssign invalid fsw (fsw=%lu)", U(fsw));
        if (func > 4)
            return Log_Print(0, "[RigSet] FswAssign invalid func (func=%lu)", U(func));
        Bump(kEchoFswAssign + fsw);
        IpcReq_SceneSlotModeSet(fsw, func);
        // All four modes are read back, not just the one that was set.
        for (uint32_t k = 0; k < 4; k++)
            IpcReq_SceneSlotModeGet(k);
        return;
    }
    case 0x08: {
        if (n < 10)
            return;
        char name[kNameMax + 1];
        if (!RequestName(name, m, 8, n))
            return Reject("RigName empty");
        Bump(kEchoRigName);
        IpcReq_PatchNameSet(name);
        IpcReq_PatchNameRead(0);
        IpcReq_PatchNameGet(Rig());
        ListUpdate(0);
        return;
    }
    case 0x09: {
        if (n < 11)
            return;
        if (StompMode())
            return Reject("ProgramName ignored in Stomp mode");
        const uint32_t scene = m[8];
        if (scene > 3)
            return Log_Print(0, "[RigSet] ProgramName invalid scene (scene=%lu)", U(scene));
        char name[kNameMax + 1];
        if (!RequestName(name, m, 9, n))
            return Reject("ProgramName empty");
        Bump(kEchoProgramName + scene);
        IpcReq_ProgramNameSet(scene, name);
        IpcReq_PatchListGet(Rig());
        ListUpdate(1);
        return;
    }
    case 0x0A:
        return ParamSlot(m, n);
    case 0x0B:
        return OnOffCtrl(m, n);
    case 0x0C:
        return StompAssign(m, n);
    case 0x0D: {
        if (n < 11)
            return;
        const uint32_t from = m[8], to = m[9];
        if (from > 13 || to > 13)
            return Log_Print(0, "[RigSet] EfxMove invalid (src=%lu dst=%lu)", U(from), U(to));
        // Moving a unit onto itself is dropped before the echo is counted.
        if (from == to)
            return;
        Bump(kEchoEfxMove);
        IpcReq_EffectChainMove(from, to);
        IpcReq_PatchUnitListGet(Rig());
        IpcReq_OnOffAssignGet(static_cast<uint32_t>(Scene()));
        StompGets();
        return;
    }
    case 0x0E:
    case 0x0F:
        return ProgramCopyMove(m, n, fn == 0x0E);
    case 0x10: {
        if (n < 10)
            return;
        const uint32_t unit = m[8];
        if (unit > 13)
            return Log_Print(0, "[RigSet] EfxDelete invalid unit (unit=%lu)", U(unit));
        // A split point cannot go while its mixer remains. No echo is counted;
        // EfxEditor_NotifyChain is called in place of the delete.
        if (UiChain_SplitPointWithMixer(unit)) {
            Log_Print(0, "[RigSet] EfxDelete blocked, mixer remains (unit=%lu)", U(unit));
            return EfxEditor_NotifyChain();
        }
        Bump(kEchoEfxDelete);
        IpcReq_EffectDelete(unit);
        IpcReq_PatchUnitListGet(Rig());
        IpcReq_OnOffAssignGet(static_cast<uint32_t>(Scene()));
        StompGets();
        return;
    }
    case 0x11:
    case 0x12:
        return RigCopyMove(m, n, fn == 0x11);
    case 0x13: {
        if (n < 11)
            return;
        const uint32_t rig = SysEx_Decode7(m + 8, 2);
        if (rig > 199)
            return Log_Print(0, "[RigSet] RigDelete invalid (rig=%lu)", U(rig));
        Bump(kEchoRigDelete);
        IpcReq_PatchInit(rig);
        IpcReq_PatchNameRead(0);
        ListUpdate(0);
        // Deleting the current rig changes what is on the panel now, so the scene, the footswitch
        // states and the rig info are requested too. For another rig the names are enough.
        if (static_cast<int32_t>(rig) == get_var_rig_number()) {
            IpcReq_CurrentSceneGet();
            if (s_View.footswitchStates)
                s_View.footswitchStates();
            IpcReq_PatchInfoGet(0);
        }
        return;
    }
    case 0x14:
        return Flip(m, n);
    case 0x15:
        return RigComment(m, n);
    case 0x7F:
        // haveSettings is cleared before the port is set, so a unit list already on its way cannot
        // complete the new dump with old settings. The next steps are RigSet_SettingsAnswer and
        // then RigSet_SendSettingsDump.
        __atomic_store_n(&s_R.haveSettings, 0u, __ATOMIC_RELAXED);
        __atomic_store_n(&s_R.dumpPort, port, __ATOMIC_RELAXED);
        IpcReq_RigSettingsGet();
        return;
    default:
        Log_Print(0, "[RigSet] unsupported fn (fn=0x%02lX)", U(fn));
        return;
    }
}

// Reports a volume. If a read was counted by RigSet_CountRigVolumeRead, this one report is
// swallowed; otherwise the flag is 1 for the editor's own request and 0 for a change made
// elsewhere. The tempo and the scene volumes work the same way.
void RigSet_TxRigVolume(uint32_t volume)
{
    uint8_t d[2];
    SysEx_Encode14(volume, d);
    Send(TakeEcho(kEchoRigVolume, kEchoRigVolume, true), 0x01, d, 2);
}

void RigSet_TxBpm(uint32_t tempo)
{
    uint8_t d[2];
    SysEx_Encode14(tempo, d);
    Send(TakeEcho(kEchoBpm, kEchoBpm, true), 0x02, d, 2);
}

void RigSet_TxSceneVolume(uint32_t scene, uint32_t volume)
{
    if (scene > 3)
        return;
    uint8_t d[3] = {static_cast<uint8_t>(scene)};
    SysEx_Encode14(volume, d + 1);
    Send(TakeEcho(kEchoSceneVolume + scene, kEchoSceneVolume + scene, true), 0x03, d, 3);
}

// Status 0 means success. Only then is the assignment kept, because the frames for the pedal range
// repeat it.
void RigSet_TxPedalAssign(uint32_t assign, uint32_t status)
{
    if (status == 0)
        __atomic_store_n(&s_R.pedalAssign, assign, __ATOMIC_RELAXED);
    Send3(TakeEcho(kEchoPedalAssign, kNoRead, status == 0), 0x04, assign, 0, 0);
}

// Joins parked bounds with the range just read. With 10 to 90 read and a minimum of 20 parked, it
// sets 20 to 90 and marks onlyMinPending; with a maximum of 80 parked as well, it sets 20 to 80
// without the mark. Parked bounds are used up here, so a second answer finds none and returns 0,
// which leaves the range as a plain answer.
uint32_t RigSet_PedalRangeAnswer(uint32_t minimum, uint32_t maximum)
{
    const uint32_t hasMin = __atomic_exchange_n(&s_R.hasMin, 0u, __ATOMIC_RELAXED);
    const uint32_t hasMax = __atomic_load_n(&s_R.hasMax, __ATOMIC_RELAXED);
    uint32_t lo = minimum, hi = maximum;
    if (hasMin) {
        lo = __atomic_load_n(&s_R.pendingMin, __ATOMIC_RELAXED);
        if (hasMax) {
            hi = __atomic_load_n(&s_R.pendingMax, __ATOMIC_RELAXED);
            __atomic_store_n(&s_R.hasMax, 0u, __ATOMIC_RELAXED);
        }
    } else if (hasMax) {
        hi = __atomic_load_n(&s_R.pendingMax, __ATOMIC_RELAXED);
        __atomic_store_n(&s_R.hasMax, 0u, __ATOMIC_RELAXED);
    } else {
        return 0;
    }
    __atomic_store_n(&s_R.onlyMinPending, hasMin && !hasMax ? 1u : 0u, __ATOMIC_RELAXED);
    Log_Print(0, "[RigSet] PedalVolRange set min=%lu max=%lu", U(lo), U(hi));
    IpcReq_PedalVolRangeSet(lo, hi);
    return 1;
}

// Reports the bounds as two frames, or one when the editor changed just one. After a minimum
// alone, onlyMin holds back the maximum; after a maximum alone, its waiting echo holds back the
// minimum. A change without any echo sends both with flag 0. On failure both echoes are dropped
// and nothing is sent.
void RigSet_TxPedalRange(uint32_t minimum, uint32_t maximum, uint32_t status)
{
    const uint32_t assign = __atomic_load_n(&s_R.pedalAssign, __ATOMIC_RELAXED);
    const bool onlyMin = __atomic_exchange_n(&s_R.onlyMinPending, 0u, __ATOMIC_RELAXED) != 0;
    if (status != 0) {
        TakeCounter(s_R.echo, kEchoPedalMin);
        TakeCounter(s_R.echo, kEchoPedalMax);
        return;
    }
    if (s_R.echo[kEchoPedalMin] > 0 || s_R.echo[kEchoPedalMax] == 0)
        Send3(TakeEcho(kEchoPedalMin, kNoRead, true), 0x04, assign, 1, minimum);
    if (!onlyMin)
        Send3(TakeEcho(kEchoPedalMax, kNoRead, true), 0x04, assign, 2, maximum);
}

void RigSet_TxRoutingAssign(uint32_t value, uint32_t status)
{
    Send1(TakeEcho(kEchoRouting, kNoRead, status == 0), 0x05, value);
}

void RigSet_TxFswMode(uint32_t mode, uint32_t status)
{
    Send1(TakeEcho(kEchoFswMode, kNoRead, status == 0), 0x06, mode);
}

void RigSet_TxFswAssign(uint32_t footswitch, uint32_t function)
{
    if (footswitch > 3)
        return;
    Send2(TakeEcho(kEchoFswAssign + footswitch, kNoRead, true), 0x07, footswitch, function);
}

// Sends the cleaned name without a terminator; its length follows from the position of F7. The
// scene names put the scene number in front.
void RigSet_TxRigName(const char* text, uint32_t length)
{
    uint8_t d[kNameMax];
    const uint32_t n = NameBytes(d, text, length);
    Send(TakeEcho(kEchoRigName, kNoRead, true), 0x08, d, n);
}

void RigSet_TxProgramName(uint32_t scene, const char* text, uint32_t length)
{
    if (scene > 3)
        return;
    uint8_t d[1 + kNameMax] = {static_cast<uint8_t>(scene)};
    const uint32_t n = NameBytes(d + 1, text, length);
    Send(TakeEcho(kEchoProgramName + scene, kNoRead, true), 0x09, d, n + 1);
}

// The range test protects the counter index as well as the frame, since the unit is added to the
// first index of its run. The on/off and footswitch reports below do the same.
void RigSet_TxParamSlot(uint32_t unit, uint32_t scene, uint32_t channel)
{
    if (unit > 13 || scene > 3)
        return;
    Send3(TakeEcho(kEchoParamSlot + unit, kNoRead, true), 0x0A, unit, scene, channel);
}

void RigSet_TxOnOffCtrl(uint32_t scene, uint32_t unit, uint32_t on)
{
    if (unit > 13)
        return;
    Send3(TakeEcho(kEchoOnOffCtrl + unit, kNoRead, true), 0x0B, scene, unit, on);
}

void RigSet_TxStompAssign(uint32_t footswitch, uint32_t unit, uint32_t on)
{
    if (footswitch > 3)
        return;
    Send3(TakeEcho(kEchoStompAssign + footswitch, kNoRead, true), 0x0C, footswitch, unit, on);
}

void RigSet_TxEfxMove(uint32_t from, uint32_t to, uint32_t ok)
{
    Send2(TakeEcho(kEchoEfxMove, kNoRead, ok != 0), 0x0D, from, to);
}

void RigSet_TxEfxDelete(uint32_t unit, uint32_t ok)
{
    Send1(TakeEcho(kEchoEfxDelete, kNoRead, ok != 0), 0x10, unit);
}

// Copy and move have their own counters and function bytes, so copy must match the request, or the
// wrong echo is taken.
void RigSet_TxProgramCopyMove(uint32_t from, uint32_t to, uint32_t copy, uint32_t ok)
{
    Send2(TakeEcho(copy ? kEchoProgramCopy : kEchoProgramMove, kNoRead, ok != 0), copy ? 0x0E : 0x0F, from, to);
}

void RigSet_TxRigCopyMove(uint32_t from, uint32_t to, uint32_t copy, uint32_t ok)
{
    uint8_t d[4];
    SysEx_Encode14(from, d);
    SysEx_Encode14(to, d + 2);
    Send(TakeEcho(copy ? kEchoRigCopy : kEchoRigMove, kNoRead, ok != 0), copy ? 0x11 : 0x12, d, 4);
}

void RigSet_TxRigDelete(uint32_t rig)
{
    uint8_t d[2];
    SysEx_Encode14(rig, d);
    Send(TakeEcho(kEchoRigDelete, kNoRead, true), 0x13, d, 2);
}

void RigSet_TxRigComment(uint32_t rig, const char* text, uint32_t length, uint32_t ok)
{
    uint8_t d[2 + 460];
    SysEx_Encode14(rig, d);
    // Stops at the first zero byte, at length or at 400 bytes, whichever comes first. A null text
    // is sent as an empty comment.
    uint32_t len = 0;
    while (text && len < length && len < kCommentMax && text[len])
        len++;
    const uint32_t packed = SysEx_PackMsb(d + 2, reinterpret_cast<const uint8_t*>(text ? text : ""), len);
    Send(TakeEcho(kEchoComment, kNoRead, ok != 0), 0x15, d, 2 + packed);
}

// May be called after any change of scene or UI state: it sends a frame only when the flip state
// differs from the last one sent. An unchanged state leaves a counted flip echo waiting.
void RigSet_NotifyStateChange(void)
{
    const int32_t flip = FlipState();
    if (flip == __atomic_load_n(&s_R.lastFlip, __ATOMIC_RELAXED))
        return;
    __atomic_store_n(&s_R.lastFlip, flip, __ATOMIC_RELAXED);
    Send2(TakeEcho(kEchoFlip, kNoRead, true), 0x14, static_cast<uint32_t>(Scene()), static_cast<uint32_t>(flip));
}

void RigSet_SettingsAnswer(const uint8_t* answer)
{
    // Word 6 is the pedal assignment: kept from every answer.
    const uint32_t assign = IpcMessage_ReadU32(answer + 24);
    __atomic_store_n(&s_R.pedalAssign, assign, __ATOMIC_RELAXED);
    if (!__atomic_load_n(&s_R.dumpPort, __ATOMIC_RELAXED))
        return;
    // The copy is finished before haveSettings is stored with release order; the acquire load in
    // RigSet_SendSettingsDump then sees the whole answer. The unit list requested next completes
    // the dump.
    std::memcpy(s_R.settings, answer, kRigSettingsAnswer);
    __atomic_store_n(&s_R.haveSettings, 1u, __ATOMIC_RELEASE);
    IpcReq_PatchUnitListGet(Rig());
}

void RigSet_SendSettingsDump(const uint8_t* unitList)
{
    // A unit list before the settings answer is not the dump's.
    if (!__atomic_load_n(&s_R.haveSettings, __ATOMIC_ACQUIRE))
        return;
    // Taking the port and clearing it in one step means that one request gives one dump, even if
    // further unit lists arrive.
    MidiPort* port = __atomic_exchange_n(&s_R.dumpPort, static_cast<MidiPort*>(nullptr), __ATOMIC_RELAXED);
    if (!port)
        return;
    __atomic_store_n(&s_R.haveSettings, 0u, __ATOMIC_RELAXED);
    static uint8_t m[kRigSetDumpBytes];
    const uint8_t head[8] = {0xF0, MidiManufacturerId, 0x00, MidiDeviceId, 0x64, 0x51, 0x00, 0x7F};
    std::memcpy(m, head, sizeof head);
    uint32_t n = sizeof head;
    auto word = [](const uint8_t* p, uint32_t i) { return IpcMessage_ReadU32(p + 4 * i); };
    // The lengths add up to kRigSetDumpBytes: 8 header bytes, 35 words of 5 bytes (175), the 180
    // answer bytes from 140 to 319, 85 unit words (425), 5 for the flip state and F7 make 794. A
    // change to any part must change the constant too.
    for (uint32_t i = 0; i < 35; i++, n += 5)
        SysEx_Encode32(word(s_R.settings, i), m + n);
    for (uint32_t i = 140; i < kRigSettingsAnswer; i++)
        m[n++] = s_R.settings[i] & 0x7F;
    for (uint32_t i = 0; i < 85; i++, n += 5)
        SysEx_Encode32(word(unitList, i), m + n);
    SysEx_Encode32(static_cast<uint32_t>(FlipState()), m + n);
    n += 5;
    m[n++] = 0xF7;
    MidiPort_Send(port, m, n);
}

// Called for a read whose answer the editor should not get: each count silences one later
// RigSet_TxRigVolume. It must come before the answer does. The limit of 255 keeps the byte from
// wrapping to 0.
void RigSet_CountRigVolumeRead(void)
{
    taskENTER_CRITICAL();
    if (s_R.read[kEchoRigVolume] < 255)
        s_R.read[kEchoRigVolume]++;
    taskEXIT_CRITICAL();
}

void RigSet_CountBpmRead(void)
{
    taskENTER_CRITICAL();
    if (s_R.read[kEchoBpm] < 255)
        s_R.read[kEchoBpm]++;
    taskEXIT_CRITICAL();
}

void RigSet_CountSceneVolumeRead(uint32_t scene)
{
    if (scene > 3)
        return;
    taskENTER_CRITICAL();
    if (s_R.read[kEchoSceneVolume + scene] < 255)
        s_R.read[kEchoSceneVolume + scene]++;
    taskEXIT_CRITICAL();
}

// Forgets all waiting echoes and reads. The dispatcher calls it when an editor session opens, so
// counts from an earlier session cannot mark or swallow the first reports of the new one.
void RigSet_ClearEcho(void)
{
    taskENTER_CRITICAL();
    std::memset(s_R.echo, 0, sizeof s_R.echo);
    std::memset(s_R.read, 0, sizeof s_R.read);
    taskEXIT_CRITICAL();
}

// Either pointer may be null; both are tested before each use.
void RigSet_SetViewCalls(RigSetViewCalls calls)
{
    s_View = calls;
}

// Takes over the given rig number and asks again for its names, scenes and units. The number is
// passed along instead of using Rig(), so it also works for a rig that has only just become
// current.
void RigSet_RefreshRig(uint32_t rig)
{
    Ui_RigAnswer(rig);
    IpcReq_PatchNameRead(0);
    IpcReq_PatchListGet(rig);
    IpcReq_PatchNameGet(rig);
    IpcReq_PatchUnitListGet(rig);
    IpcReq_CurrentSceneGet();
}

uint32_t RigSet_EchoCount(uint32_t index)
{
    return index < kRigSetCounters ? s_R.echo[index] : 0;
}

uint32_t RigSet_ReadCount(uint32_t index)
{
    return index < kRigSetCounters ? s_R.read[index] : 0;
}

// Back to the start values, with lastFlip at -1. The view calls are kept.
void RigSet_Reset(void)
{
    s_R = RigSetState{{}, {}, 0, 0, 0, 0, 0, 0, -1, nullptr, 0, {}};
}
