// The common tail of the effect-list reload, change and sync.
#include "fxcore/chain/registry/efx_list_tail.h"
#include "fxcore/core/base/notify.h"

#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/auto_save.h"
#include "fxcore/core/audio/engine/output.h"

#include <cstdint>

// Finishes a list operation entered with both locks held. Categories are built before the registry
// mutex is released; the current patch is reloaded while faded out, and the notification follows
// the last unlock. Callers must not unlock again.
void EfxListTail_Run(bool fadedOut)
{
    FxCategory_Build();
    EfxList_Unlock();
    if (!fadedOut)
        Output_FadeOut();
    AutoSave();
    const uint32_t patch = g_CurPatchNo;
    PatchChange_Load(patch, UINT32_MAX, 1, 0);
    Output_FadeIn();
    FxEditLock_Unlock();
    Notify_PatchSelected(patch);
}
