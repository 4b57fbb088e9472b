// Library reload and its guarded service entry.
#include "fxcore/models/library/model_reload.h"
#include "fxcore/core/base/notify.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/auto_save.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/audio/dsp/qfunc.h"
#include "fxcore/models/daz/daz_prm.h"
#include "fxcore/models/kir.h"
#include "fxcore/models/library/model_catalog.h"
#include "fxcore/models/slot_list.h"
#include "fxcore/models/ui_info.h"
#include "fxcore/nam/engines/nam_engine.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// Replaces one model library's slot list while the chain is stopped, rebuilds the effect registry
// and puts the old list back when the count comes out wrong. ModelReload_Run does the work in a
// fixed order and reports through the caller's result; ModelReload_Service wraps it with a busy
// flag per library. A list that fails validation is turned away before the edit lock is taken, so
// the chain keeps playing. Once the lock is held, success, commit failure and rollback alike go
// through the restart and the unlock.
constexpr uint32_t kUnits = 14;

struct ReloadInfo {
    const char* reloadTag;
    const char* holder;  // FxEditLock's holder name
    const char* serviceTag;
};

// Indexed by ModelLib, so the rows must stay in the order of that enum.
constexpr ReloadInfo kInfo[kModelLibCount] = {
    {"[IrReload]", "IrReload", "[IrService]"},
    {"[NamReload]", "NamReload", "[NamService]"},
    {"[DazReload]", "DazReload", "[DazService]"},
};

struct Service {
    // Guards only the flag and is not held during a reload: a second caller is refused at once
    // instead of waiting.
    std::mutex mutex;
    uint32_t busy = 0;
};
Service s_Service[kModelLibCount];

std::atomic<ModelReloadStepHook> s_Hook{nullptr};

void Step(ModelLib lib, int step)
{
    // Loaded once, so a hook cleared between the test and the call cannot turn into a null call.
    if (ModelReloadStepHook hook = s_Hook.load())
        hook(lib, step);
}

void RebuildRegistry(void)
{
    // The compaction appends the catalog entries, so the category builds have to follow it. The
    // list lock spans all three, so that its other holders do not meet a half-built registry.
    EfxList_Lock();
    DllSystem_CompactList();
    DllSystem_BuildCategoryLists();
    FxCategory_Build();
    EfxList_Unlock();
}

void StopChain(void)
{
    // The edits are saved before anything is torn down, and the output fades before the gate
    // closes and the units are cleared.
    AutoSave();
    Engine_SetFlags(kEngineFlagReinitAll);
    Output_FadeOut();
    EngineGains_CloseGate();
    for (uint32_t u = 0; u < kUnits; ++u)
        QFunc_ClearUnit(FxUnitCtx_Get(u), nullptr);
}

void RestartChain(void)
{
    AudioProcess_RequestResync();
    EngineGains_OpenGate();
    Output_FadeIn();
    Engine_ClearFlags(kEngineFlagReinitAll);
}

// Called between the stop and the commit, so that nothing remembered from the old list is taken as
// loaded under the new one.
void ForgetLoaded(ModelLib lib)
{
    if (lib == kModelLibDaz) {
        DazPrm_ForgetLoaded();
    } else if (lib == kModelLibIr) {
        for (uint32_t u = 0; u < kUnits; ++u)
            Kir_ForgetLoaded(u);
        UiInfo_Forget(kModelLibIr);
    } else {
        NamEngine_ForgetLoaded();
        UiInfo_Forget(kModelLibNam);
    }
}

}  // namespace

int ModelReload_Run(ModelLib lib, uint32_t flags, ListApplyResult* result)
{
    if (!result || lib >= kModelLibCount)
        return -1;
    const ReloadInfo& info = kInfo[lib];
    *result = {kListOk, -1, 0, 0};

    Step(lib, 2);
    SlotListResult check{};
    // Nothing has been locked or stopped yet, so a bad list costs only this return, with its code
    // and slot passed on.
    if (SlotList_Validate(lib, &check) != 0) {
        result->code = check.code;
        result->slot = check.slot;
        result->registered = ModelCatalog_RegisteredCount(lib);
        result->missing = 0;
        return -1;
    }

    Step(lib, 3);
    const uint32_t expected = check.expected;
    FxEditLock_Lock(info.holder);

    Step(lib, 4);
    StopChain();

    Step(lib, 5);
    ForgetLoaded(lib);

    Step(lib, 6);
    int32_t code = kListOk;
    if (SlotList_Commit(lib) != 0) {
        code = kListCommitFailed;
    } else {
        Step(lib, 7);
        RebuildRegistry();
        Step(lib, 8);
        const uint32_t registered = ModelCatalog_RegisteredCount(lib);
        // For example, 12 expected and 11 registered restores the old list. The registry must then
        // be built again, since it still describes the new one.
        if (registered != expected) {
            std::printf("%s 登録件数が合わない(期待 %lu / 実際 %lu)。旧スロット表へ戻す\n", info.reloadTag,
                        (unsigned long)expected, (unsigned long)registered);
            // A rollback that fails leaves the new list in force: not "rolled back".
            if (SlotList_Rollback(lib) == 0) {
                RebuildRegistry();
                code = kListRolledBack;
            } else {
                code = kListCommitFailed;
            }
        }
    }

    Step(lib, 9);
    RestartChain();

    const uint32_t patch = GetCurPatchNo();
    // Also done after a failed commit or a rollback, because StopChain cleared the units in those
    // cases too. Without the flag, nothing here loads the patch again.
    if (flags & kReloadFlagPatch) {
        Step(lib, 10);
        PatchChange_Load(patch, 0xFFFFFFFFu, 1, 0);
    }

    Step(lib, 11);
    result->code = code;
    result->registered = ModelCatalog_RegisteredCount(lib);
    result->missing = PatchData_GetMissingUnit();
    FxEditLock_Unlock();
    if (flags & kReloadFlagPatch) {
        // Sent after the unlock, so the notification does not run with the edit lock held.
        Step(lib, kReloadStepNotify);
        Notify_PatchSelected(patch);
    }
    std::printf("%s 反映完了 code=%ld registered=%lu missing=0x%08lX\n", info.reloadTag, long(code),
                (unsigned long)result->registered, (unsigned long)result->missing);
    // A rollback returns -1 as well, though the chain runs again; the result's code tells the
    // cases apart.
    return code == kListOk ? 0 : -1;
}

int ModelReload_Service(ModelLib lib, uint32_t flags, ListApplyResult* result)
{
    if (!result || lib >= kModelLibCount)
        return -1;
    Service& s = s_Service[lib];
    {
        std::lock_guard<std::mutex> g(s.mutex);
        if (s.busy) {
            *result = {kListRefused, -1, 0, 0};
            std::printf("%s 反映処理が動作中のため受け付けない\n", kInfo[lib].serviceTag);
            return -1;
        }
        s.busy = 1;
    }
    // Runs outside the mutex, so ModelReload_IsBusy can answer meanwhile. The flag is cleared
    // whatever the outcome.
    const int rc = ModelReload_Run(lib, flags, result);
    {
        std::lock_guard<std::mutex> g(s.mutex);
        s.busy = 0;
    }
    return rc;
}

uint32_t ModelReload_IsBusy(ModelLib lib)
{
    if (lib >= kModelLibCount)
        return 0;
    std::lock_guard<std::mutex> g(s_Service[lib].mutex);
    return s_Service[lib].busy;
}

void ModelReload_SetStepHook(ModelReloadStepHook hook)
{
    s_Hook.store(hook);
}
