// MidiData blocks: the builders of the window towards the panel and the
// applies of the window towards fxcore.
#include "fxcore/link/midi/midi_data.h"

#include "common/app_event.h"
#include "common/formats/midi_data_window.h"
#include "common/sysex_codec.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/edit/fx_prm.h"
#include "fxcore/chain/edit/parametr_edit.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/registry/efx_list_change.h"
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/chain/settings/unique_data.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/link/api/chain/api_chain.h"
#include "fxcore/link/api/patch/api_patch.h"
#include "fxcore/link/midi/midi_ble.h"
#include "fxcore/link/midi/midi_efx.h"
#include "fxcore/models/library/daz_catalog.h"
#include "fxcore/models/library/ir_catalog.h"
#include "fxcore/models/library/nam_catalog.h"
#include "platform/board/board_path.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Each record is 5 header bytes (unit, entry, kind and a two-byte value) plus a 32-byte text, as
// Record37 lays it out.
constexpr uint32_t kTextRecord = 37;
// Caps the parameters read per unit. s_UnitInfo and s_Texts are sized from it, so every loop over
// a unit's parameters has to clamp to it first.
constexpr uint32_t kMaxUnitParams = 16;

// Builders return pointers into these static buffers, so a block lasts only until the next build
// using the same buffer; MidiData_Prepare copies it into the window straight away. s_Scratch and
// s_Image serve both the stored-patch builder and MidiData_Apply with no lock of their own, so a
// build and an apply must not overlap.
uint8_t s_Patch[kPatchFileMax];
PatchData s_Scratch;
PatchImage s_Image;
uint8_t s_Small[96];
uint8_t s_Names[200 * 32];
uint8_t s_UnitInfo[49 + 76 * kMaxUnitParams];
// Per unit there is room for 18 entries (on/off, type name and 16 parameters) with two records
// each, which is 18 * 2 * 37 = 1332 bytes.
uint8_t s_Texts[kUnitCount * 18 * 2 * kTextRecord];
// 5 bytes of patch number, 14 rows of 20 bytes, then two columns of 14 five-byte words: 5 + 280 +
// 70 + 70 = 425.
uint8_t s_Status[425];
uint8_t s_Catalogue[kMidiDataMax];
uint8_t s_Received[kPatchFileMax];

// Text masked to 7 bits into a zero-padded field; stops at the end or size.
void Text(uint8_t* dst, const char* text, uint32_t size)
{
    std::memset(dst, 0, size);
    for (uint32_t i = 0; text && i < size && text[i]; ++i)
        dst[i] = static_cast<uint8_t>(text[i] & 0x7F);
}

// Text of at most max characters and its terminating zero; the bytes written.
uint32_t TextZ(uint8_t* dst, const char* text, uint32_t max)
{
    // A null text writes just the terminator. The result can reach max + 1, so a 32-character
    // field needs 33 bytes of room.
    uint32_t n = 0;
    for (; text && n < max && text[n]; ++n)
        dst[n] = static_cast<uint8_t>(text[n] & 0x7F);
    dst[n] = 0;
    return n + 1;
}

uint32_t PackCurrent(void)
{
    // The edit lock is held while g_CurPatch is read, so an edit made under that lock cannot land
    // halfway through the pack. A result below 1 becomes 0, which the caller reports as a failure.
    FxEditLock_Lock("MidiDataPrepare");
    const int32_t n = Pack(s_Patch, &g_CurPatch);
    FxEditLock_Unlock();
    return n < 1 ? 0u : static_cast<uint32_t>(n);
}

// Translates table flags into the attribute bits sent out. Flags 0x42 give 0x8 | 0x2000 = 0x2008;
// a synced parameter adds 0x80 (0x2088), and the last one of the unit adds 0x6 (0x208E). The
// highest bit is 0x100000, so the result needs 21 bits, or three 7-bit bytes.
uint32_t Attribute(uint32_t flags, bool synced, bool last)
{
    uint32_t a = 0;
    const struct {
        uint32_t flag, bit;
    } map[] = {{0x2, 0x8},      {0x4, 0x10},     {0x8, 0x20},      {0x10, 0x40},
               {0x20, 0x1000}, {0x40, 0x2000}, {0x400, 0x100000}};
    for (const auto& m : map)
        if (flags & m.flag)
            a |= m.bit;
    if (synced)
        a |= 0x80;
    if (last)
        a |= 0x6;
    return a;
}

// A text of 32 characters or more fills its field with no terminating zero, so a reader has to go
// by the field size.
void Record37(uint8_t* r, uint32_t unit, uint32_t entry, uint32_t kind, uint32_t value, const char* text)
{
    r[0] = static_cast<uint8_t>(unit & 0x7F);
    r[1] = static_cast<uint8_t>(entry & 0x7F);
    r[2] = static_cast<uint8_t>(kind & 0x7F);
    SysEx_Encode14(value, r + 3);
    Text(r + 5, text, 32);
}

// Adds up the regular files directly inside the directory. Names starting with a dot and entries
// that cannot be examined are passed over, and a directory that cannot be opened counts as 0.
uint32_t EfxDataBytes(void)
{
    BoardPath dir("/usr/local/R382/efx_data/");
    DIR* d = dir.ok() ? opendir(dir.c_str()) : nullptr;
    if (!d)
        return 0;
    uint64_t total = 0;
    while (const dirent* e = readdir(d)) {
        struct stat st;
        if (e->d_name[0] == '.' || fstatat(dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        total += static_cast<uint64_t>(st.st_size);
    }
    closedir(d);
    // The catalogue has a 32-bit field for this, so a larger sum is held at the maximum instead of
    // wrapping to a small number.
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

// Section 3 or 4: the catalogue's entries with a usable cloud id.
uint32_t WriteIdSection(uint8_t* out, uint32_t room, uint8_t section, uint32_t count,
                        const char* (*entry)(uint32_t, uint32_t*))
{
    uint32_t at = 0;
    out[at++] = section;
    // The count's place is kept free and filled in at the end, because skipped entries make it
    // unknown until the loop is over. The caller must have left at least these three bytes of
    // room.
    const uint32_t countAt = at;
    at += 2;
    uint32_t written = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The longest entry takes 5 type bytes, 62 id bytes and a zero, 68 in all, so stopping
        // here means an entry is never cut in two.
        if (room - at <= 68)
            break;
        uint32_t type = 0;
        const char* id = entry(i, &type);
        const std::size_t len = id ? std::strlen(id) : 0;
        // An id is used only if it has 1 to 62 bytes, all below 0x80. It is dropped rather than
        // masked or shortened, since a changed id would no longer match its model.
        bool plain = len > 0 && len <= 62;
        for (std::size_t k = 0; plain && k < len; ++k)
            plain = static_cast<uint8_t>(id[k]) < 0x80;
        if (!plain)
            continue;
        SysEx_Encode32(type, out + at);
        at += 5;
        std::memcpy(out + at, id, len);
        at += static_cast<uint32_t>(len);
        out[at++] = 0;
        ++written;
    }
    SysEx_Encode14(written, out + countAt);
    return at;
}

// Indexed by MidiDataType, so the order must follow the enum. The last slot is null because the
// effect-list sync block is only received, and MidiData_Prepare refuses a null slot.
const MidiDataBuilder kBuilders[10] = {
    MidiData_BuildCurrentPatch, MidiData_BuildStoredPatch, MidiData_BuildDeviceInfo, MidiData_BuildModelTable,
    MidiData_BuildPatchNames,   MidiData_BuildUnitParamInfo, MidiData_BuildParamTexts, MidiData_BuildUnitStatus,
    MidiData_BuildCatalogue,    nullptr,
};

}  // namespace

uint32_t MidiData_BuildCurrentPatch(uint32_t, const uint8_t** data, uint32_t* size)
{
    const uint32_t n = PackCurrent();
    if (n == 0) {
        std::printf("[MidiBle] mididata build failed\n");
        return 1;
    }
    *data = s_Patch;
    *size = n;
    return 0;
}

uint32_t MidiData_BuildStoredPatch(uint32_t patch, const uint8_t** data, uint32_t* size)
{
    if (patch >= 200) {
        std::printf("[MidiBle] mididata patch %u out of range\n", patch);
        return 1;
    }
    // For the selected patch the live data is packed instead of the stored image, so edits not yet
    // stored are included.
    if (patch == g_CurPatchNo)
        return MidiData_BuildCurrentPatch(patch, data, size);
    PatchLoad(patch, &s_Image);
    // The stored image is unpacked and packed again, so both patch builders deliver the output of
    // the same Pack call.
    if (Unpack(&s_Scratch, &s_Image) != 0) {
        std::printf("[MidiBle] mididata patch %u unpack failed\n", patch);
        return 1;
    }
    const int32_t n = Pack(s_Patch, &s_Scratch);
    if (n < 1) {
        std::printf("[MidiBle] mididata build failed\n");
        return 1;
    }
    *data = s_Patch;
    *size = static_cast<uint32_t>(n);
    return 0;
}

uint32_t MidiData_BuildDeviceInfo(uint32_t, const uint8_t** data, uint32_t* size)
{
    const uint8_t info[5] = {0x41, 0x05, 0x04, 0x01, static_cast<uint8_t>(UniqueData_GetMachineType() & 0x7F)};
    // info lives on the stack, while the returned pointer must outlive this call, hence the copy.
    std::memcpy(s_Small, info, sizeof info);
    *data = s_Small;
    *size = sizeof info;
    return 0;
}

// The 90 bytes are a 5-byte word, a 10-byte double word, a bit map and a closing byte. The map's
// 512 bits take 74 bytes at 7 bits each, filling offsets 15 to 88. Machine type 0 marks map byte
// 0; other types mark byte 32.
uint32_t MidiData_BuildModelTable(uint32_t, const uint8_t** data, uint32_t* size)
{
    const bool other = UniqueData_GetMachineType() != 0;
    std::memset(s_Small, 0, 90);
    SysEx_Encode32(1, s_Small);
    SysEx_Encode64(other ? 0 : 1, other ? 1 : 0, s_Small + 5);
    uint8_t map[64] = {};
    map[other ? 32 : 0] = 0x80;
    SysEx_BitStream(s_Small + 15, map, sizeof map);
    s_Small[89] = 2;
    *data = s_Small;
    *size = 90;
    return 0;
}

uint32_t MidiData_BuildPatchNames(uint32_t, const uint8_t** data, uint32_t* size)
{
    for (uint32_t n = 0; n < 200; ++n) {
        char name[33];
        PatchGetName(n, name);
        uint8_t* e = s_Names + 32 * n;
        // Bytes outside 0x20 to 0x7E turn into spaces, zeros included, which keeps the block below
        // 0x80. With 28 characters and 4 zeros each name takes 32 bytes, so patch 3 starts at
        // offset 96.
        for (uint32_t i = 0; i < 28; ++i) {
            const uint8_t c = static_cast<uint8_t>(name[i]);
            e[i] = c < 0x20 || c >= 0x7F ? ' ' : c;
        }
        std::memset(e + 28, 0, 4);
    }
    *data = s_Names;
    *size = sizeof s_Names;
    return 0;
}

// The block is a 49-byte head, then n attribute records of 11 bytes, then n label records of 65
// bytes. With n = 3 the labels start at 49 + 33 = 82 and the size is 49 + 228 = 277.
uint32_t MidiData_BuildUnitParamInfo(uint32_t unit, const uint8_t** data, uint32_t* size)
{
    if (unit >= kUnitCount) {
        std::printf("[MidiBle] mididata unit %u out of range\n", unit);
        return 1;
    }
    // MidiEfx_ReadPrmInfo and the table reads below share one hold of the lock, so they describe
    // the same loaded effect. That function takes the lock again itself, so the lock has to allow
    // nesting.
    FxEditLock_Lock("MidiDataPrepare");
    EffectPrmInfo info;
    MidiEfx_ReadPrmInfo(unit, &info);
    uint32_t n = API_ParamCount(unit);
    if (n > kMaxUnitParams)
        n = kMaxUnitParams;
    // Clearing the buffer matters: reserved bytes and the label records skipped below are never
    // written otherwise and would show the previous unit's data.
    std::memset(s_UnitInfo, 0, sizeof s_UnitInfo);
    Text(s_UnitInfo, API_UnitTypeName(unit), 32);
    s_UnitInfo[32] = static_cast<uint8_t>(info.listMask & 0x7F);
    s_UnitInfo[48] = static_cast<uint8_t>((n + 1) & 0x7F);
    for (uint32_t i = 0; i < n; ++i) {
        // i counts in display order, whereas the table is indexed by p. An index beyond the
        // records that were read fails the whole block, and the lock must be released on that way
        // out.
        const uint32_t p = ParametrEdit_UiToPrmIndex(unit, i);
        if (p >= info.recordCount) {
            FxEditLock_Unlock();
            std::printf("[MidiBle] mididata unit %u prm %u out of table\n", unit, p);
            return 1;
        }
        uint8_t* r = s_UnitInfo + 49 + 11 * i;
        SysEx_Encode14(info.record[p][0], r);
        SysEx_Encode14(info.record[p][1], r + 2);
        SysEx_Encode14(info.record[p][2], r + 4);
        const uint32_t a = Attribute(info.record[p][3], FxPrm_SyncSource(unit, p) != 0, i == n - 1);
        SysEx_Encode14(a, r + 6);
        // The third byte carries bits 14 to 20, so attribute 0x100000 arrives here as 0x40.
        r[8] = static_cast<uint8_t>((a >> 14) & 0x7F);

        uint8_t* t = s_UnitInfo + 49 + 11 * n + 65 * i;
        uint8_t rec[kParamInfoRecBytes];
        // Without parameter info the label record stays all zero, but its attribute record has
        // already been written and the positions of later parameters do not shift.
        if (!API_ParamInfo(unit, i, rec))
            continue;
        Text(t, API_ParamLabel(unit, i), 32);
        const uint32_t lo = IpcMessage_ReadU32(rec + 33), hi = IpcMessage_ReadU32(rec + 37);
        const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(unit, p);
        // Value names are sent only for a parameter with exactly two values and a text function.
        // Byte 32 then holds 2, followed by two 16-byte texts; otherwise it stays 0.
        if (hi == lo + 1 && d && d->valueText) {
            t[32] = 2;
            char text[17];
            API_ParamValueText(unit, i, lo, text, sizeof text);
            Text(t + 33, text, 16);
            API_ParamValueText(unit, i, hi, text, sizeof text);
            Text(t + 49, text, 16);
        }
    }
    FxEditLock_Unlock();
    *data = s_UnitInfo;
    *size = 49 + 76 * n;
    return 0;
}

uint32_t MidiData_BuildParamTexts(uint32_t argument, const uint8_t** data, uint32_t* size)
{
    // The low byte is the first unit, the next byte the last, and bit 16 asks for the brief form:
    // 0x10502 means units 2 to 5, brief.
    uint32_t first = argument & 0xFF, last = (argument >> 8) & 0xFF;
    const bool brief = (argument & 0x10000) != 0;
    // Both ends are clamped to the last unit before they are compared, so a range of 20 to 30
    // yields unit 13 rather than an error.
    if (first > 13)
        first = 13;
    if (last > 13)
        last = 13;
    if (last < first) {
        std::printf("[MidiBle] mididata disp prm str unit %u-%u out of range\n", first, last);
        return 1;
    }
    FxEditLock_Lock("MidiDataPrepare");
    uint32_t at = 0;
    char text[33];
    for (uint32_t u = first; u <= last; ++u) {
        uint32_t m = API_ParamCount(u);
        if (m > kMaxUnitParams)
            m = kMaxUnitParams;
        // Entry 0 is the on/off switch, entry 1 the type name and entries from 2 the parameters. A
        // unit with 4 parameters gives 6 entries, 444 bytes in full form or 222 in brief.
        for (uint32_t e = 0; e < m + 2; ++e) {
            uint8_t* r = s_Texts + at;
            if (e == 0) {
                text[0] = '\0';
                uint32_t v = 0;
                // A unit with no parameter records has no descriptor to format with, so it sends
                // value 0 and an empty text.
                const FxPrmDesc* d0 = DllSystem_GetPrmRecNum(u) > 0 ? DllSystem_GetEffectPrmTbl(u, 0) : nullptr;
                if (d0) {
                    v = UnitPrm_GetLiveOnOff(u);
                    FxPrm_FormatValue(d0, v, text, sizeof text);
                }
                Record37(r, u, e, 0, v, text);
                if (!brief)
                    Record37(r + kTextRecord, u, 0, 1, 0, "OnOff");
            } else if (e == 1) {
                Record37(r, u, e, 0, 0, API_UnitTypeName(u));
                if (!brief)
                    Record37(r + kTextRecord, u, e, 1, 0, API_UnitTypeName(u));
            } else {
                const uint32_t i = e - 2;
                API_ParamText(u, i, text, sizeof text);
                Record37(r, u, e, 0, API_ParamValue(u, i), text);
                if (!brief) {
                    // Kind 0 marks a value record and an odd kind a label record. Tap targets add
                    // 2 and pedal targets 8, so a parameter that is both gets 11.
                    const uint32_t kind = 1 + (API_ParamIsTapTarget(u, i) ? 2 : 0) + (API_ParamIsPedalTarget(u, i) ? 8 : 0);
                    Record37(r + kTextRecord, u, e, kind, 0, API_ParamLabel(u, i));
                }
            }
            at += brief ? kTextRecord : 2 * kTextRecord;
        }
    }
    FxEditLock_Unlock();
    *data = s_Texts;
    *size = at;
    return 0;
}

uint32_t MidiData_BuildUnitStatus(uint32_t, const uint8_t** data, uint32_t* size)
{
    ApiUnitList list;
    // The unit list and patch number are taken under one lock so that they belong together.
    // Encoding works on the local copies and needs no lock.
    FxEditLock_Lock("MidiDataPrepare");
    API_UnitListGet(&list);
    const uint32_t patch = g_CurPatchNo;
    FxEditLock_Unlock();
    SysEx_Encode32(patch, s_Status);
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        // Rows hold four words per unit, while state and gear kind follow as separate columns.
        // Unit 2 has its row at 45, its state at 295 and its gear kind at 365.
        uint8_t* p = s_Status + 5 + 20 * u;
        SysEx_Encode32(list.category[u], p);
        SysEx_Encode32(list.onOff[u], p + 5);
        SysEx_Encode32(list.sceneMode[u], p + 10);
        SysEx_Encode32(list.type[u], p + 15);
        SysEx_Encode32(list.state[u], s_Status + 285 + 5 * u);
        SysEx_Encode32(list.gearKind[u], s_Status + 355 + 5 * u);
    }
    *data = s_Status;
    *size = sizeof s_Status;
    return 0;
}

uint32_t MidiData_BuildCatalogue(uint32_t, const uint8_t** data, uint32_t* size)
{
    uint8_t* out = s_Catalogue;
    const uint32_t room = kMidiDataMax;
    uint32_t at = 2, effects = 0;
    // Held until the last section is written, so the effect count and entries come from one state
    // of the list.
    EfxList_Lock();
    bool full = false;
    for (uint32_t c = 0; c < kDllCategoryCount && !full; ++c) {
        FxCategoryRow row = {};
        DllSystem_FillCategoryRow(&row, c);
        for (int32_t k = 0; row.ids && k < row.count; ++k) {
            // The largest entry is 5 + 33 + 5 + 1 + 33 = 77 bytes. When that no longer fits, full
            // ends the outer loop too, and the count covers just the entries written.
            if (room - at < 77) {
                full = true;
                break;
            }
            const uint32_t id = row.ids[k];
            SysEx_Encode32(id, out + at);
            at += 5;
            const char* file = DllSystem_GetFileName(id);
            char base[64] = {};
            if (file) {
                // base starts zeroed and its last byte is left alone, so a long name stays
                // terminated. Only the final extension is cut: "a.b.so" becomes "a.b".
                std::strncpy(base, file, sizeof base - 1);
                if (char* dot = std::strrchr(base, '.'))
                    *dot = '\0';
            }
            at += TextZ(out + at, base, 32);
            const float load = DllSystem_GetLoad(id);
            // The load goes out in thousandths, rounded to nearest: 12.3456 becomes 12346. Zero,
            // negative and NaN loads all fail the comparison and give 0.
            SysEx_Encode32(load > 0.0f ? static_cast<uint32_t>(std::floor(load * 1000.0 + 0.5)) : 0u, out + at);
            at += 5;
            out[at++] = static_cast<uint8_t>(DllSystem_GetGearKind(id) & 0x7F);
            at += TextZ(out + at, DllSystem_GetShortName(id), 32);
            ++effects;
        }
    }
    SysEx_Encode14(effects, out);
    // Each section needs 3 bytes for its number and count, and is left out entirely when they do
    // not fit. An entry here takes at most 5 + 33 = 38 bytes.
    if (room - at > 2) {
        out[at++] = 1;
        const uint32_t countAt = at;
        at += 2;
        uint32_t written = 0;
        for (uint32_t i = 0; i < DazCatalog_Count(); ++i) {
            if (room - at < 38)
                break;
            uint32_t type = 0;
            const char* id = DazCatalog_GetEntry(i, &type);
            SysEx_Encode32(type, out + at);
            at += 5;
            at += TextZ(out + at, id, 32);
            ++written;
        }
        SysEx_Encode14(written, out + countAt);
    }
    // This section has a fixed length of 13 bytes: three single bytes and two encoded words.
    if (room - at > 12) {
        out[at++] = 2;
        out[at++] = 1;
        out[at++] = 0;
        SysEx_Encode32(EfxDataBytes(), out + at);
        at += 5;
        SysEx_Encode32(0x1400000, out + at);
        at += 5;
    }
    if (room - at > 2)
        at += WriteIdSection(out + at, room - at, 3, NamCatalog_Count(), NamCatalog_GetEntry);
    if (room - at > 2)
        at += WriteIdSection(out + at, room - at, 4, IrCatalog_Count(), IrCatalog_GetEntry);
    EfxList_Unlock();
    *data = out;
    *size = at;
    return 0;
}

// Picks a builder by type and copies its block into the window. Every check comes before the copy,
// so a failure leaves the window's old contents in place and *size at 0.
uint32_t MidiData_Prepare(uint32_t type, uint32_t argument, uint32_t* size)
{
    *size = 0;
    MidiDataWindow* w = MidiBle_WindowToPanel();
    if (!w) {
        std::printf("[MidiBle] mididata not mapped\n");
        return 1;
    }
    if (type > 9 || !kBuilders[type]) {
        std::printf("[MidiBle] mididata unknown datatype %u\n", type);
        return 1;
    }
    const uint8_t* block = nullptr;
    uint32_t n = 0;
    if (kBuilders[type](argument, &block, &n) != 0)
        return 1;
    if (n == 0 || n > kMidiDataMax) {
        std::printf("[MidiBle] mididata size invalid : %u\n", n);
        return 1;
    }
    std::memcpy(w->data, block, n);
    *size = n;
    return 0;
}

// Results depend on the order of checks: window, size, image, then patch number. A damaged image
// for patch 250 therefore reports kMidiApplyBadImage, not kMidiApplyBadPatch.
uint32_t MidiData_Apply(uint32_t type, uint32_t argument, uint32_t size)
{
    MidiDataWindow* w = MidiBle_WindowToCore();
    if (!w || w->guard != kMidiDataWindowGuard) {
        std::printf("[MidiBle] rx mididata not ready\n");
        return kMidiApplyNotReady;
    }
    // Handled before the patch checks because a sync body has its own size limit and may be
    // shorter than kMidiPatchMin.
    if (type == kMidiDataEfxListSyncBlock) {
        if (size > kMidiEfxListMax)
            return kMidiApplyBadSize;
        uint8_t* buffer = EfxListChange_Get(size);
        if (!buffer)
            return kMidiApplyNotReady;
        std::memcpy(buffer, w->data, size);
        // Posted only after the copy, so whoever handles the event finds the complete body.
        const AppEvent e = AppEvent_Make(kEvSrcMidiApp, 2, 9, 0, 0);
        EventQueue_Post(&e);
        return kMidiApplyOk;
    }
    if (size < kMidiPatchMin || size > kPatchFileMax) {
        std::printf("[MidiBle] rx patch size=%u out of range\n", size);
        return kMidiApplyBadSize;
    }
    // The size check above keeps this within s_Received. From here on the private copy is used, so
    // a later write to the window cannot change bytes already checked.
    std::memcpy(s_Received, w->data, size);
    if (std::memcmp(s_Received, "PTCF", 4) != 0) {
        std::printf("[MidiBle] rx patch PTCF不一致\n");
        return kMidiApplyBadImage;
    }
    int32_t ck;
    std::memcpy(&ck, s_Received + 4, 4);
    // ck leaves out the 8-byte header, so a block of 1000 bytes allows at most 992. The test for
    // values below 1 must come first, as a negative ck would turn huge in the cast; the 64-bit sum
    // cannot overflow.
    if (ck < 1 || static_cast<uint64_t>(ck) + 8 > size) {
        std::printf("[MidiBle] rx patch ckSize=%d size=%u\n", ck, size);
        return kMidiApplyBadSize;
    }
    // Also done for a patch that will only be stored, so an image that does not unpack never
    // reaches PatchStore.
    if (ConvertPatch(&s_Image, s_Received, size) != 0 || Unpack(&s_Scratch, &s_Image) != 0) {
        std::printf("[MidiBle] rx patch unpack failed\n");
        return kMidiApplyBadImage;
    }
    if (type == kMidiDataCurrentPatch) {
        PatchChange(&s_Image, g_CurPatchNo, 0xFFFFFFFFu, 1, 0);
        API_Ipc_NotifyPatchSelected(g_CurPatchNo);
        std::printf("[MidiBle] rx patch -> current\n");
        return kMidiApplyOk;
    }
    if (type == kMidiDataStoredPatch) {
        if (argument >= 200)
            return kMidiApplyBadPatch;
        // The bytes as received are stored, not the converted s_Image.
        if (PatchStore(argument, s_Received, size, 1) != 0) {
            std::printf("[MidiBle] rx patch store failed pno=%u\n", argument);
            return kMidiApplyStoreFailed;
        }
        std::printf("[MidiBle] rx patch -> pno=%u stored\n", argument);
        return kMidiApplyOk;
    }
    return kMidiApplyBadImage;
}
