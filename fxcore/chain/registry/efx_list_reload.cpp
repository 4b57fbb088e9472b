// Reload of the master list from new_efx_list.json.
#include "fxcore/chain/registry/efx_list_reload.h"

#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/registry/efx_list_tail.h"
#include "fxcore/chain/registry/efx_list_writer.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/registry/make_effect_list.h"
#include "fxcore/core/base/json.h"
#include "fxcore/core/audio/engine/output.h"
#include "platform/board/board_path.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replaces the master list with the one in new_efx_list.json when that file exists, and otherwise
// just rebuilds the registry. A file with unusable content is deleted so that it is not tried
// again, while a failed allocation or save leaves it in place for another attempt. EfxListReload
// takes both locks and fades the sound out, and EfxListTail_Run undoes all of that whatever the
// result.
constexpr const char* kNewListPath = "/usr/local/R382/efx_data/new_efx_list.json";

bool Exists(const char* path)
{
    BoardPath real(path);
    struct stat st;
    return real.ok() && stat(real.c_str(), &st) == 0;
}

void Remove(const char* path)
{
    BoardPath real(path);
    if (real.ok())
        unlink(real.c_str());
}

// Applies the new list; 1 applied, 0 not.
int ApplyNewList(void)
{
    cJSON* root = Json_LoadFile(kNewListPath);
    // This path and the two below return without rebuilding, so the registry stays as it was.
    if (!root) {
        std::printf("[Json] Error: %s を解釈できません。削除します\n", kNewListPath);
        Remove(kNewListPath);
        return 0;
    }
    const cJSON* effects = Json_GetItem(root, "effects");
    if (!effects || !cJSON_IsArray(effects)) {
        std::printf("[Json] Error: Invalid JSON format (No Effects array). %s を削除します\n", kNewListPath);
        Json_Delete(root);
        Remove(kNewListPath);
        return 0;
    }
    int n = Json_GetArraySize(effects);
    if (n <= 0) {
        std::printf("[Json] Error: Effect list is empty. %s を削除します\n", kNewListPath);
        Json_Delete(root);
        Remove(kNewListPath);
        return 0;
    }
    std::printf("[Json] Found %s. Starting update process...\n", kNewListPath);
    EfxListEntry* list = new (std::nothrow) EfxListEntry[static_cast<std::size_t>(n)];
    // The file itself is not at fault here, so it is kept.
    if (!list) {
        std::printf("[Json] Error: Memory allocation failed.\n");
        Json_Delete(root);
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        const cJSON* item = Json_GetArrayItem(effects, i);
        EfxListEntry& e = list[i];
        // An entry without an Order gets 0 and so sorts ahead of the positive ones.
        e.order = Json_GetInt(item, "Order", 0);
        Json_GetString(item, "FileName", e.fileName, sizeof e.fileName);
        e.favorite = 0;
        e.isLoaded = Json_GetBool(item, "IsLoaded") ? 1 : 0;
    }
    // The tree can go now because the list no longer needs its items.
    Json_Delete(root);
    // Entries with equal Order stay in the sequence of the file: A=3, B=1, C=1 becomes B, C, A.
    std::stable_sort(list, list + n, [](const EfxListEntry& a, const EfxListEntry& b) { return a.order < b.order; });
    const int saved = EfxListWriter_Save(list, static_cast<uint32_t>(n));
    delete[] list;
    // The registry is rebuilt even when the save failed; only the return value and the fate of the
    // new file differ.
    MakeEffectList();
    if (!saved) {
        std::printf("[Json] Update failed. %s は残します(次のFlushで再試行)\n", kNewListPath);
        return 0;
    }
    // Removed only after a successful save, as until then it is the only copy of the new list.
    Remove(kNewListPath);
    std::printf("[Json] Update from new_efx_list.json completed.\n");
    return 1;
}

}  // namespace

int EfxListReload(void)
{
    FxEditLock_Lock("EfxListReload");
    // The fade comes before the registry mutex is taken, so readers of the registry are not held
    // up by it.
    Output_FadeOut();
    EfxList_Lock();
    int result;
    if (!Exists(kNewListPath)) {
        MakeEffectList();
        result = 1;
    } else {
        result = ApplyNewList();
    }
    // Needed after a failure too: it releases both locks and fades the sound back in, so this
    // function must not unlock anything itself.
    EfxListTail_Run(true);
    return result;
}
