// The editor command of fxcore's MIDI side.
#include "fxcore/link/midi/midi_efx_editor.h"

#include "common/formats/device_ids.h"
#include "common/sysex_codec.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/module/type_change.h"
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/save_swap.h"
#include "fxcore/chain/registry/make_effect_list.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/audio/tuner/system_tuner.h"
#include "fxcore/core/base/system_state.h"
#include "fxcore/link/api/patch/api_patch.h"
#include "fxcore/link/api/settings/api_settings.h"
#include "fxcore/link/api/chain/api_ipc_chain.h"
#include "fxcore/link/midi/midi_data.h"
#include "fxcore/link/midi/midi_efx.h"
#include "fxcore/link/midi/midi_notify.h"
#include "fxcore/link/midi/midi_port.h"
#include "fxcore/link/midi/sysex_cmd.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Carries out editor command 0x64 and sends its replies. MidiEfxEditor_Handle picks the action by
// the byte after the command, taking arguments from rx[6] onward; parameter edits go through
// Change to MidiEfxEditor_PrmChange, which hands them to the chain and patch calls. The reply
// builders here hold the send lock from the first header byte to the send, because the transmit
// buffer is shared. The parameter-info scan keeps its place in static variables between calls:
// begin, then one effect for each next call, then an end that reloads the patch.
constexpr uint32_t kScanPositions = 410;

// Holds 0 or 1. Sub-command 0x04 is refused while it is 0, and 0x1F does nothing while it is 1.
std::atomic<uint32_t> s_EditorMode{0};
std::atomic<uint32_t> s_EditorRequest{0};
// Effects delivered so far, and the registry position where the next search starts. Both outlive a
// call, since each effect is fetched by its own sub-command.
uint32_t s_ScanCount = 0, s_ScanPos = 0;
// Set from begin to end, so that the patch reload and the fade-in run once for each scan.
bool s_ScanActive = false;

// Returns 6, the offset where the caller puts its first payload byte. The send lock must already
// be held.
uint32_t Head(MidiPort* p, uint8_t code)
{
    const uint8_t h[6] = {0xF0, MidiManufacturerId, 0x00, MidiDeviceId, 0x64, code};
    std::memcpy(p->tx, h, 6);
    return 6;
}

// Here at is the index of the end byte, so at + 1 bytes go out. The caller must leave room for
// that byte and still hold the send lock.
void Finish(MidiPort* p, uint32_t at)
{
    p->tx[at++] = 0xF7;
    MidiPort_SendTx(p, at);
}

void SendCode(MidiPort* p, uint8_t code)
{
    if (!p->send)
        return;
    MidiPort_SendLock();
    Finish(p, Head(p, code));
    MidiPort_SendUnlock();
}

// A registry position holding an effect (the blank type at 0 is none).
bool Registered(uint32_t position)
{
    const DllEntry* e = DllSystem_GetEntry(position);
    return e && e->typeId != 0 && e->typeId != kDllEmptyId;
}

void Reserve(uint32_t parameter, uint32_t value)
{
    std::printf("[MidiEfxEditor] PrmChange unsupported reserve (Prm=%u Val=%u)\n", parameter, value);
}

// The fixed part takes 37 bytes with the header, and each record 11. The full 18 records make 37 +
// 198 + 1 = 236 bytes.
void SendParamInfo(MidiPort* p, const EffectPrmInfo& info)
{
    if (!p->send)
        return;
    MidiPort_SendLock();
    uint32_t at = Head(p, 0x06);
    uint8_t* t = p->tx;
    std::memcpy(t + at, info.fileName, 13);
    // Bytes inside a system-exclusive message must stay below 0x80, or the receiver takes them for
    // a status byte.
    for (uint32_t i = 0; i < 13; ++i)
        t[at + i] &= 0x7F;
    at += 13;
    t[at++] = 0;
    t[at++] = static_cast<uint8_t>(info.listMask & 0x7F);
    for (uint32_t i = 0; i < 15; ++i)
        t[at++] = static_cast<uint8_t>(info.reserved[i] & 0x7F);
    const uint32_t n = info.recordCount;
    t[at++] = static_cast<uint8_t>(n & 0x7F);
    // Three 14-bit numbers of two bytes each and the flags in five: 2 + 2 + 2 + 5 = 11.
    for (uint32_t k = 0; k < n; ++k) {
        SysEx_Encode14(info.record[k][0], t + at);
        SysEx_Encode14(info.record[k][1], t + at + 2);
        SysEx_Encode14(info.record[k][2], t + at + 4);
        SysEx_Encode32(info.record[k][3], t + at + 6);
        at += 11;
    }
    if (n == 0) {  // the length of one record, zero
        std::memset(t + at, 0, 11);
        at += 11;
    }
    Finish(p, at);
    MidiPort_SendUnlock();
}

// Lists entries for units rx[6] to rx[7], the latter cut to 13; bit 0 of rx[8] asks for one record
// per entry instead of two. A first unit above the last gives a message of header and end byte
// alone.
void SendList(MidiPort* p)
{
    if (!p->send)
        return;
    const uint32_t first = p->rx[6];
    const uint32_t last = p->rx[7] < 13 ? p->rx[7] : 13;
    const bool brief = (p->rx[8] & 1) != 0;
    // The units' parameters change with their types on "Main", under the edit
    // lock: read before the send lock, never inside it.
    uint32_t params[kUnitCount] = {};
    FxEditLock_Lock("MidiEfxEditor");
    for (uint32_t u = first; u <= last; ++u)
        params[u] = DllSystem_GetPrmInfoNum(u);
    FxEditLock_Unlock();
    MidiPort_SendLock();
    uint32_t at = Head(p, 0x01);
    bool room = true;
    for (uint32_t u = first; room && u <= last; ++u) {
        const uint32_t m = params[u];
        // Two entries more than the unit has parameters: PrmChange numbers on/off as 0 and the
        // type as 1, so a unit with 6 parameters has entries 0 to 7.
        for (uint32_t e = 0; room && e < m + 2; ++e) {
            for (uint32_t kind = 0; kind < (brief ? 1u : 2u); ++kind) {
                // A record goes in whole or not at all, with one byte kept for F7. With 16,384
                // bytes, 1,169 records fit after the header; clearing room then stops the outer
                // loops too.
                if (at + 14 > kMidiPortBuffer - 1) {
                    room = false;
                    break;
                }
                uint8_t* r = p->tx + at;
                std::memset(r, 0, 14);
                r[0] = static_cast<uint8_t>(u);
                r[1] = static_cast<uint8_t>(e & 0x7F);
                r[2] = static_cast<uint8_t>(kind);
                at += 14;
            }
        }
    }
    Finish(p, at);
    MidiPort_SendUnlock();
}

// A fixed message of 62 bytes in which each setting has its own offset. Offsets without a setting
// stay zero, so a value can't shift its neighbours.
void SendGlobals(MidiPort* p)
{
    if (!p->send)
        return;
    MidiPort_SendLock();
    uint8_t* t = p->tx;
    // Must come before Head, since it clears bytes 0 to 5 as well.
    std::memset(t, 0, 62);
    Head(p, 0x09);
    // Takes bytes 6 and 7, which is why the single-byte settings start at 8.
    SysEx_Encode14(PatchData_GetTempo(), t + 6);
    auto put = [t](uint32_t at, uint32_t v) { t[at] = static_cast<uint8_t>(v & 0x7F); };
    put(8, Global_GetExtPedal());
    put(10, Global_GetTunerCalib());
    put(11, Global_GetTunerType());
    put(12, Global_GetTunerFlat());
    put(13, Global_GetAutoSave());
    put(14, Global_GetTunerOutput());
    put(15, Global_GetVolume());
    put(16, Global_GetUsbRecGain());
    // Sent counting from 0: a brightness of 1 goes out as 0.
    put(18, Global_GetDisplayBrightness() - 1);
    put(24, Global_GetEco());
    put(28, Global_GetMidiBaseCh());
    put(29, Global_GetMidiInThru());
    put(32, Global_GetMidiPcMode());
    put(33, Global_GetMidiPcRx());
    put(34, Global_GetMidiPcTx());
    put(36, Global_GetMasterEqLow());
    put(37, Global_GetMasterEqLoMid());
    put(38, Global_GetMasterEqHiMid());
    put(39, Global_GetMasterLvl());
    put(40, 1);
    put(41, Global_GetRhythmPattern());
    put(42, Global_GetRhythmLevel());
    put(43, Global_GetRhythmPreCountOnf());
    put(44, Global_GetLooperTime());
    put(45, Global_GetLooperStop());
    put(46, Global_GetLooperLevel());
    put(47, Global_GetLooperUndo());
    put(48, Global_GetLooperPosition());
    put(60, Global_GetUsbMode());
    t[61] = 0xF7;
    MidiPort_SendTx(p, 62);
    MidiPort_SendUnlock();
}

// Four characters for each of three versions, in the order 2, 3, 1, making 19 bytes in all. A
// shorter text is filled with spaces, a longer one is cut, and a null one becomes four spaces.
void SendVersions(MidiPort* p)
{
    if (!p->send)
        return;
    MidiPort_SendLock();
    uint32_t at = Head(p, 0x15);
    for (int kind : {2, 3, 1}) {
        const char* v = System_GetVersion(kind);
        for (uint32_t i = 0; i < 4; ++i) {
            const bool has = v && std::strlen(v) > i;
            p->tx[at++] = has ? static_cast<uint8_t>(v[i] & 0x7F) : ' ';
        }
    }
    Finish(p, at);
    MidiPort_SendUnlock();
}

// The block is built before the send lock is taken, so the lock covers just the copy and the send.
// A type other than device info gives the patch names.
void SendBlock(MidiPort* p, uint8_t code, uint32_t type)
{
    if (!p->send)
        return;
    const uint8_t* data = nullptr;
    uint32_t n = 0;
    if (type == kMidiDataDeviceInfo)
        MidiData_BuildDeviceInfo(0, &data, &n);
    else
        MidiData_BuildPatchNames(0, &data, &n);
    MidiPort_SendLock();
    uint32_t at = Head(p, code);
    std::memcpy(p->tx + at, data, n);
    Finish(p, at + n);
    MidiPort_SendUnlock();
}

void SendPedal(MidiPort* p)
{
    if (!p->send)
        return;
    MidiPort_SendLock();
    uint32_t at = Head(p, 0x41);
    SysEx_Encode14(Global_GetPedalCalibMin(), p->tx + at);
    SysEx_Encode14(Global_GetPedalCalibMax(), p->tx + at + 2);
    Finish(p, at + 4);
    MidiPort_SendUnlock();
}

// The module is at rx[7], the parameter at rx[8] and the value in rx[9] to rx[13]; with the end
// byte that is 15 bytes, so a shorter message is dropped before its value is read.
void Change(MidiPort* p, bool mapped)
{
    if (p->rxCount < 15)
        return;
    uint32_t module = p->rx[7];
    // Sub-command 0x03 moves modules 9 and 10 out of the unit range, so PrmChange logs them
    // instead of editing units 9 and 10. Sub-command 0x20 passes the numbers through unchanged.
    if (mapped && module == 9)
        module = 95;
    else if (mapped && module == 10)
        module = 100;
    MidiEfxEditor_PrmChange(module, p->rx[8], SysEx_Decode7(p->rx + 9, 5));
}

}  // namespace

void MidiEfxEditor_PrmChange(uint32_t module, uint32_t parameter, uint32_t value)
{
    if (module == 255) {
        if (parameter == 1) {
            System_SetTunerMode(value == 1 ? 1 : 0);
        } else if (parameter == 2) {
            API_PatchChangeLocked(value);
            // Announces the number held after the change, not the one asked for.
            API_Ipc_NotifyPatchSelected(g_CurPatchNo);
        } else if (parameter == 3) {
            API_PatchInit(value);
        } else {
            Reserve(parameter, value);
        }
        return;
    }
    if (module > 13) {
        std::printf("[MidiEfxEditor] PrmChange unsupported module (Unit=%u Prm=%u)\n", module, parameter);
        return;
    }
    // Any value but 0 switches the unit on. Effect parameters follow the two fixed entries, so
    // parameter 5 sets the effect's parameter 3.
    if (parameter == 0)
        API_Ipc_EffectOnOffSet(module, value != 0 ? 1 : 0);
    else if (parameter == 1)
        API_Ipc_EffectTypeChange(module, value);
    else
        API_Ipc_ParamValueSet(module, parameter - 2, value);
}

uint32_t MidiEfxEditor_Mode(void)
{
    return s_EditorMode.load();
}

void MidiEfxEditor_SetMode(uint32_t on)
{
    s_EditorMode.store(on ? 1 : 0);
}

// The output is faded out because the scan installs one effect after another into unit 0 of the
// live chain. Calling this during a scan starts it again from position 0.
void MidiEfx_ScanBegin(void)
{
    s_ScanCount = 0;
    s_ScanPos = 0;
    s_ScanActive = true;
    Output_FadeOut();
}

// With effects at positions 3 and 7, the first call stops at 3 and leaves the search at 4, the
// second finds 7, and the third ends the scan because the count of 2 is reached.
int MidiEfx_ScanNext(EffectPrmInfo* record)
{
    // The registry changes under the edit lock ("Main" takes the registry
    // mutex inside it): the count, the walk and the install all read under it.
    FxEditLock_Lock("MidiEfxPrmInfoRead");
    bool done = s_ScanCount >= MakeEffectList_Count();
    while (!done && s_ScanPos < kScanPositions && !Registered(s_ScanPos))
        ++s_ScanPos;
    // Running out of positions also ends the scan, in case the walk finds fewer effects than the
    // list counts.
    done = done || s_ScanPos >= kScanPositions;
    if (!done) {
        const DllEntry* e = DllSystem_GetEntry(s_ScanPos);
        // Replaces whatever unit 0 held; MidiEfx_ScanEnd reloads the patch afterwards.
        DllSystem_InstallUnit(0, e ? e->typeId : 0);
        MidiEfx_ReadPrmInfo(0, record);
    }
    FxEditLock_Unlock();
    // The end runs after the edit lock is released, so the patch reload and the fade are not done
    // inside it.
    if (done) {
        MidiEfx_ScanEnd();
        return 1;
    }
    ++s_ScanCount;
    ++s_ScanPos;
    return 0;
}

// Does nothing without a running scan, so the finishing MidiEfx_ScanNext and a later sub-command
// 0x0F may both call it.
void MidiEfx_ScanEnd(void)
{
    if (!s_ScanActive)
        return;
    s_ScanActive = false;
    // Reloads the current patch over the scanned effect in unit 0, before the output becomes
    // audible again.
    PatchChange_Load(g_CurPatchNo, 0xFFFFFFFFu, 1, 0);
    Output_FadeIn();
}

uint32_t MidiEfx_ScanActive(void)
{
    return s_ScanActive ? 1u : 0u;
}

// An unknown sub-command is dropped without a reply.
void MidiEfxEditor_Handle(MidiPort* p)
{
    const uint8_t sub = p->rx[5];
    switch (sub) {
    case 0x02: SendList(p); break;
    case 0x03: Change(p, true); break;
    case 0x04:
        if (!MidiEfxEditor_Mode()) {
            SysEx_SendStatus(p, 13);
            break;
        }
        MidiEfx_ScanBegin();
        SysEx_SendStatus(p, 0);
        SendCode(p, 0x1C);
        break;
    case 0x05: {
        // Static, so the record is shared between calls: two threads must not handle commands at
        // the same time.
        static EffectPrmInfo info;
        if (MidiEfx_ScanNext(&info) == 0)
            SendParamInfo(p, info);
        else
            SendCode(p, 0x07);
        break;
    }
    case 0x0A: SendGlobals(p); break;
    case 0x0B: System_SetTunerMode(1); break;
    case 0x0C: System_SetTunerMode(0); break;
    case 0x0D: {
        const uint32_t patch = SysEx_DecodePatchNumber(p->rx + 6);
        if (patch > 199) {
            SysEx_SendStatus(p, 10);
        } else {
            API_PatchChangeLocked(patch);
            API_Ipc_NotifyPatchSelected(g_CurPatchNo);
            SysEx_SendStatus(p, 0);
        }
        break;
    }
    case 0x0E:
        s_EditorRequest.store(1);
        SysEx_SendStatus(p, 0);
        break;
    case 0x0F:
        // The scan ends first, so leaving editor mode halfway through still reloads the patch and
        // restores the output.
        MidiEfx_ScanEnd();
        MidiEfxEditor_SetMode(0);
        SysEx_SendStatus(p, 0);
        break;
    case 0x11: SendBlock(p, 0x10, kMidiDataDeviceInfo); break;
    // The dump goes to the notification port and not to p, and just while that port counts as
    // active.
    case 0x13: MidiNotify_EditBufferDump(1); break;
    case 0x14: SendVersions(p); break;
    case 0x16:
    case 0x17:
    case 0x46: SysEx_SendStatus(p, 0); break;
    case 0x1F: {
        const uint32_t patch = SysEx_DecodePatchNumber(p->rx + 6);
        if (patch <= 199 && !MidiEfxEditor_Mode())
            API_PatchInit(patch);
        break;
    }
    case 0x20: Change(p, false); break;
    case 0x21: s_EditorRequest.store(1); break;
    case 0x22: Reserve(6, p->rx[6]); break;
    case 0x23:
        // Two bytes each: the minimum in rx[6] and rx[7], the maximum in rx[8] and rx[9].
        API_PedalCalibMinSet(SysEx_Decode7(p->rx + 6, 2));
        API_PedalCalibMaxSet(SysEx_Decode7(p->rx + 8, 2));
        SysEx_SendStatus(p, 0);
        break;
    case 0x24: Reserve(8, 1); break;
    case 0x25: Reserve(8, 0); break;
    case 0x29:
        SysEx_SendStatus(p, 0);
        MidiNotify_Code(0x2A);
        break;
    case 0x30: SendBlock(p, 0x31, kMidiDataPatchNames); break;
    case 0x32: {
        const uint32_t src = SysEx_DecodePatchNumber(p->rx + 6), dst = SysEx_DecodePatchNumber(p->rx + 12);
        if (src < 200 && dst < 200)
            SaveSwap(src, dst);
        SysEx_SendStatus(p, 0);
        break;
    }
    case 0x33: {
        static EffectPrmInfo info;
        // The unit is checked against 0 to 13 before the read; a unit outside that range gets no
        // reply.
        if (p->rx[6] < 14 && MidiEfx_ReadPrmInfo(p->rx[6], &info) == 0)
            SendParamInfo(p, info);
        break;
    }
    case 0x40: SendPedal(p); break;
    case 0x47:
        if (!MidiEfxEditor_Mode())
            Reserve(4, 0);
        break;
    case 0x48:
        if (!MidiEfxEditor_Mode())
            Reserve(5, p->rx[6]);
        break;
    case 0x49:
        Global_SetUsbMode(p->rx[6]);
        SysEx_SendStatus(p, 0);
        break;
    default: break;
    }
}
