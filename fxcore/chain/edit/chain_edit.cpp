// Chain editing.
#include "fxcore/chain/edit/chain_edit.h"
#include "fxcore/chain/builtin/fx_bypass.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/footswitch/exp_pedal.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/module/type_memory.h"
#include "fxcore/chain/module/unit_standin.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/output2.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/daz/daz_pool.h"

#include <utility>

namespace {

// Moves a unit to another chain position while the engine runs. ChainEdit asks the routing whether
// the move is allowed, silences the output, parks the units, shifts them by pairwise swaps, then
// reloads modules and restarts the engine. ChainEdit_SwapUnits is the one step that exchanges what
// belongs to two slots, and both shift walks are built from it. The edit lock is held from the
// routing check until the restart is complete.
uint32_t Scene(void)
{
    return g_CurScene < kUnitBlockCount ? g_CurScene : 0;
}

// Reads both bits before clearing them, so neither is lost. Swapping bits 1 and 3 of 0b0010 gives
// 0b1000. Both positions must be below 32.
void SwapBit(uint32_t& mask, uint32_t a, uint32_t b)
{
    const uint32_t ba = (mask >> a) & 1u, bb = (mask >> b) & 1u;
    mask &= ~((1u << a) | (1u << b));
    mask |= (ba << b) | (bb << a);
}

// Neighbour swaps carry the unit along and close the gap behind it, keeping the others in order:
// moving 1 to 3 turns A B C D into A C D B.
void ShiftPlain(uint32_t from, uint32_t to)
{
    if (from < to)
        for (uint32_t u = from; u < to; ++u)
            ChainEdit_SwapUnits(u, u + 1);
    else
        for (uint32_t u = from; u > to; --u)
            ChainEdit_SwapUnits(u - 1, u);
}

// The same walk over the units that are neither the splitter nor the mixer.
void ShiftAround(uint32_t from, uint32_t to)
{
    const int32_t S = Routing_GetSplitterPos(), M = Routing_GetMixerPos();
    uint32_t list[kUnitCount];
    uint32_t n = 0;
    for (uint32_t u = 0; u < kUnitCount; ++u)
        if (static_cast<int32_t>(u) != S && static_cast<int32_t>(u) != M)
            list[n++] = u;
    // i and j index the list, not the chain. With the splitter at 2 and the mixer at 5, moving 1
    // to 4 swaps 1 with 3, then 3 with 4, leaving both fixed slots alone. Moving 1 to 2 finds j
    // equal to i and swaps nothing.
    int32_t i = -1, j = -1;
    for (uint32_t k = 0; k < n; ++k) {
        if (list[k] == from)
            i = static_cast<int32_t>(k);
        if (from < to && list[k] <= to)
            j = static_cast<int32_t>(k);  // nearest listed unit at or before to
        if (from > to && list[k] >= to && j < 0)
            j = static_cast<int32_t>(k);  // nearest listed unit at or after to
    }
    // i stays -1 when from is itself the splitter or mixer, which this walk does not move.
    if (i < 0 || j < 0)
        return;
    if (i < j)
        for (int32_t k = i; k < j; ++k)
            ChainEdit_SwapUnits(list[k], list[k + 1]);
    else
        for (int32_t k = i; k > j; --k)
            ChainEdit_SwapUnits(list[k - 1], list[k]);
}

}  // namespace

// Takes no lock and parks nothing; ChainEdit does both first. Any new data kept per unit must be
// swapped here too, or it stays behind at the old slot.
void ChainEdit_SwapUnits(uint32_t a, uint32_t b)
{
    if (a >= kUnitCount || b >= kUnitCount || a == b)
        return;
    for (uint32_t blk = 0; blk < kUnitBlockCount; ++blk)
        std::swap(g_CurPatch.unit[blk][a], g_CurPatch.unit[blk][b]);
    std::swap(g_LiveUnitPrm[a], g_LiveUnitPrm[b]);
    uint32_t missing = PatchData_GetMissingUnit();
    SwapBit(missing, a, b);
    PatchData_SetMissingUnit(missing);
    for (uint32_t m = 0; m < kAssignMaskCount; ++m) {
        uint32_t mask = PatchData_GetAssignMask(m);
        SwapBit(mask, a, b);
        PatchData_SetAssignMask(m, mask);
    }
    TypeMemory_Swap(a, b);
    SceneState_SwapUnits(a, b);
    OnOffAssign_MoveUnit(a, b);
    StompMode_SwapUnits(a, b);
    Routing_OnUnitMove(a, b);
}

uint32_t ChainEdit(uint32_t from, uint32_t to)
{
    if (from >= kUnitCount || to >= kUnitCount || from == to)
        return 0;
    // Checked under the lock, so no type change can alter the routing in between.
    FxEditLock_Lock("ChainEdit");
    const uint32_t scene = Scene();
    uint32_t freeCount = 0;
    for (uint32_t u = 0; u < 7; ++u)
        if (g_CurPatch.unit[scene][u].word[1] == kTypeBlank)
            ++freeCount;
    const uint32_t kind = Routing_MoveCheck(from, to, freeCount);
    // A refusal leaves before anything is disabled or faded, so only the lock has to be released.
    if (kind >= 2) {
        FxEditLock_Unlock();
        return kind;
    }

    ExpPedal_Disable();
    Engine_SetFlags(kEngineFlagReinitAll);
    Output2_FadeOut();
    EngineGains_FadeOutGate();
    Smooth_Disable();
    Smooth_ClearFloat();
    for (uint32_t u = 0; u < kUnitCount; ++u)
        QFunc_ClearUnit(FxUnitCtx_Get(u), nullptr);
    // Asks for parking of the whole chain and then waits once. The swaps and unloads below must
    // not start before that wait ends.
    for (uint32_t u = 0; u < kUnitCount; ++u)
        Engine_ParkUnit(FxUnitCtx_Get(u));
    Engine_WaitParked();

    if (kind == 0)
        ShiftPlain(from, to);
    else
        ShiftAround(from, to);

    // Every unit gives back its module and its model instance before any is
    // installed again, so a model moving past the others always finds one.
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        DllSystem_UnloadUnit(u);
        DazPool_Free(u);
    }
    // Types are read after the swaps, so each slot loads the module of the unit now in it.
    for (uint32_t u = 0; u < kUnitCount; ++u)
        DllSystem_InstallUnit(u, g_CurPatch.unit[scene][u].word[1]);

    Routing_BuildOrder();
    // The live values were swapped along with the units, so the restart receives them in the new
    // order.
    Engine_RestartWithUnits(g_LiveUnitPrm);
    Smooth_Enable();
    AudioProcess_RequestResync();
    FxBypass_Apply();
    EngineGains_FadeInGate();
    Engine_ClearFlags(kEngineFlagReinitAll);
    FxEditLock_Unlock();
    ExpPedal_Enable();
    return kind;
}
