// Special footswitch functions.
#include "fxcore/chain/special_fsw.h"

#include "fxcore/chain/dll_system.h"
#include "fxcore/chain/fx_edit_lock.h"
#include "fxcore/chain/fx_unit_ctx.h"
#include "fxcore/chain/parametr_edit.h"
#include "fxcore/chain/patch_data.h"
#include "fxcore/core/smooth.h"

namespace {

// Works out which special footswitch function a unit has and switches its live state. The flags of
// record 0 and the package's special list decide: the value of the select record picks an entry of
// the list, and that entry is the kind. Cancelling, the tempo reset and the tap change build on
// this kind and set record 0 through UnitPrm_SetLive under the edit lock.
constexpr uint32_t kSpecialFlags = kPrmFlagSpecialFs | kPrmFlagSpecialList | kPrmFlagSpecialToggle;

uint32_t Flags(uint32_t unit, uint32_t record)
{
    const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(unit, record);
    // A record without a description counts as having no flags, so the tests below simply fail.
    return d ? d->flags : 0;
}

const FxSpecialList* List(uint32_t unit)
{
    const FxPackage* pkg = DllSystem_GetUnitPackage(unit);
    return pkg ? pkg->special : nullptr;
}

// The kind acted on: with flag 0x800 every kind but 0, 1 and 3 is a special toggle.
int32_t Kind(uint32_t unit)
{
    const int32_t k = FxPrm_SpecialKind(unit);
    // This takes in -1 as well: a unit with the toggle flag but no list is treated as kind 2.
    if ((Flags(unit, 0) & kPrmFlagSpecialToggle) && k != 0 && k != 1 && k != 3)
        return 2;
    return k;
}

uint32_t Live(uint32_t unit)
{
    return UnitPrm_GetLiveOnOff(unit);
}

}  // namespace

int8_t FxPrm_SpecialKind(uint32_t unit)
{
    if (!(Flags(unit, 0) & kPrmFlagSpecialList))
        return -1;
    const FxSpecialList* list = List(unit);
    if (!list || !list->kinds || list->count <= 0)
        return -1;
    return static_cast<int8_t>(FxPrm_GetListValue(unit, PatchData_GetUnitValue(unit, FxPrm_FindTapIndex(unit))));
}

int32_t FxPrm_GetListValue(uint32_t unit, uint32_t n)
{
    const FxSpecialList* list = List(unit);
    if (!list || !list->kinds || list->count <= 0)
        return -1;
    const uint32_t count = static_cast<uint32_t>(list->count);
    // A position past the end takes the last entry: with 3 kinds, 7 reads kinds[2].
    return list->kinds[n < count ? n : count - 1];
}

uint32_t FxPrm_FindTapIndex(uint32_t unit)
{
    const uint32_t count = DllSystem_GetPrmRecNum(unit);
    for (uint32_t r = 0; r < count && r < kFxMaxPrmRecords; ++r)
        if (Flags(unit, r) & kPrmFlagSpecialSelect)
            return r;
    // Also the answer when no record has the flag, so 0 does not prove that one was found.
    return 0;
}

uint32_t FxPrm_HasSpecial(uint32_t unit)
{
    return (Flags(unit, 0) & kSpecialFlags) ? 1u : 0u;
}

uint32_t FxPrm_IsKind1(uint32_t unit)
{
    return Kind(unit) == 1 ? 1u : 0u;
}

uint32_t FxPrm_IsKind3(uint32_t unit)
{
    return Kind(unit) == 3 ? 1u : 0u;
}

uint32_t FxPrm_IsSpecialToggle(uint32_t unit)
{
    const int32_t k = Kind(unit);
    // The flag alone is enough, so a unit of kind 0 or 1 that has it counts as a toggle too.
    return (Flags(unit, 0) & kPrmFlagSpecialToggle) || k == 2 || k == 3 ? 1u : 0u;
}

// Returns 1 only if something was live and has been switched off.
uint32_t SpecialFsw_Cancel(uint32_t unit)
{
    if (unit >= kUnitCount || !FxPrm_IsSpecialToggle(unit))
        return 0;
    const uint32_t v = Live(unit);
    if (v == 0)
        return 0;
    // SpecialFsw_OnTapChange calls this with the lock already held, so the lock must allow
    // nesting.
    FxEditLock_Lock("SpecialFsw");
    if (Kind(unit) == 3) {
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
        // The delimiter itself does not count: with 50, a value of 51 cancels and 50 does not. The
        // first record that matches ends the search.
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
    if ((listFlag ? 1u : 0u) != ((Flags(unit, 0) & kPrmFlagSpecialList) ? 1u : 0u))
        return;
    const int32_t raw = FxPrm_SpecialKind(unit);
    // The current kind is read from the patch, so the new value must be there before the call;
    // prevValue gives the kind before it. Two positions with the same kind need no switching.
    if (raw == -1 || FxPrm_GetListValue(unit, prevValue) == raw)
        return;
    FxUnitCtx* ctx = FxUnitCtx_Get(unit);
    const bool faded = PatchData_GetUnitValue(unit, 0) != 0 && ctx && ctx->coe;
    // Brings the coefficient to 0 before the live value changes and back to 1 after it. faded is
    // decided once, so both halves run or neither does, and ctx is known to be set in the second.
    if (faded)
        Smooth_FloatTime(&ctx->coe[4], 0.0f, 768.0f, 1);
    FxEditLock_Lock("SpecialFsw");
    // Kind and not raw, so that the toggle flag counts: a raw kind of 4 with the flag is cancelled
    // as kind 2.
    const int32_t k = Kind(unit);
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
    const int32_t k = Kind(unit);
    // Clears the live word directly, without the steps of kind 3 that SpecialFsw_Cancel goes
    // through. Kind 0 and units with no kind keep their value unless the toggle flag is set.
    if (k == 1 || k == 2 || k == 3 || (Flags(unit, 0) & kPrmFlagSpecialToggle))
        g_LiveUnitPrm[unit].word[0] = 0;
}
