// On/off-assign banks and the footswitch toggle of the current scene's bank.
#include "fxcore/chain/footswitch/on_off_assign.h"

#include "fxcore/chain/edit/effect_onf_handler.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/edit/parametr_edit.h"
#include "fxcore/chain/edit/unit_prm.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_part.h"
#include "fxcore/chain/scene/scene_transition.h"
#include "fxcore/chain/footswitch/special_fsw.h"
#include "fxcore/chain/footswitch/stomp_mode.h"
#include "fxcore/chain/module/type_change.h"
#include "fxcore/chain/edit/fx_prm.h"

#include <atomic>

namespace {

// Holds working masks of units, one per scene, and toggles the current scene's units on a press
// through one scene transition. Once enabled, Load and Store copy the masks from and to the patch;
// bank edits stay in s_Bank until Store. A bank is engaged when the live on/off of a plain unit in
// it differs from the value its scene stores, and adding or switching a unit preserves that state.
// Bits are unit positions, so they must follow when a unit moves in the chain.
constexpr uint32_t kBankWords = 5;
constexpr uint32_t kBanks = 4;

// The fifth word travels with Load and Store, but the bank functions reach only the first four.
uint32_t s_Bank[kBankWords];
std::atomic<uint32_t> s_Enabled{0};

bool IsPlainUnit(uint32_t unit)
{
    return !FxPrm_IsKind1(unit) && !FxPrm_IsKind3(unit);
}

bool IsCurrent(uint32_t n)
{
    return n < kBanks && n == g_CurScene;
}

uint32_t BlockWord(uint32_t n, uint32_t unit)
{
    return g_CurPatch.unit[n][unit].word[0];
}

// Moves bit `from` of mask to `to`; the bits between shift by one place.
uint32_t MoveBit(uint32_t mask, uint32_t from, uint32_t to)
{
    // Saved first because the shift overwrites it. Moving bit 1 of 0110 to 3 shifts bits 2 and 3
    // down, giving 0010, and then sets bit 3: 1010.
    const uint32_t bit = (mask >> from) & 1u;
    if (from < to) {
        for (uint32_t i = from; i < to; ++i)
            mask = (mask & ~(1u << i)) | (((mask >> (i + 1)) & 1u) << i);
    } else {
        for (uint32_t i = from; i > to; --i)
            mask = (mask & ~(1u << i)) | (((mask >> (i - 1)) & 1u) << i);
    }
    return (mask & ~(1u << to)) | (bit << to);
}

}  // namespace

void OnOffAssign_Enable(void)
{
    // Load and Store return at once while this is 0.
    s_Enabled.store(1);
    // Static, so the address handed to the registry stays valid after this call.
    static const PatchPart kPart = {OnOffAssign_Load, OnOffAssign_Store};
    PatchPart_Register(kPatchPartOnOffAssign, &kPart);
    EffectOnfHandler_SetOnOffEdit(OnOffAssign_SetUnitOnOff);
}

void OnOffAssign_Load(void)
{
    if (!s_Enabled.load())
        return;
    const uint32_t* area = PatchData_GetOnOffAssignArea();
    for (uint32_t i = 0; i < kBankWords; ++i)
        s_Bank[i] = area[i];
}

void OnOffAssign_Store(void)
{
    if (!s_Enabled.load())
        return;
    PatchData_StoreOnOffAssignArea(s_Bank);
}

uint32_t OnOffAssign_GetBank(uint32_t n)
{
    return n < kBanks ? s_Bank[n] : 0u;
}

void OnOffAssign_SetBank(uint32_t n, uint32_t mask)
{
    if (n < kBanks)
        s_Bank[n] = mask;
}

uint32_t OnOffAssign_IsEngaged(uint32_t n, uint32_t special)
{
    if (n >= kBanks)
        return 0;
    // Non-plain units are not compared with the scene. A bank holding nothing else takes the
    // caller's answer in special, and an empty bank reads as not engaged.
    bool plain = false, onlySpecial = false;
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        if (!(s_Bank[n] & (1u << u)))
            continue;
        if (!IsPlainUnit(u)) {
            onlySpecial = true;
            continue;
        }
        plain = true;
        if (UnitPrm_GetLiveOnOff(u) != BlockWord(n, u))
            return 1;
    }
    if (!plain && onlySpecial)
        return special ? 1u : 0u;
    return 0;
}

void OnOffAssign_AddUnit(uint32_t n, uint32_t unit)
{
    if (n >= kBanks || unit >= 32)
        return;
    const uint32_t bit = 1u << unit;
    // A unit joining an engaged bank must be engaged as well. With live and stored both 1, the
    // stored word becomes 0, so the unit differs from its scene like the others while its live
    // state stays as it is.
    if (IsCurrent(n) && unit < kUnitCount && !(s_Bank[n] & bit) && IsPlainUnit(unit) && !TypeChange_IsLocked(unit) &&
        UnitPrm_GetLiveOnOff(unit) == BlockWord(n, unit) && OnOffAssign_IsEngaged(n, 0)) {
        const uint32_t wasEdited = IsPatchEdited();
        g_CurPatch.unit[n][unit].word[0] = UnitPrm_GetLiveOnOff(unit) ? 0u : 1u;
        PatchData_NoteEdited(wasEdited);
    }
    // Set last, so the engaged test above judges only the earlier members.
    s_Bank[n] |= bit;
}

void OnOffAssign_RemoveUnit(uint32_t n, uint32_t unit)
{
    if (n >= kBanks || unit >= 32)
        return;
    s_Bank[n] &= ~(1u << unit);
    // Outside the bank nothing explains a stored value opposite to the live one, so the live state
    // is written to the scene.
    if (IsCurrent(n) && unit < kUnitCount && IsPlainUnit(unit))
        ParametrEdit_SetOnOff(unit, UnitPrm_GetLiveOnOff(unit));
}

void OnOffAssign_RemoveAll(uint32_t unit)
{
    if (unit >= 32)
        return;
    for (uint32_t n = 0; n < kBanks; ++n)
        s_Bank[n] &= ~(1u << unit);
}

void OnOffAssign_ClearBank(uint32_t n)
{
    if (n < kBanks)
        s_Bank[n] = 0;
}

void OnOffAssign_SetUnitOnOff(uint32_t unit, uint32_t on)
{
    on = on ? 1u : 0u;
    // No bank applies in stomp mode or for a scene beyond the banks; the test also keeps the index
    // into s_Bank in range.
    if (unit >= kUnitCount || StompMode_IsOn() || g_CurScene >= kBanks) {
        ParametrEdit_SetOnOff(unit, on);
        return;
    }
    const uint32_t n = g_CurScene;
    if ((s_Bank[n] & (1u << unit)) && IsPlainUnit(unit) && UnitPrm_GetLiveOnOff(unit) != BlockWord(n, unit)) {
        // The bank stays engaged: the scene keeps the opposite of the new live state.
        ParametrEdit_WritePatchValue(unit, 0, on ? 0u : 1u);
        UnitPrm_SetLive(unit, 0, on, 1);
        return;
    }
    ParametrEdit_SetOnOff(unit, on);
}

void OnOffAssign_MoveUnit(uint32_t from, uint32_t to)
{
    if (from >= kUnitCount || to >= kUnitCount || from == to)
        return;
    for (uint32_t n = 0; n < kBanks; ++n)
        s_Bank[n] = MoveBit(s_Bank[n], from, to);
}

void OnOffAssign_Press(uint32_t n)
{
    if (!IsCurrent(n))
        return;
    FxEditLock_Lock("OnOffAssign");
    bool special[kUnitCount] = {};
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        if (!(s_Bank[n] & (1u << u)))
            continue;
        // Empty, locked and special-kind units go to the on/off handler and are left out of the
        // toggle below.
        special[u] = PatchData_IsUnitEmpty(u) || TypeChange_IsLocked(u) ||
                     (FxPrm_HasSpecial(u) && FxPrm_SpecialKind(u) != 0);
        if (special[u])
            EffectOnfHandler_Assign(static_cast<int32_t>(u));
    }
    uint32_t targets[kUnitCount];
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        // Read after the handler calls, so a live state they changed is carried into the
        // transition. Units outside the bank keep their state as target.
        targets[u] = UnitPrm_GetLiveOnOff(u);
        if ((s_Bank[n] & (1u << u)) && !special[u])
            targets[u] = targets[u] ? 0u : 1u;
    }
    // All toggles go through one transition, not one write per unit.
    SceneTransition_Run(targets, nullptr, nullptr, "OnOffAssign");
    FxEditLock_Unlock();
}

void OnOffAssign_Release(uint32_t n)
{
    // The bank need not be the current one, so a release still reaches its units if the scene
    // changed while the switch was held.
    if (n >= kBanks)
        return;
    for (uint32_t u = 0; u < kUnitCount; ++u)
        if (s_Bank[n] & (1u << u))
            EffectOnfHandler_Release(static_cast<int32_t>(u));
}
