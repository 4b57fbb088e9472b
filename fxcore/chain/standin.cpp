// Stand-ins (see standin.h).
#include "fxcore/chain/standin.h"

#include "fxcore/chain/empty_patch.h"
#include "fxcore/chain/fx_edit_lock.h"
#include "fxcore/chain/global.h"
#include "fxcore/chain/patch_data.h"
#include "fxcore/chain/patch_file.h"
#include "fxcore/chain/patch_store.h"
#include "fxcore/core/routing.h"

#include <cstring>
#include <mutex>

static PatchImage s_ChangeImage;

uint32_t PatchChange(const PatchImage* image, uint32_t, uint32_t, uint32_t, uint32_t)
{
    FxEditLock_Lock("PatchChange");
    if (!image || Unpack(&g_CurPatch, image) != 0)
        Unpack(&g_CurPatch, EmptyPatch_GetTemplate());
    Routing_LoadState();
    FxEditLock_Unlock();
    return 0;
}

uint32_t PatchChange_Load(uint32_t n, uint32_t prevNo, uint32_t restart, uint32_t notify)
{
    FxEditLock_Lock("PatchChange");
    PatchLoad(n, &s_ChangeImage);
    uint32_t r = PatchChange(&s_ChangeImage, n, prevNo, restart, notify);
    std::memcpy(&g_StoredPatch, &g_CurPatch, sizeof(PatchData));
    FxEditLock_Unlock();
    if (Global_GetLastPatch() != n)
        Global_SetLastPatch(n);
    return r;
}

void SceneState_Snapshot(void) {}
void SceneSlot_Store(void) {}
void OnOffAssign_Store(void) {}

void MidiSettingsSet(const uint8_t*) {}
void MidiNotify_ParamChange(uint32_t, uint32_t, uint32_t) {}
void MidiNotify_PatchDump(uint32_t) {}

void API_GlobalReload(void)
{
    Global_Reload();
}

void API_GlobalStoreSync(void)
{
    s_Global_StoreSetting_Sync();
}
