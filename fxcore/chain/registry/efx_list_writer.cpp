// The master list writer of the effect-list operations.
#include "fxcore/chain/registry/efx_list_writer.h"

#include "fxcore/core/base/json.h"

#include <cstdio>
#include <cstring>

namespace {

// Rewrites the effect list on disk from a caller's array while keeping the one field that lives
// only in the old file. The old document is loaded first and stays in memory while a new tree is
// built, because each new element looks up its predecessor there by name. The new tree is then
// saved and freed whatever the result of the save.
constexpr const char* kListPath = "/usr/local/R382/efx_data/efx_list.json";

// The element of the current list with this FileName, or null.
const cJSON* FindByName(const cJSON* effects, const char* name)
{
    int n = Json_GetArraySize(effects);
    for (int i = 0; i < n; ++i) {
        const cJSON* item = Json_GetArrayItem(effects, i);
        // Has the same 64 bytes as EfxListEntry::fileName. If two elements share a name, the first
        // one wins.
        char file[64];
        Json_GetString(item, "FileName", file, sizeof file);
        if (std::strcmp(file, name) == 0)
            return item;
    }
    return nullptr;
}

}  // namespace

int EfxListWriter_Save(const EfxListEntry* entries, uint32_t count)
{
    cJSON* current = Json_LoadFile(kListPath);
    const cJSON* oldEffects = current ? Json_GetItem(current, "effects") : nullptr;
    cJSON* root = Json_CreateObject();
    cJSON* effects = Json_CreateArray();
    // Until Json_AddItem below links them, root and effects are separate trees, so both have to be
    // deleted here.
    if (!root || !effects) {
        Json_Delete(root);
        Json_Delete(effects);
        Json_Delete(current);
        std::printf("[Json] Error: Failed to save synced list.\n");
        return 0;
    }
    // From here root owns effects, so deleting root is enough on every later exit.
    Json_AddItem(root, "effects", effects);
    for (uint32_t i = 0; i < count; ++i) {
        const EfxListEntry& e = entries[i];
        // The favorite member of the entry itself is not consulted. A name without an old element
        // starts with Favorite 0.
        const cJSON* old = FindByName(oldEffects, e.fileName);
        int favorite = 0;
        if (old)
            favorite = Json_GetBool(old, "Favorite") ? 1 : 0;
        else
            std::printf("[Json] New Effect Detected: %s\n", e.fileName);
        cJSON* item = Json_CreateObject();
        if (!item) {
            Json_Delete(current);
            Json_Delete(root);
            std::printf("[Json] Error: Failed to save synced list.\n");
            return 0;
        }
        Json_AddInt(item, "Order", e.order);
        Json_AddString(item, "FileName", e.fileName);
        Json_AddBool(item, "Favorite", favorite);
        Json_AddBool(item, "IsLoaded", e.isLoaded ? 1 : 0);
        Json_ArrayAppend(effects, item);
    }
    // Only now may the old tree go, since old pointed into it during the loop.
    Json_Delete(current);
    int ok = Json_SaveFile(root, kListPath);
    Json_Delete(root);
    if (ok)
        std::printf("[Json] Sync Complete. Saved to %s\n", kListPath);
    else
        std::printf("[Json] Error: Failed to save synced list.\n");
    return ok ? 1 : 0;
}
