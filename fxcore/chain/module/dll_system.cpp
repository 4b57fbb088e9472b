// Effect registry, per-unit type view and module handles.
#include "fxcore/chain/module/dll_system.h"

#include "fxcore/chain/module/dloader.h"
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/chain/module/kdl3_verify.h"
#include "fxcore/chain/module/unit_walk.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/base/json.h"
#include "fxcore/models/library/daz_catalog.h"
#include "fxcore/models/library/ir_catalog.h"
#include "fxcore/models/library/nam_catalog.h"
#include "platform/board/board_path.h"

#include <cstdio>
#include <cstring>

namespace {

// Keeps the list of known effect types and, for each unit, a view of the type installed there. A
// rebuild starts with DllSystem_BeginStatic, fills entries through NextEntry and CommitEntry
// pairs, records the base count and lets catalogues append; the category lists are a snapshot, so
// they are built after that. For a unit, a stored getter fills the package, which is then passed
// to the engine, and parameter queries combine that package with values from JSON. Loading a
// module supplies the getter from a linked file, and unloading withdraws it.
DllEntry s_Reg[kDllRegistryCapacity];
uint32_t s_Count;
// Stays kDllNoBase until DllSystem_SetBaseCount runs; DllSystem_CompactList refuses to work before
// then.
uint32_t s_Base = kDllNoBase;

// The ids of category c are the s_CatCount[c] elements of s_CatIds that begin at s_CatStart[c].
int32_t s_CatCount[kDllCategoryCount];
int32_t s_CatStart[kDllCategoryCount];
uint32_t s_CatIds[kDllRegistryCapacity];

// The view owns its package storage, and the engine is given the address of pkg. The slot is the
// loader's handle and has meaning only while loaded is 1.
struct UnitView {
    uint32_t category;
    uint32_t typeId;
    FxPackageGetter getter;
    FxPackage pkg;
    UnitPrmInfo info;
    uint32_t loaded;  // 1 while the package comes from a module file
    uint32_t slot;
};
UnitView s_Unit[kFxUnitCount];

// Receives the payload of the module being installed.
uint8_t s_Payload[kKdl3MaxPayload + 1];

struct RoutingName {
    const char* name;
    uint32_t typeId;
};
constexpr RoutingName kRouting[6] = {
    {"FxLoop", kTypeFxLoop},     {"Send", kTypeSend},   {"Return", kTypeReturn},
    {"Splitter", kTypeSplitter}, {"Mixer", kTypeMixer}, {"LineSelector", kTypeLineSelector},
};

void Copy(char* dst, std::size_t size, const char* src)
{
    // A text that is too long is cut to fit and still terminated; a null source becomes an empty
    // string.
    std::snprintf(dst, size, "%s", src ? src : "");
}

void ClearEntry(DllEntry& e)
{
    std::memset(&e, 0, sizeof e);
    // Zero is the blank type's id, so a cleared entry needs a different marker or it would look
    // like a second blank.
    e.typeId = kDllEmptyId;
    e.category = kDllEmptyId;
}

// Linear search over the counted entries; if an id is registered twice, the earlier entry wins.
const DllEntry* Find(uint32_t typeId)
{
    for (uint32_t i = 0; i < s_Count; ++i)
        if (s_Reg[i].typeId == typeId)
            return &s_Reg[i];
    return nullptr;
}

// The model catalogues append their entries again, DAZ, NAM, IR.
void ReaddCatalogEntries(void)
{
    // The call order fixes the registry order of the appended models, and with it their order
    // inside a category list.
    DazCatalog_Build();
    NamCatalog_Build();
    IrCatalog_Build();
}

// Frees the units' core instances of the model host's pool once it exists.
void FreeCoreInstances(void) {}

bool HasSyncSwitch(const FxPackage& p)
{
    // The low byte of count holds the number of records; the upper bits are masked off wherever
    // this file reads it.
    uint32_t n = p.count & 0xFF;
    for (uint32_t r = 0; p.table && r < n; ++r)
        if (p.table[r].flags & (kPrmFlagSync3Way | kPrmFlagSync2Way))
            return true;
    return false;
}

void ApplyTree(uint32_t unit, const cJSON* root)
{
    UnitView& u = s_Unit[unit];
    // The getter runs first because the checks and default values below are read from the package
    // it fills.
    if (u.getter)
        u.getter(&u.pkg);
    Engine_SetUnitPackage(unit, &u.pkg);
    std::memset(&u.info, 0, sizeof u.info);
    u.category = uint32_t(Json_GetInt(root, "category", 0));
    const cJSON* params = Json_GetItem(root, "parameters");
    int n = Json_GetArraySize(params);
    // User parameter ids run from 0 to 15, so more than 16 array items could not all be accepted.
    if (n > 16)
        n = 16;
    uint32_t recCount = u.pkg.table ? (u.pkg.count & 0xFF) : 0;
    bool sync = HasSyncSwitch(u.pkg);
    uint32_t seen = 0;
    for (int i = 0; i < n; ++i) {
        const cJSON* p = Json_GetArrayItem(params, i);
        int id = Json_GetInt(p, "id", -1);
        // The id must have a record behind the two fixed ones. With 10 records, id 7 maps to
        // record 9 and passes, while id 8 would need record 10 and is skipped.
        if (id < 0 || id > 15 || uint32_t(id) + 2 >= recCount) {
            std::printf("[DllSystem] Warning: unit%ld parameters[%ld] の id が不正 (%ld) DLL prmNum=%u。読み飛ばす\n",
                        long(unit), long(i), long(id), recCount >= 2 ? recCount - 2 : 0u);
            continue;
        }
        // One bit per id marks what has been taken; a repeated id is skipped and the first
        // description stays.
        if (seen & (1u << id)) {
            std::printf("[DllSystem] Warning: unit%ld parameters[%ld] の id が重複 (%ld)。読み飛ばす\n", long(unit),
                        long(i), long(id));
            continue;
        }
        seen |= 1u << id;
        const FxPrmDesc& d = u.pkg.table[id + 2];
        // Accepted entries are packed in JSON order, so the position in this array is not the
        // parameter id. Readers that start from an id must search for it, as Effective does.
        UnitPrmInfoEntry& e = u.info.entry[u.info.count++];
        e.id = uint8_t(id);
        Json_GetString(p, "label", e.label, sizeof e.label);
        // A missing max or init falls back to the value in the effect's own table record.
        e.max = uint32_t(Json_GetInt(p, "max", int(d.max)));
        e.init = uint32_t(Json_GetInt(p, "init", int(d.init)));
        // The delimiter counts only when this record has the sync range flag and some record of
        // the package is a sync switch; otherwise it is 0.
        e.delimiter = (d.flags & kPrmFlagSyncRange) && sync ? uint32_t(Json_GetInt(p, "delimiter", int(d.delimiter))) : 0;
        if (id == 14 && e.max != 1)
            std::printf("[DllSystem] Warning: unit%ld Anti Alias(id=%d) が max=%ld。1 にしないとトグル表示にならない\n",
                        long(unit), id, long(e.max));
    }
}

bool ValidName(const char* name)
{
    // A slash is refused, so a name picks a file directly in the effect data folder and not in
    // another one.
    return name && *name && !std::strchr(name, '/');
}

}  // namespace

// --- registry building ---------------------------------------------------------------

void DllSystem_BeginStatic(void)
{
    for (uint32_t i = 0; i < kDllStaticMax; ++i)
        ClearEntry(s_Reg[i]);
    // These two fields are reset over the whole array, further than the loop above reaches.
    for (auto& e : s_Reg) {
        e.gearKind = 0;
        e.sourceFlag = 0;
    }
    DllEntry& blank = s_Reg[0];
    blank.typeId = 0;
    blank.category = 0;
    Copy(blank.fileName, sizeof blank.fileName, "BLANK.kdl3");
    Copy(blank.typeName, sizeof blank.typeName, "Blank");
    // Lookups stop at the count, so entries left over from an earlier build are out of sight until
    // they are filled again.
    s_Count = 1;
}

DllEntry* DllSystem_NextEntry(void)
{
    // Returns the slot without reserving it: a second call before DllSystem_CommitEntry gives the
    // same entry. A full registry gives null.
    return s_Count < kDllRegistryCapacity ? &s_Reg[s_Count] : nullptr;
}

void DllSystem_CommitEntry(void)
{
    // At capacity the count stays put, so a commit that follows a null DllSystem_NextEntry changes
    // nothing.
    if (s_Count < kDllRegistryCapacity)
        ++s_Count;
}

void DllSystem_SetBaseCount(uint32_t count)
{
    s_Base = count;
}

uint32_t DllSystem_GetBaseCount(void)
{
    return s_Base;
}

int DllSystem_AddEntry(const DllCatalogEntry* r)
{
    // Type id 0 belongs to the blank entry at index 0 and cannot be appended.
    if (!r || r->typeId == 0 || s_Count >= kDllRegistryCapacity)
        return -1;
    DllEntry& e = s_Reg[s_Count];
    ClearEntry(e);
    e.typeId = r->typeId;
    e.category = r->category;
    e.load = r->load;
    e.gearKind = r->gearKind;
    e.sourceFlag = r->sourceFlag;
    Copy(e.fileName, sizeof e.fileName, r->fileName);
    Copy(e.typeName, sizeof e.typeName, r->typeName);
    Copy(e.shortTypeName, sizeof e.shortTypeName, r->shortTypeName);
    // Catalogue records carry no version texts, so both get a fixed one.
    Copy(e.kdlVersion, sizeof e.kdlVersion, "1.00");
    Copy(e.uiVersion, sizeof e.uiVersion, "1.00");
    return int(s_Count++);
}

int DllSystem_CompactList(void)
{
    // The base must be known, since it separates the entries that stay from those the catalogues
    // supply again.
    if (s_Base == kDllNoBase || s_Base > kDllRegistryCapacity) {
        std::printf("[DllSystem] 静的部の開始位置が未確定。MakeEffectList が先に必要\n");
        return -1;
    }
    for (uint32_t i = s_Base; i < kDllRegistryCapacity; ++i)
        ClearEntry(s_Reg[i]);
    // The count goes back to the base before the catalogues run, so their entries land directly
    // behind the static part. The category lists are not touched here;
    // DllSystem_BuildCategoryLists brings them up to date.
    s_Count = s_Base;
    ReaddCatalogEntries();
    return 0;
}

// A counting sort by category: count, turn the counts into start offsets, then place the ids.
// Counts of 1, 0 and 3 give starts of 0, 1 and 1, and the next category starts at 4.
void DllSystem_BuildCategoryLists(void)
{
    std::memset(s_CatCount, 0, sizeof s_CatCount);
    // Categories of 32 and above, kDllEmptyId among them, are left out. The placing pass must use
    // the same test, or the offsets would no longer fit.
    for (uint32_t i = 0; i < s_Count; ++i)
        if (s_Reg[i].category < kDllCategoryCount)
            ++s_CatCount[s_Reg[i].category];
    int32_t start = 0;
    int32_t fill[kDllCategoryCount];
    for (uint32_t c = 0; c < kDllCategoryCount; ++c) {
        s_CatStart[c] = start;
        fill[c] = start;
        start += s_CatCount[c];
    }
    // Walking the registry from front to back keeps the ids of a category in registry order.
    for (uint32_t i = 0; i < s_Count; ++i)
        if (s_Reg[i].category < kDllCategoryCount)
            s_CatIds[fill[s_Reg[i].category]++] = s_Reg[i].typeId;
}

void DllSystem_FillCategoryRow(FxCategoryRow* row, uint32_t category)
{
    if (!row)
        return;
    row->category = category;
    // The row borrows a pointer into s_CatIds, so its contents change with the next rebuild. A
    // category out of range gives null ids and a count of 0.
    row->ids = DllSystem_GetCategoryIds(category, &row->count);
}

// --- lookups ---------------------------------------------------------------------------

uint32_t DllSystem_Count(void)
{
    return s_Count;
}

const DllEntry* DllSystem_GetEntry(uint32_t index)
{
    return index < s_Count ? &s_Reg[index] : nullptr;
}

int DllSystem_FindFileName(const char* fileName)
{
    if (!fileName)
        return -1;
    for (uint32_t i = 0; i < s_Count; ++i)
        if (std::strcmp(s_Reg[i].fileName, fileName) == 0)
            return int(i);
    return -1;
}

const char* DllSystem_GetFileName(uint32_t typeId)
{
    const DllEntry* e = Find(typeId);
    return e ? e->fileName : nullptr;
}

const char* DllSystem_GetTypeName(uint32_t typeId)
{
    const DllEntry* e = Find(typeId);
    return e ? e->typeName : nullptr;
}

const char* DllSystem_GetShortName(uint32_t typeId)
{
    const DllEntry* e = Find(typeId);
    if (!e)
        return nullptr;
    // An entry without a short name shows its full type name instead.
    return e->shortTypeName[0] ? e->shortTypeName : e->typeName;
}

float DllSystem_GetLoad(uint32_t typeId)
{
    const DllEntry* e = Find(typeId);
    return e ? e->load : 0.0f;
}

uint8_t DllSystem_GetGearKind(uint32_t typeId)
{
    const DllEntry* e = Find(typeId);
    return e ? e->gearKind : 0;
}

uint8_t DllSystem_GetSourceFlag(uint32_t typeId)
{
    const DllEntry* e = Find(typeId);
    return e ? e->sourceFlag : 0;
}

int DllSystem_IsRegistered(uint32_t typeId)
{
    return Find(typeId) ? 1 : 0;
}

const uint32_t* DllSystem_GetCategoryIds(uint32_t category, int32_t* n)
{
    if (category >= kDllCategoryCount) {
        if (n)
            *n = 0;
        return nullptr;
    }
    if (n)
        *n = s_CatCount[category];
    // A valid category with no entries still gets a non-null pointer, so callers must go by the
    // count.
    return &s_CatIds[s_CatStart[category]];
}

int DllSystem_IsRoutingType(uint32_t typeId)
{
    for (const auto& r : kRouting)
        if (r.typeId == typeId)
            return 1;
    return 0;
}

uint32_t DllSystem_RoutingTypeOfName(const char* name)
{
    for (const auto& r : kRouting)
        if (name && std::strcmp(r.name, name) == 0)
            return r.typeId;
    // Zero can mean "not a routing name" because it is the blank type's id.
    return 0;
}

// --- per unit ----------------------------------------------------------------------------

FxPackage* DllSystem_GetUnitPackage(uint32_t unit)
{
    return unit < kFxUnitCount ? &s_Unit[unit].pkg : nullptr;
}

void DllSystem_SetUnitGetter(uint32_t unit, FxPackageGetter getter)
{
    // This stores the pointer and nothing more; the package changes when DllSystem_RunUnitGetter
    // or DllSystem_ApplyUnitInfo next calls the getter.
    if (unit < kFxUnitCount)
        s_Unit[unit].getter = getter;
}

FxPackageGetter DllSystem_GetUnitGetter(uint32_t unit)
{
    return unit < kFxUnitCount ? s_Unit[unit].getter : nullptr;
}

void DllSystem_RunUnitGetter(uint32_t unit)
{
    if (unit >= kFxUnitCount)
        return;
    UnitView& u = s_Unit[unit];
    // A getter may fill in just the count, table and special fields, as the DAZ ones do. Without
    // this reset the previous effect's callbacks would stay in the package.
    u.pkg.slot0 = u.pkg.tempo = u.pkg.pitch = u.pkg.slot3 = nullptr;
    if (u.getter)
        u.getter(&u.pkg);
    Engine_SetUnitPackage(unit, &u.pkg);
}

void DllSystem_SetUnitType(uint32_t unit, uint32_t typeId)
{
    if (unit < kFxUnitCount)
        s_Unit[unit].typeId = typeId;
}

uint32_t DllSystem_GetUnitType(uint32_t unit)
{
    return unit < kFxUnitCount ? s_Unit[unit].typeId : 0;
}

void DllSystem_SetUnitCategory(uint32_t unit, uint32_t category)
{
    if (unit < kFxUnitCount)
        s_Unit[unit].category = category;
}

uint32_t DllSystem_GetUnitCategory(uint32_t unit)
{
    return unit < kFxUnitCount ? s_Unit[unit].category : 0;
}

const FxPrmDesc* DllSystem_GetEffectPrmTbl(uint32_t unit, uint32_t record)
{
    return unit < kFxUnitCount ? FxPackage_Record(&s_Unit[unit].pkg, record) : nullptr;
}

uint32_t DllSystem_GetPrmNum(uint32_t unit)
{
    uint32_t n = DllSystem_GetPrmRecNum(unit);
    // The two fixed records are not user parameters: 18 records give 16. Fewer than two give 0
    // instead of wrapping round.
    return n >= 2 ? n - 2 : 0;
}

uint32_t DllSystem_GetPrmRecNum(uint32_t unit)
{
    return unit < kFxUnitCount ? (s_Unit[unit].pkg.count & 0xFF) : 0;
}

FxCallbackFn* DllSystem_GetUnitCallbackArea(uint32_t unit)
{
    // Callers reach the four slots from this one address, so they must stay adjacent in FxPackage.
    return unit < kFxUnitCount ? &s_Unit[unit].pkg.slot0 : nullptr;
}

void DllSystem_ClearPrmInfo(uint32_t unit)
{
    if (unit < kFxUnitCount)
        std::memset(&s_Unit[unit].info, 0, sizeof s_Unit[unit].info);
}

uint32_t DllSystem_GetPrmInfoNum(uint32_t unit)
{
    return unit < kFxUnitCount ? s_Unit[unit].info.count : 0;
}

const UnitPrmInfoEntry* DllSystem_GetPrmInfo(uint32_t unit, uint32_t n)
{
    // Here n is a position in the accepted JSON list, not a parameter id.
    if (unit >= kFxUnitCount || n >= s_Unit[unit].info.count)
        return nullptr;
    return &s_Unit[unit].info.entry[n];
}

const char* DllSystem_GetPrmLabel(uint32_t unit, uint32_t n)
{
    const UnitPrmInfoEntry* e = DllSystem_GetPrmInfo(unit, n);
    return e ? e->label : "";
}

namespace {

// Effective init (max when wantMax) of a record.
uint32_t Effective(uint32_t unit, uint32_t record, bool wantMax)
{
    // Starts from the table's own value, then lets the JSON override it. Records 0 and 1, and
    // units without JSON entries, keep the table's value.
    const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(unit, record);
    uint32_t own = d ? (wantMax ? d->max : d->init) : 0;
    if (record < 2 || unit >= kFxUnitCount || s_Unit[unit].info.count == 0)
        return own;
    const UnitPrmInfo& info = s_Unit[unit].info;
    for (uint32_t i = 0; i < info.count; ++i)
        if (uint32_t(info.entry[i].id) + 2 == record)
            return wantMax ? info.entry[i].max : info.entry[i].init;
    uint32_t cat = s_Unit[unit].category;
    // Once a unit has JSON entries, a DAZ or NAM parameter missing from them counts as 0, maximum
    // included. Other categories fall back to the table.
    return cat == kCatDaz || cat == kCatNam ? 0 : own;
}

}  // namespace

uint32_t DllSystem_GetPrmInit(uint32_t unit, uint32_t record)
{
    return Effective(unit, record, false);
}

uint32_t DllSystem_GetPrmMax(uint32_t unit, uint32_t record)
{
    return Effective(unit, record, true);
}

uint32_t DllSystem_GetUnitSpan(uint32_t)
{
    return 1;
}

int DllSystem_ApplyUnitInfo(uint32_t unit, const char* json)
{
    if (unit >= kFxUnitCount)
        return -1;
    cJSON* root = Json_Parse(json);
    if (!root)
        return -1;
    // ApplyTree copies labels and numbers into the unit's view, so the tree can be deleted
    // straight afterwards.
    ApplyTree(unit, root);
    Json_Delete(root);
    return 0;
}

int DllSystem_LoadUnitInfo(uint32_t unit, const char* fileName)
{
    char path[160];
    std::snprintf(path, sizeof path, "%s%s.json", kEfxDataDir, fileName ? fileName : "");
    // The unit and name are tested before the file is touched. The path is built earlier so that
    // the warning can show it even for a refused name.
    cJSON* root = unit < kFxUnitCount && ValidName(fileName) ? Json_LoadFile(path) : nullptr;
    if (!root) {
        std::printf("[DllSystem] Warning: Cannot open JSON %s\n", path);
        return -1;
    }
    ApplyTree(unit, root);
    Json_Delete(root);
    return 0;
}

// --- module handles ------------------------------------------------------------------------

int DllSystem_LoadModule(uint32_t unit, uint32_t typeId, const char* fileName)
{
    if (unit >= kFxUnitCount)
        return 1;
    DllSystem_UnloadUnit(unit);  // a unit holds one handle at most
    UnitView& u = s_Unit[unit];
    char path[160];
    std::snprintf(path, sizeof path, "%s%s.kdl3", kEfxDataDir, fileName ? fileName : "");
    BoardPath real(path);
    // The data folder constant ends in a slash, so the search always finds one and base is the
    // file name with its extension.
    const char* base = std::strrchr(path, '/') + 1;
    FILE* f = ValidName(fileName) && real.ok() ? std::fopen(real.c_str(), "rb") : nullptr;
    if (!f) {
        std::printf("[DllSystem] Error: Cannot open %s\n", path);
        return 1;
    }
    // Only a file that passes its check is linked.
    int check = Kdl3Verify(real.c_str(), base);
    if (check != kKdl3Ok) {
        std::printf("[DllSystem] Error: Module file refused (code %d) %s\n", check, path);
        std::fclose(f);
        return 1;
    }
    // The result stays 1 unless the last branch below completes. The chain reads the header, then
    // the entry behind it, then the payload, and checks the payload size against kKdl3MaxPayload
    // before filling the shared buffer.
    int rc = 1;
    Kdl3Header h;
    Kdl3Entry entry;
    if (std::fread(&h, 1, sizeof h, f) != sizeof h || std::memcmp(h.magic, "KDL3", 4) != 0) {
        std::printf("[DllSystem] Error: Invalid Header %s\n", path);
    } else if (!(h.gen & 1)) {
        std::printf("[DllSystem] Error: Unsupported Gen %s\n", path);
    } else if (std::fread(&entry, 1, sizeof entry, f) != sizeof entry) {
        std::printf("[DllSystem] Error: Failed to read entry %s\n", path);
    } else if (entry.payloadSize == 0 || entry.payloadSize > kKdl3MaxPayload) {
        std::printf("[DllSystem] Error: .so not found or too large.\n");
    } else if (std::fseek(f, long(entry.payloadOffset) + kKdl3PayloadBase, SEEK_SET) != 0 ||
               std::fread(s_Payload, 1, entry.payloadSize, f) != entry.payloadSize) {
        std::printf("[DllSystem] Error: .so read truncated.\n");
    } else {
        DLoaderPayload payload{s_Payload, entry.payloadSize};
        FxPackageGetter getter = nullptr;
        uint32_t slot = 0;
        int lr = DLoader_Load(&payload, &slot);
        // A module that links but has no entry function is closed again at once; otherwise its
        // loader slot would stay taken with no unit owning it.
        if (lr == kDLoaderOk && DLoader_GetEntry(slot, &getter) != kDLoaderOk) {
            DLoader_Close(slot);
            lr = kDLoaderNoSymbol;
        }
        if (lr != kDLoaderOk) {
            u.loaded = 0;
            std::printf("[DllSystem] Error: DLL load failed (handle full?). unit=%d type=0x%08X\n", int(unit), typeId);
        } else {
            u.loaded = 1;
            u.slot = slot;
            u.getter = getter;
            rc = 0;
        }
    }
    std::fclose(f);
    // The JSON result is ignored: a module without a readable JSON still counts as loaded and runs
    // on its table's values. In that case the getter has not been called yet, and
    // DllSystem_InstallUnit does so later.
    if (rc == 0)
        DllSystem_LoadUnitInfo(unit, fileName);
    return rc;
}

int DllSystem_IsUnitLoaded(uint32_t unit)
{
    return unit < kFxUnitCount ? int(s_Unit[unit].loaded) : 0;
}

void DllSystem_UnloadUnit(uint32_t unit)
{
    // A tuner service walk that saw the unit before it was parked may still
    // be calling into the package: let it end first.
    UnitWalk_WaitIdle();
    // Units holding a built-in effect have no handle and keep their getter and package.
    if (unit >= kFxUnitCount || !s_Unit[unit].loaded)
        return;
    UnitView& u = s_Unit[unit];
    DLoader_Close(u.slot);
    u.loaded = 0;
    // The module's code and tables are gone: leave nothing that points into them.
    u.getter = nullptr;
    std::memset(&u.pkg, 0, sizeof u.pkg);
    // The engine gets the emptied package as well, so it sees no table or callbacks from the
    // closed module.
    Engine_SetUnitPackage(unit, &u.pkg);
}

void DllSystem_UnloadAll(void)
{
    for (uint32_t u = 0; u < kFxUnitCount; ++u)
        DllSystem_UnloadUnit(u);
    FreeCoreInstances();
}
