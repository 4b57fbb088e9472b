// The user-level type change.
#include "fxcore/chain/module/type_change.h"
#include "fxcore/chain/builtin/fx_bypass.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/builtin/routing_fx.h"
#include "fxcore/chain/module/type_memory.h"
#include "fxcore/chain/module/unit_standin.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/output2.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/chain/edit/fx_prm.h"

#include <cstdio>
#include <cstring>

namespace {

// Changes a unit's effect type while the engine is running. TypeChange checks the placement rules,
// silences and parks the unit, installs the type, then brings masks, routing, patch and live
// parameters into line before fading back in, all under the edit lock. The list here holds the
// units with the latest change first; it decides which waiting units get room and is handed to the
// overload check. Type memory saves the old type's parameters and supplies those of the new one.
uint32_t s_Priority[kUnitCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
uint32_t s_LastReleased = 0;

uint32_t Bit(uint32_t unit)
{
    return 1u << unit;
}

// Shifts the entries ahead of the unit back by one, so the list stays a permutation. From the
// default order, unit 3 gives 3, 0, 1, 2, 4 and so on.
void MoveToFront(uint32_t unit)
{
    uint32_t i = 0;
    while (i < kUnitCount && s_Priority[i] != unit)
        ++i;
    if (i == kUnitCount)
        return;
    for (; i > 0; --i)
        s_Priority[i] = s_Priority[i - 1];
    s_Priority[0] = unit;
}

// Word 0 of a unit record is its on/off state, written here for each scene block.
void SetOnOffAll(uint32_t unit, uint32_t on)
{
    for (uint32_t b = 0; b < kUnitBlockCount; ++b)
        g_CurPatch.unit[b][unit].word[0] = on;
}

}  // namespace

void TypeChange_ApplyCategoryMasks(uint32_t unit, uint32_t type)
{
    if (unit >= kUnitCount)
        return;
    // The installed category is used when it belongs to this type; otherwise it is looked up from
    // the type number, so the function also works before an install.
    const uint32_t cat = DllSystem_GetUnitType(unit) == type ? DllSystem_GetUnitCategory(unit)
                                                             : static_cast<uint32_t>(FxCategory_OfType(type));
    PatchData_SetWordMaskBit(3, unit, cat == 11);
    PatchData_SetWordMaskBit(4, unit, 0);
}

uint32_t TypeChange_IsLocked(uint32_t unit)
{
    if (unit >= kUnitCount)
        return 1;
    // Categories 11, 30 and 31 each need their unit's bit in a mask. TypeChange hands masks 5 and
    // 6 to the newest unit alone, so an earlier holder becomes locked.
    const int cat = FxCategory_OfType(PatchData_GetUnitType(unit));
    if (cat == 11 && !PatchData_IsInWordMask(3, unit))
        return 1;
    if (cat == 30 && !PatchData_IsInWordMask(6, unit))
        return 1;
    if (cat == 31 && !PatchData_IsInWordMask(5, unit))
        return 1;
    return PatchData_IsOverloadUnit(unit) || PatchData_IsMissingUnit(unit) || PatchData_IsResetUnit(unit);
}

uint32_t TypeChange(uint32_t unit, uint32_t type)
{
    // Refusals and success return the same number, so callers cannot tell them apart by the
    // result.
    if (unit >= kUnitCount)
        return unit;
    // The checks run under the lock, so no other edit can place a second
    // splitter, mixer, send or return between the check and the install.
    FxEditLock_Lock("TypeChange");
    // The unit's own bit is left out, so a send can be changed to a send again. An effects loop
    // counts as both send and return and needs both free.
    const uint32_t others = ~Bit(unit);
    const bool sendBusy = (PatchData_GetAssignMask(0) & others) != 0;
    const bool returnBusy = (PatchData_GetAssignMask(2) & others) != 0;
    if (!Routing_CanPlace(static_cast<int32_t>(unit), type) || (type == kTypeSend && sendBusy) ||
        (type == kTypeReturn && returnBusy) || (type == kTypeFxLoop && (sendBusy || returnBusy))) {
        FxEditLock_Unlock();
        return unit;
    }

    RhyLp_NotifyMode(0);
    RhyLp_ReqStopIfBusy();
    FxUnitCtx* ctx = FxUnitCtx_Get(unit);
    const uint32_t scene = g_CurScene < kUnitBlockCount ? g_CurScene : 0;
    // The old state is read now because the install and the parameter restore below replace it.
    const uint32_t oldOn = UnitPrm_GetLiveOnOff(unit);
    const uint32_t oldType = g_CurPatch.unit[scene][unit].word[1];
    const bool carry = !(FxPrm_IsKind1(unit) || FxPrm_IsSpecialToggle(unit)) && oldType != kTypeBlank;

    Engine_FadeOutUnitWord4(ctx);
    Output2_FadeOut();
    EngineGains_FadeOutGate();
    Engine_ParkUnit(ctx);
    // The install replaces what the unit runs, so it may start only after the engine has let go of
    // the unit.
    Engine_WaitParked();
    QFunc_ClearUnit(ctx, nullptr);

    // Done before the release loop and the overload check, so the unit just changed is considered
    // first in both.
    MoveToFront(unit);
    PatchData_SetMissingUnitBit(unit, 0);
    DllSystem_InstallUnit(unit, type);
    AudioProcess_RequestResync();

    TypeChange_ApplyCategoryMasks(unit, type);
    const uint32_t cat = DllSystem_GetUnitCategory(unit);
    // For categories 30, 31 and 4 the whole mask is set to this unit, which leaves a single
    // holder; other categories only clear the unit's own bit.
    if (cat == 30)
        PatchData_SetWordMask(6, Bit(unit));
    else
        PatchData_SetWordMaskBit(6, unit, 0);
    if (cat == 31)
        PatchData_SetWordMask(5, Bit(unit));
    else
        PatchData_SetWordMaskBit(5, unit, 0);
    if (cat == 4)
        PatchData_SetAssignMask(8, Bit(unit));
    else
        PatchData_SetAssignMaskBit(8, unit, 0);

    // Units waiting in the ResetUnit mask, in priority order.
    uint32_t order[kUnitCount];
    // A copy is walked because MoveToFront reorders the list inside the loop.
    std::memcpy(order, s_Priority, sizeof order);
    uint32_t released = 0, extra = 0;
    for (uint32_t u : order) {
        if (!PatchData_IsResetUnit(u))
            continue;
        const uint32_t span = DllSystem_GetUnitSpan(PatchData_GetUnitType(u));
        // With 13 units used, a waiting unit of span 2 sees room 2, more than 1, and is released,
        // adding 1 to extra. If the used count still reads 13, the next of span 2 sees room 1 and
        // keeps waiting.
        const uint32_t room = 15u - PatchData_GetUsedUnit() - extra;
        // The unit being changed leaves the mask regardless of room.
        if (u == unit || room > span - 1u) {
            PatchData_SetResetUnitBit(u, 0);
            MoveToFront(u);
            released |= Bit(u);
            extra += span - 1u;
        }
    }
    s_LastReleased = released;

    // Old send and return roles are dropped first; an effects loop then enters both mask 0 and
    // mask 2.
    for (uint32_t m = 0; m < 4; ++m)
        PatchData_SetAssignMaskBit(m, unit, 0);
    if (type == kTypeSend || type == kTypeFxLoop)
        PatchData_SetAssignMask(0, Bit(unit));
    if (type == kTypeReturn || type == kTypeFxLoop)
        PatchData_SetAssignMask(2, Bit(unit));
    Routing_OnUnitType(unit, type);
    Routing_BuildOrder();

    const bool routingUnit = Routing_IsSplitterAny(type) || Routing_IsMixer(type);
    // Splitters, mixers and newly blanked units are on in each scene. A unit leaving blank starts
    // off everywhere except in the current scene.
    if (routingUnit || (type == kTypeBlank && oldType != kTypeBlank)) {
        SetOnOffAll(unit, 1);
    } else if (oldType == kTypeBlank && type != kTypeBlank) {
        SetOnOffAll(unit, 0);
        g_CurPatch.unit[scene][unit].word[0] = 1;
    }

    // The snapshot has to be taken before the new type and its parameters are written over the
    // unit's records.
    TypeMemory_Store(oldType, unit);
    for (uint32_t b = 0; b < kUnitBlockCount; ++b)
        g_CurPatch.unit[b][unit].word[1] = type;

    const uint32_t oldMask = PatchData_GetOverloadUnit();
    // Runs after the type words are written, so the patch already describes the new chain.
    const uint32_t newMask = CheckEffectOverload(s_Priority, oldMask, 0);
    if (newMask != oldMask) {
        std::printf("[TypeChange] effectOverloadUnit changed: 0x%04X -> 0x%04X (unitNum=%d newVal=%u)\n", oldMask,
                    newMask, static_cast<int>(unit), type);
        PatchData_SetOverloadUnit(newMask);
    }

    // Needs the new type both installed and in the patch: without a stored record, defaults come
    // from the installed type and the type word from the patch.
    TypeMemory_Restore(type, unit);

    QFunc_ClearUnit(ctx, nullptr);
    Engine_SetFlags(kEngineFlagReinitUnit);
    // The live record must hold the restored parameters before the reinit.
    g_LiveUnitPrm[unit] = g_CurPatch.unit[scene][unit];
    Engine_ReinitUnit(ctx);
    Engine_ClearFlags(kEngineFlagReinitUnit);

    const bool special = FxPrm_IsKind1(unit) || FxPrm_IsSpecialToggle(unit);
    if (special)
        SetOnOffAll(unit, 0);
    // Keeps the unit's audible on/off state across the change. If it was on and the restored
    // record says off, the live word goes back to 1 and the patch keeps 0.
    if (carry && !routingUnit && !special && !TypeChange_IsLocked(unit) && type != kTypeBlank &&
        UnitPrm_GetLiveOnOff(unit) != oldOn) {
        // Smoothing is off around the handler, so the switch takes effect at once instead of as a
        // ramp.
        Smooth_Disable();
        g_LiveUnitPrm[unit].word[0] = oldOn;
        const FxPrmDesc* r0 = DllSystem_GetEffectPrmTbl(unit, 0);
        if (r0 && r0->onChange)
            r0->onChange(ctx, FxHostApi_Get());
        Smooth_Enable();
    }

    SceneState_RefreshUnit(unit);
    Engine_FadeInUnitWord4(ctx);
    FxBypass_Apply();
    EngineGains_FadeInGate();
    FxEditLock_Unlock();
    return unit;
}

const uint32_t* TypeChange_GetPriority(void)
{
    return s_Priority;
}

void TypeChange_ResetPriority(void)
{
    for (uint32_t u = 0; u < kUnitCount; ++u)
        s_Priority[u] = u;
    s_LastReleased = 0;
}

uint32_t TypeChange_GetLastReleased(void)
{
    return s_LastReleased;
}
