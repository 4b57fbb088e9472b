// Special footswitch functions.
#include "fxcore/chain/footswitch/special_fsw.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/edit/fx_prm.h"
#include "fxcore/chain/edit/unit_prm.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/smooth.h"

namespace {

// Moves the live on/off of units with special footswitch functions and leaves the patch as the
// state to return to. SpecialFsw_Cancel is the shared way back to 0, used after edits, on a tempo
// reset and when the chosen function changes; it acts only on a special toggle that is not already
// at 0. SpecialFsw_Reset clears the word directly, so no on-change runs.
uint32_t Live(uint32_t unit)
{
    return UnitPrm_GetLiveOnOff(unit);
}

}  // namespace

uint32_t SpecialFsw_Cancel(uint32_t unit)
{
    if (unit >= kUnitCount || !FxPrm_IsSpecialToggle(unit))
        return 0;
    const uint32_t v = Live(unit);
    if (v == 0)
        return 0;
    FxEditLock_Lock("SpecialFsw");
    // From state 1 the on-change runs for 2, 3 and then 0; from state 3 it runs for 0 alone.
    if (FxPrm_ActedKind(unit) == 3) {
        // The package passes through its remaining states.
        for (uint32_t s = v + 1; s <= 3; ++s)
            UnitPrm_SetLive(unit, 0, s, 1);
    }
    UnitPrm_SetLive(unit, 0, 0, 1);
    FxEditLock_Unlock();
    return 1;
}

uint32_t SpecialFsw_TempoReset(uint32_t unit)
{
    if (unit >= kUnitCount)
        return 0;
    const uint32_t count = DllSystem_GetPrmRecNum(unit);
    for (uint32_t r = 0; r < count && r < kFxMaxPrmRecords; ++r) {
        const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(unit, r);
        // One value above its delimiter is enough, because the cancel covers the whole unit.
        if (d && (d->flags & kPrmFlagNoteAboveDelim) && PatchData_GetUnitValue(unit, r) > d->delimiter)
            return SpecialFsw_Cancel(unit);
    }
    return 0;
}

void SpecialFsw_Check(uint32_t unit)
{
    SpecialFsw_Cancel(unit);
}

void SpecialFsw_OnTapChange(uint32_t unit, uint32_t listFlag, uint32_t prevValue)
{
    if (unit >= kUnitCount)
        return;
    if ((listFlag ? 1u : 0u) != ((FxPrm_Flags(unit, 0) & kPrmFlagSpecialList) ? 1u : 0u))
        return;
    const int32_t raw = FxPrm_SpecialKind(unit);
    // Without a special kind, or with the same kind before and after, there is no state to
    // convert.
    if (raw == -1 || FxPrm_GetListValue(unit, prevValue) == raw)
        return;
    FxUnitCtx* ctx = FxUnitCtx_Get(unit);
    // Also guards the use of ctx after the unlock; a unit stored as off is switched without a
    // fade.
    const bool faded = PatchData_GetUnitValue(unit, 0) != 0 && ctx && ctx->coe;
    if (faded)
        Smooth_FloatTime(&ctx->coe[4], 0.0f, 768.0f, 1);
    FxEditLock_Lock("SpecialFsw");
    // Kind 1 starts from off, kind 0 returns to the patch's on/off, and kinds 2 and 3 leave their
    // active state.
    const int32_t k = FxPrm_ActedKind(unit);
    if (k == 1)
        UnitPrm_SetLive(unit, 0, 0, 1);
    else if (k == 0)
        UnitPrm_SetLive(unit, 0, PatchData_GetUnitValue(unit, 0), 1);
    else if (k == 2 || k == 3)
        SpecialFsw_Cancel(unit);
    FxEditLock_Unlock();
    if (faded)
        Smooth_FloatTime(&ctx->coe[4], 1.0f, 768.0f, 0);
}

void SpecialFsw_Reset(uint32_t unit)
{
    if (unit >= kUnitCount)
        return;
    const int32_t k = FxPrm_ActedKind(unit);
    if (k == 1 || k == 2 || k == 3 || (FxPrm_Flags(unit, 0) & kPrmFlagSpecialToggle))
        g_LiveUnitPrm[unit].word[0] = 0;
}
