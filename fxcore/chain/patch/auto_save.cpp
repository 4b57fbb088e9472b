// The auto-save of the current patch.
#include "fxcore/chain/patch/auto_save.h"

#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/settings/global.h"

// Stores the current patch under the edit lock; the copy-back comes before the edited test, which
// compares g_CurPatch with g_StoredPatch, and a failed store leaves the patch counting as edited.
int32_t AutoSave(void)
{
    FxEditLock_Lock("AutoSave");
    PatchStore_CopyBack();
    int32_t r = 0;
    if (IsPatchEdited() && Global_GetAutoSave()) {
        r = PatchStoreCurrentSync();
        if (r == 0)
            PatchCommitStored();
    }
    FxEditLock_Unlock();
    return r;
}

int32_t AutoSave_Request(uint32_t arg)
{
    if (arg == 0 && Global_GetAutoSave())
        return AutoSave();
    return 0;
}
