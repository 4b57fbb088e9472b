// The registry's static part from the master list and the per-effect files.
#include "fxcore/chain/registry/make_effect_list.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/module/kdl3_verify.h"
#include "fxcore/core/base/json.h"
#include "platform/board/board_path.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Loads the master list, keeps a sorted copy in s_Master and registers the loaded effects with
// DllSystem. MakeEffectList drives the sequence: read the list, register each usable entry, write
// changed versions back to the same file, then have DllSystem compact its list and build the
// category lists. An entry that fails a check is skipped without stopping the build. The lookups
// at the end serve the copy of the last list read, and their pointers refer to storage that the
// next build overwrites.
constexpr const char* kListPath = "/usr/local/R382/efx_data/efx_list.json";

EfxListEntry s_Master[kEfxMasterMax];
uint32_t s_MasterCount;

void ReadMaster(const cJSON* effects)
{
    int n = Json_GetArraySize(effects);
    // Cut before sorting, so the entries dropped are the last in the file and not those with the
    // highest Order.
    if (n > int(kEfxMasterMax)) {
        std::printf("[DllSystem] Error: %s has %d entries, over the limit of %d. The rest are dropped.\n", kListPath, n,
                    int(kEfxMasterMax));
        n = int(kEfxMasterMax);
    }
    // Reset only here, so the old list stays available until a new file has been loaded.
    s_MasterCount = 0;
    for (int i = 0; i < n; ++i) {
        const cJSON* item = Json_GetArrayItem(effects, i);
        EfxListEntry& e = s_Master[s_MasterCount++];
        e.order = Json_GetInt(item, "Order", 0);
        Json_GetString(item, "FileName", e.fileName, sizeof e.fileName);
        e.favorite = Json_GetBool(item, "Favorite") ? 1 : 0;
        e.isLoaded = Json_GetBool(item, "IsLoaded") ? 1 : 0;
    }
    // std::sort is not stable, so entries with equal Order may end up in any order among
    // themselves.
    std::sort(s_Master, s_Master + s_MasterCount,
              [](const EfxListEntry& a, const EfxListEntry& b) { return a.order < b.order; });
}

// Type id and version of a module file; false (logged) when it cannot serve.
bool ReadModuleHeader(const char* fileName, uint32_t* typeId, char version[5])
{
    char path[160];
    std::snprintf(path, sizeof path, "%s%s.kdl3", kEfxDataDir, fileName);
    BoardPath real(path);
    FILE* f = real.ok() ? std::fopen(real.c_str(), "rb") : nullptr;
    if (!f) {
        std::printf("[DllSystem] Skip: Cannot open %s\n", path);
        return false;
    }
    Kdl3Header h;
    // A file shorter than the header is refused here, so the checks below read only filled fields.
    bool ok = std::fread(&h, 1, sizeof h, f) == sizeof h;
    std::fclose(f);
    if (!ok) {
        std::printf("[DllSystem] Error: Header read failed %s\n", path);
        return false;
    }
    if (std::memcmp(h.magic, "KDL3", 4) != 0) {
        std::printf("[DllSystem] Error: Invalid Magic %s\n", path);
        return false;
    }
    // Bit 0 of gen must be set: 0x3 passes and 0x2 is refused.
    if (!(h.gen & 1)) {
        std::printf("[DllSystem] Error: Unsupported Gen (0x%X) %s\n", h.gen, path);
        return false;
    }
    *typeId = h.typeId;
    // The header field is copied as four bytes with no terminator of its own, hence the fifth byte
    // in the caller's buffer.
    std::memcpy(version, h.version, 4);
    version[4] = '\0';
    return true;
}

// Fills the entry's texts from the per-effect file; false (logged) when it cannot be loaded.
bool ReadEffectJson(const char* fileName, DllEntry* e)
{
    char path[160];
    std::snprintf(path, sizeof path, "%s%s.json", kEfxDataDir, fileName);
    cJSON* root = Json_LoadFile(path);
    if (!root) {
        std::printf("[DllSystem] Error: Failed to load %s\n", path);
        return false;
    }
    Json_GetString(root, "type_name", e->typeName, sizeof e->typeName);
    Json_GetString(root, "short_type_name", e->shortTypeName, sizeof e->shortTypeName);
    // A missing number falls back to 0, so an effect file without a category is registered under
    // category 0.
    e->category = uint32_t(Json_GetInt(root, "category", 0));
    e->load = Json_GetFloat(root, "load", 0.0f);
    Json_GetString(root, "version", e->uiVersion, sizeof e->uiVersion);
    // Makes sure WriteBackVersions has a non-empty UiVersion to store.
    if (!e->uiVersion[0])
        std::snprintf(e->uiVersion, sizeof e->uiVersion, "0000");
    Json_Delete(root);
    return true;
}

void RegisterStatic(void)
{
    DllSystem_BeginStatic();
    for (uint32_t i = 0; i < s_MasterCount; ++i) {
        const EfxListEntry& m = s_Master[i];
        if (!m.isLoaded)
            continue;
        // The name is joined to the data folder to form a path, so a slash would lead into another
        // folder.
        if (std::strchr(m.fileName, '/')) {
            std::printf("[DllSystem] Skip: Invalid FileName %s\n", m.fileName);
            continue;
        }
        // Checked only for entries that are marked loaded and have a valid name, so the others do
        // not use up the limit.
        if (DllSystem_Count() > kDllStaticMax) {
            std::printf("[DllSystem] Error: loaded entries are over the limit of %d. The rest are dropped.\n",
                        int(kDllStaticMax));
            break;
        }
        DllEntry* e = DllSystem_NextEntry();
        // The entry is filled in place and counts only after DllSystem_CommitEntry. Clearing it
        // first removes what an earlier pass may have left when it gave up halfway.
        std::memset(e, 0, sizeof *e);
        // A nonzero type means a routing effect, which takes a fixed version and reads no module
        // file. Other names need a module header, and an empty name is rejected before a path is
        // built from it.
        uint32_t typeId = DllSystem_RoutingTypeOfName(m.fileName);
        if (typeId) {
            std::snprintf(e->kdlVersion, sizeof e->kdlVersion, "1.00");
        } else if (!m.fileName[0] || !ReadModuleHeader(m.fileName, &typeId, e->kdlVersion)) {
            continue;
        }
        e->typeId = typeId;
        if (!ReadEffectJson(m.fileName, e))
            continue;
        // The category is known only once the effect file has been read, so entries of these three
        // are dropped this late, uncommitted.
        if (e->category == kCatDaz || e->category == kCatNam || e->category == kCatIr)
            continue;
        std::snprintf(e->fileName, sizeof e->fileName, "%s", m.fileName);
        DllSystem_CommitEntry();
    }
}

void WriteBackVersions(cJSON* root)
{
    const cJSON* effects = Json_GetItem(root, "effects");
    int n = Json_GetArraySize(effects);
    int changed = 0;
    for (int i = 0; i < n; ++i) {
        cJSON* item = Json_GetArrayItem(effects, i);
        char name[64];
        Json_GetString(item, "FileName", name, sizeof name);
        // Entries that were not registered have no versions to compare, so their fields in the
        // file stay as they are. Index 0 is passed over as well.
        int idx = name[0] ? DllSystem_FindFileName(name) : -1;
        if (idx <= 0)
            continue;
        const DllEntry* e = DllSystem_GetEntry(uint32_t(idx));
        char text[16];
        Json_GetString(item, "KdlVersion", text, sizeof text);
        // Comparing first keeps the file from being rewritten on every build when nothing has
        // changed.
        if (std::strcmp(text, e->kdlVersion) != 0) {
            Json_SetString(item, "KdlVersion", e->kdlVersion);
            ++changed;
        }
        Json_GetString(item, "UiVersion", text, sizeof text);
        if (std::strcmp(text, e->uiVersion) != 0) {
            Json_SetString(item, "UiVersion", e->uiVersion);
            ++changed;
        }
    }
    if (changed == 0)
        return;
    if (Json_SaveFile(root, kListPath))
        std::printf("[DllSystem] Version updated (%d fields) in %s\n", changed, kListPath);
    else
        std::printf("[DllSystem] Error: Failed to save Version to %s\n", kListPath);
}

}  // namespace

void MakeEffectList(void)
{
    cJSON* root = Json_LoadFile(kListPath);
    if (!root) {
        std::printf("[DllSystem] Error: Failed to load %s\n", kListPath);
        // Returns before anything is touched, so the previous master list and registry stay in
        // use.
        return;
    }
    ReadMaster(Json_GetItem(root, "effects"));
    RegisterStatic();
    // Works on the tree that ReadMaster read, so it has to run before the tree is deleted, and
    // after registration because it takes the versions from the registry.
    WriteBackVersions(root);
    Json_Delete(root);
    DllSystem_SetBaseCount(DllSystem_Count());
    DllSystem_CompactList();
    DllSystem_BuildCategoryLists();
}

uint32_t MakeEffectList_Count(void)
{
    return DllSystem_Count();
}

uint32_t MakeEffectList_MasterCount(void)
{
    return s_MasterCount;
}

const EfxListEntry* MakeEffectList_Master(uint32_t index)
{
    return index < s_MasterCount ? &s_Master[index] : nullptr;
}

const EfxListEntry* MakeEffectList_FindMaster(const char* name)
{
    for (uint32_t i = 0; i < s_MasterCount; ++i)
        if (std::strcmp(s_Master[i].fileName, name) == 0)
            return &s_Master[i];
    return nullptr;
}
