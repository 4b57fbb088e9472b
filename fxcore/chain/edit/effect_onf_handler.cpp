// Footswitch presses and releases.
#include "fxcore/chain/edit/effect_onf_handler.h"

#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/edit/unit_prm.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/footswitch/special_fsw.h"
#include "fxcore/chain/module/type_change.h"
#include "fxcore/chain/edit/fx_prm.h"
#include "fxcore/chain/edit/parametr_edit.h"

#include <atomic>

namespace {

// The plain toggle's edit; the on/off assignment puts its own in when enabled.
std::atomic<void (*)(uint32_t, uint32_t)> s_OnOffEdit{ParametrEdit_SetOnOff};

uint32_t Live(uint32_t unit)
{
    return UnitPrm_GetLiveOnOff(unit);
}

void SetLive(uint32_t unit, uint32_t v)
{
    FxEditLock_Lock("SpecialFsw");
    UnitPrm_SetLive(unit, 0, v, 1);
    FxEditLock_Unlock();
}

// Kind 3: a press acts at 0 and 2, a release at 1 and 3.
void CycleStep(uint32_t unit, bool press)
{
    if (PatchData_IsUnitEmpty(unit))
        return;
    const uint32_t v = Live(unit);
    // The four states take two full presses: from 0 a press gives 1, its release 2, the next press
    // 3 and that release 0. A release arriving at 0 or 2 does nothing, so a stray one cannot shift
    // the cycle.
    const bool acts = press ? (v == 0 || v == 2) : (v == 1 || v == 3);
    if (acts)
        SetLive(unit, v >= 3 ? 0 : v + 1);
}

int32_t Press(int32_t signedUnit, bool assign)
{
    if (signedUnit < 0 || TypeChange_IsLocked(static_cast<uint32_t>(signedUnit)))
        return -1;
    const uint32_t unit = static_cast<uint32_t>(signedUnit);
    // A list entry of 0 chooses the plain toggle below, even on a unit with special flags.
    if (FxPrm_HasSpecial(unit) && FxPrm_SpecialKind(unit) != 0) {
        // Kinds 1 and 3 must be tested before the toggle, because FxPrm_IsSpecialToggle is also
        // true for kind 3. Kind 1 is momentary: the press sets 1 and EffectOnfHandler_Release sets
        // 0.
        if (FxPrm_IsKind1(unit)) {
            if (!PatchData_IsUnitEmpty(unit) && Live(unit) != 1)
                SetLive(unit, 1);
        } else if (FxPrm_IsKind3(unit)) {
            CycleStep(unit, true);
        } else if (FxPrm_IsSpecialToggle(unit)) {
            if (!PatchData_IsUnitEmpty(unit))
                SetLive(unit, Live(unit) == 0 ? 1 : 0);
        }
        return 0;
    }
    if (PatchData_IsUnitEmpty(unit))
        return 0;
    FxEditLock_Lock("EffectOnfHandler");
    const uint32_t next = Live(unit) ? 0 : 1;
    // An assignment press writes the live value directly, going around the edit installed in
    // s_OnOffEdit.
    if (assign)
        UnitPrm_SetLive(unit, 0, next, 1);
    else
        s_OnOffEdit.load()(unit, next);
    FxEditLock_Unlock();
    return 0;
}

}  // namespace

// Ignores the special kinds, so it flips between 0 and 1 even where a footswitch press would
// cycle.
void EffectOnfHandler(uint32_t unit)
{
    if (unit >= kUnitCount || PatchData_IsUnitEmpty(unit) || TypeChange_IsLocked(unit))
        return;
    FxEditLock_Lock("EffectOnfHandler");
    s_OnOffEdit.load()(unit, Live(unit) ? 0 : 1);
    FxEditLock_Unlock();
}

void EffectOnfHandler_SetOnOffEdit(void (*edit)(uint32_t unit, uint32_t on))
{
    // Null is replaced here because the presses call the stored pointer without testing it.
    s_OnOffEdit.store(edit ? edit : ParametrEdit_SetOnOff);
}

int32_t EffectOnfHandler_Special(int32_t unit)
{
    return Press(unit, false);
}

int32_t EffectOnfHandler_Assign(int32_t unit)
{
    return Press(unit, true);
}

// Does not test the type-change lock, so a momentary unit locked while held still returns to 0.
// Units with neither kind ignore the release.
int32_t EffectOnfHandler_Release(int32_t signedUnit)
{
    if (signedUnit < 0)
        return -1;
    const uint32_t unit = static_cast<uint32_t>(signedUnit);
    if (unit >= kUnitCount)
        return 0;
    if (FxPrm_IsKind1(unit)) {
        if (!PatchData_IsUnitEmpty(unit) && Live(unit) != 0)
            SetLive(unit, 0);
    } else if (FxPrm_IsKind3(unit)) {
        CycleStep(unit, false);
    }
    return 0;
}
