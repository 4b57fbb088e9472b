// The patch change and the load clean-up.
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/core/base/notify.h"
#include "fxcore/chain/builtin/fx_bypass.h"

#include "fxcore/chain/registry/check_effect_overload.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_name.h"
#include "fxcore/chain/patch/patch_part.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/scene/scene_state.h"
#include "fxcore/chain/module/type_change.h"
#include "fxcore/chain/module/type_memory.h"
#include "fxcore/chain/module/unit_standin.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/output2.h"
#include "fxcore/core/audio/dsp/qfunc.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/models/daz/daz_prm.h"

#include <cstring>

namespace {

// Turns a patch image into the running chain. PatchChange unpacks the image into g_CurPatch, fades
// the output out, replaces the modules of all units, runs the clean-up, restarts the engine on the
// current block and fades back in, holding the edit lock throughout. The clean-up corrects values
// in g_CurPatch and reports whether the units must be installed a second time. PatchChange_Load
// adds the reading of the stored patch before this and the refresh of g_StoredPatch and LastPatch
// after it.
constexpr uint32_t kAllUnits = 0x3FFF;
constexpr uint32_t kNoPatch = 0xFFFFFFFFu;

PatchImage s_Image;        // the stored patch being loaded
// Filled before g_CurPatch is overwritten and handed to the store at the end of the change.
PatchData s_SaveRecord;    // the patch being left, when it is to be saved

uint32_t Bit(uint32_t unit)
{
    return 1u << unit;
}

uint32_t Lowest(uint32_t mask)
{
    // ~mask + 1 is the two's complement negative, which shares only the lowest set bit with mask:
    // 0x14 gives 0x04, and 0 gives 0.
    return mask & (~mask + 1u);
}

uint32_t& Word(uint32_t block, uint32_t unit, uint32_t w)
{
    // No range check here: callers keep block, unit and w inside the record.
    return g_CurPatch.unit[block][unit].word[w];
}

// The units behind unit whose scene-A type is "held" become blank, up to the
// first that is not held.
void ReleaseHeld(uint32_t unit)
{
    // Scene A alone decides, but all five blocks are blanked. With unit 3 released and scene-A
    // types of held, held and another effect behind it, units 4 and 5 become blank and unit 6
    // stays.
    for (uint32_t u = unit + 1; u < kUnitCount && Word(0, u, 1) == kTypeHeld; ++u)
        for (uint32_t b = 0; b < kUnitBlockCount; ++b)
            Word(b, u, 1) = kTypeBlank;
}

uint32_t Block(void)
{
    return g_CurScene < kUnitBlockCount ? g_CurScene : 0;
}

// Park every unit, close every module, reset every unit's memory, then install
// each unit's type of the current block (a failed install marks it missing).
void Reinstall(void)
{
    for (uint32_t u = 0; u < kUnitCount; ++u)
        Engine_ParkUnit(FxUnitCtx_Get(u));
    // Must stand between parking and unloading, so that no module goes away while a unit may still
    // be running in it.
    Engine_WaitParked();
    DllSystem_UnloadAll();
    // Every unit gives back its model instance first, so that no unit of the
    // new patch finds the pool taken by a unit of the old one.
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        DazPool_Free(u);
        DllSystem_ClearUnitMemory(u);
    }
    // A unit held by the effect before it has no package of its own: it gets
    // the blank one (not a failed install that would mark it missing).
    const uint32_t block = Block();
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        const uint32_t type = Word(block, u, 1);
        DllSystem_InstallUnit(u, type == kTypeHeld ? kTypeBlank : type);
    }
}

// The unit's last parameter record: the first from 2 up with the last flag,
// else the package's last record.
uint32_t LastRecord(uint32_t unit)
{
    // With 8 records and the flag on record 5 the result is 5, without a flag 7. An empty package
    // gives 0, which makes the loops of InitFreshUnit, starting at 2, do nothing.
    const uint32_t n = DllSystem_GetPrmRecNum(unit);
    for (uint32_t idx = 2; idx < n; ++idx) {
        const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(unit, idx);
        if (d && (d->flags & kPrmFlagLast))
            return idx;
    }
    return n ? n - 1 : 0;
}

// A unit installed now that was missing after the first install: values that
// were never set (all 0) come up at the package's initial values.
void InitFreshUnit(uint32_t unit)
{
    // One nonzero parameter in scene A is enough to keep the stored values of all five blocks.
    const uint32_t last = LastRecord(unit);
    for (uint32_t idx = 2; idx <= last && idx < kUnitPrmWords; ++idx)
        if (Word(0, unit, idx) != 0)
            return;
    for (uint32_t b = 0; b < kUnitBlockCount; ++b)
        for (uint32_t idx = 2; idx <= last && idx < kUnitPrmWords; ++idx)
            Word(b, unit, idx) = DllSystem_GetPrmInit(unit, idx);
}

void CleanupOverload(uint32_t* changed)
{
    const uint32_t set = PatchData_GetOverloadUnit() & kAllUnits;
    PatchData_SetOverloadUnit(set);
    // Tests only the units not yet marked: with units 2 and 5 marked (0x24) the mask passed is
    // 0x3FDB. If those fit, the stored marks stand.
    if (!CheckEffectOverload_IsOver(~set & kAllUnits))
        return;
    uint32_t order[kUnitCount];
    for (uint32_t u = 0; u < kUnitCount; ++u)
        order[u] = u;
    const uint32_t fresh = CheckEffectOverload(order, set, 0);
    PatchData_SetOverloadUnit(fresh);
    // Units held by a newly marked unit lose the effect they belonged to, so they are blanked;
    // units marked before are not touched again.
    for (uint32_t u = 0; u < kUnitCount; ++u)
        if ((fresh & Bit(u)) && !(set & Bit(u)))
            ReleaseHeld(u);
    *changed = 1;
}

void CleanupRanges(void)
{
    TotalSetting& ts = g_CurPatch.totalSetting;
    FunctionSetting& fn = g_CurPatch.functionSetting;
    if (ts.word[kTsPatchLevel] > 120)
        ts.word[kTsPatchLevel] = 100;
    for (uint32_t s = 0; s < 4; ++s)
        if (fn.outLevel[s] > 120)
            fn.outLevel[s] = 100;
    // The fifth level belongs to the stomp block and, unlike the four scene levels, may not be 0.
    if (fn.outLevel[4] < 1 || fn.outLevel[4] > 120)
        fn.outLevel[4] = 100;
    // Goes through the setter so that the sequencer gets the corrected tempo too; PatchChange has
    // already published the unpacked one.
    if (ts.word[kTsTempo] < 40 || ts.word[kTsTempo] > 250)
        PatchData_SetTempo(120);
}

void CleanupMasks(void)
{
    for (uint32_t n = 0; n < kAssignMaskCount; ++n) {
        // Mask 4 is TotalSetting word 3, which may name several units. The other masks are cut to
        // their lowest unit, so 0x18 becomes 0x08.
        if (n == 4)
            continue;
        const uint32_t units = PatchData_GetAssignMask(n) & kAllUnits;
        if (units)
            PatchData_SetAssignMask(n, Lowest(units));
    }
}

// Bits 0..8 of the routing word from the scene-A types of units 0..6.
void CleanupRouting(void)
{
    // Positions are stored as unit + 1, so 0 means none, and the first match counts. A splitter in
    // unit 2 and a mixer in unit 5 give 3 + (6 << 4) = 0x63; a line selector in unit 2 instead
    // gives 0x163.
    int32_t splitter = -1;
    int32_t mixer = -1;
    uint32_t lineSelector = 0;
    for (uint32_t u = 0; u < 7; ++u) {
        const uint32_t type = Word(0, u, 1);
        if (splitter < 0 && (type == kTypeSplitter || type == kTypeLineSelector)) {
            splitter = static_cast<int32_t>(u);
            lineSelector = type == kTypeLineSelector ? 1u : 0u;
        }
        if (mixer < 0 && type == kTypeMixer)
            mixer = static_cast<int32_t>(u);
    }
    uint32_t& word = g_CurPatch.functionSetting.routing;
    word &= ~0x1FFu;
    word |= static_cast<uint32_t>(splitter + 1) & 15u;
    word |= (static_cast<uint32_t>(mixer + 1) & 15u) << 4;
    word |= lineSelector << 8;
}

void CleanupModes(void)
{
    FunctionSetting& fn = g_CurPatch.functionSetting;
    if (fn.pedalMode > 4)
        fn.pedalMode = 1;
    if (fn.mode2 > 4)
        fn.mode2 = 1;
    if (fn.stompMode > 1)
        fn.stompMode = 0;
    uint32_t held = 0;
    for (uint32_t n = 0; n < 4; ++n) {
        // Leaves each mask at most one unit and no unit in two masks. If masks 0 and 1 are both
        // 0x06, the first keeps 0x02 and the second 0x04.
        const uint32_t keep = Lowest(fn.stompMask[n] & kAllUnits & ~held);
        fn.stompMask[n] = keep;
        held |= keep;
    }
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        SceneUnitBlock& b = fn.sceneUnit[u];
        // A scene variant indexes variant[3], so anything above 2 falls back to 0.
        for (uint32_t& v : b.sceneVariant)
            if (v > 2)
                v = 0;
        b.stompVariant = 3;
    }
    for (PedalSetting& p : fn.pedal) {
        if (p.heel > 100)
            p.heel = 100;
        if (p.toe > 100)
            p.toe = 100;
    }
}

void CleanupMissing(uint32_t* changed)
{
    // The mask is rebuilt from the registry, so the old one is kept to find units that went
    // missing or came back.
    const uint32_t before = PatchData_GetMissingUnit();
    PatchData_SetMissingUnit(0);
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        const uint32_t type = Word(0, u, 1);
        if (type != kTypeHeld && !DllSystem_IsRegistered(type)) {
            PatchData_SetMissingUnitBit(u, 1);
            ReleaseHeld(u);
        }
    }
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        const bool missing = PatchData_IsMissingUnit(u) != 0;
        // A blank or missing unit runs no effect, so it may not stay marked as overloaded or
        // reset.
        if (Word(0, u, 1) == kTypeBlank || missing) {
            PatchData_SetOverloadUnitBit(u, 0);
            PatchData_SetResetUnitBit(u, 0);
        }
        if (Word(0, u, 1) == kTypeBlank)
            Word(0, u, 0) = 1;
        // A missing unit keeps its stored values, ready for when its package is present again.
        if (!missing)
            PatchChange_ClampUnit(u);
    }
    const uint32_t after = PatchData_GetMissingUnit();
    if (after == before)
        return;
    const uint32_t over = CheckEffectOverload_IsOver(kAllUnits);
    // Units that came back add load. With before 0x0C and after 0x04, unit 3 is back and is marked
    // overloaded if the whole chain is over the limit.
    for (uint32_t u = 0; u < kUnitCount; ++u)
        if ((before & Bit(u)) && !(after & Bit(u)) && over)
            PatchData_SetOverloadUnitBit(u, 1);
    *changed = 1;
}

}  // namespace

void PatchChange_ClampUnit(uint32_t unit)
{
    if (unit >= kUnitCount || TypeChange_IsLocked(unit))
        return;
    // Only against the unit's own package: limits of the blank package that a
    // failed install left there would wipe the effect's stored values.
    if (DllSystem_GetUnitType(unit) != Word(Block(), unit, 1))
        return;
    const uint32_t n = DllSystem_GetPrmRecNum(unit);
    for (uint32_t b = 0; b < kUnitBlockCount; ++b) {
        bool ended = false;
        for (uint32_t idx = 0; idx < kUnitPrmWords; ++idx) {
            // Words behind the record with the last flag are zeroed. Without such a flag, words
            // from n up keep what they hold.
            if (ended) {
                Word(b, unit, idx) = 0;
                continue;
            }
            if (idx >= n)
                continue;
            // A value over the maximum goes to the initial value, not to the maximum.
            if (Word(b, unit, idx) > DllSystem_GetPrmMax(unit, idx))
                Word(b, unit, idx) = DllSystem_GetPrmInit(unit, idx);
            const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(unit, idx);
            if (d && (d->flags & kPrmFlagLast))
                ended = true;
        }
    }
}

uint32_t PatchChange_Cleanup(void)
{
    uint32_t changed = 0;
    if (g_CurPatch.usedUnit == 0)
        g_CurPatch.usedUnit = 1;
    else if (g_CurPatch.usedUnit > kUnitCount)
        g_CurPatch.usedUnit = kUnitCount;
    CleanupOverload(&changed);
    CleanupRanges();
    CleanupMasks();
    CleanupRouting();
    CleanupModes();
    // Has to follow CleanupOverload, since it clears and adds bits in the overload mask that step
    // writes.
    CleanupMissing(&changed);
    PatchName_Sanitize(g_CurPatch.name);
    for (char* name : g_CurPatch.sceneName)
        PatchName_Sanitize(name);
    // The steps above may have changed the levels and mode words the engine was given earlier.
    PatchData_PushToEngine();
    return changed;
}

uint32_t PatchChange(const PatchImage* image, uint32_t n, uint32_t prevNo, uint32_t, uint32_t notify)
{
    FxEditLock_Lock("PatchChange");
    uint32_t saved = 0;
    // Both the edited test and the copy need the old patch, so they come before the unpacking.
    if (prevNo != kNoPatch && IsAutoSaveDue()) {
        std::memcpy(&s_SaveRecord, &g_CurPatch, sizeof s_SaveRecord);
        saved = 1;
    }
    // A null image or one that does not unpack is replaced by the empty patch.
    if (!image || Unpack(&g_CurPatch, image) != 0)
        Unpack(&g_CurPatch, EmptyPatch_GetTemplate());
    PatchData_PublishTempo();

    PatchPart_LoadAll();
    const uint32_t scene = PatchData_GetSceneWord();
    // Stomp mode selects block 4; otherwise the stored scene word counts, and a value such as 7
    // falls back to scene 0. This must precede PatchData_PushToEngine, which picks the output
    // level by g_CurScene.
    g_CurScene = g_CurPatch.functionSetting.stompMode == 1 ? kStompBlock : (scene < kSceneCount ? scene : 0);
    PatchData_PushToEngine();
    for (uint32_t u = 0; u < kUnitCount; ++u)
        SceneState_ApplyUnit(u);
    SceneState_StompToBlock();

    Engine_SetFlags(kEngineFlagReinitAll);
    // The fades come before Reinstall because audio keeps running while the modules are replaced.
    Output2_FadeOut();
    EngineGains_FadeOutGate();
    Smooth_Disable();
    Smooth_ClearFloat();
    RhyLp_NotifyMode(1);
    RhyLp_ReqRhythmStop();
    RhyLp_ReqClear();

    Reinstall();
    // Taken before the clean-up, which rewrites the missing mask.
    const uint32_t missingFirst = PatchData_GetMissingUnit();
    if (PatchChange_Cleanup()) {
        Reinstall();
        const uint32_t missingNow = PatchData_GetMissingUnit();
        for (uint32_t u = 0; u < kUnitCount; ++u) {
            // Picks units that were missing after the first install and are present after the
            // second.
            if (TypeChange_IsLocked(u) || !(missingFirst & Bit(u)) || (missingNow & Bit(u)))
                continue;
            InitFreshUnit(u);
            PatchChange_ClampUnit(u);
        }
    }

    const uint32_t block = Block();
    for (uint32_t u = 0; u < kUnitCount; ++u)
        TypeChange_ApplyCategoryMasks(u, Word(block, u, 1));
    Routing_LoadState(*PatchData_GetRoutingPtr());

    Engine_RestartWithUnits(g_CurPatch.unit[block]);
    for (uint32_t u = 0; u < kUnitCount; ++u)
        DazPrm_RefreshUnit(u);
    Smooth_Enable();
    AudioProcess_RequestResync();
    FxBypass_Apply();
    EngineGains_FadeInGate();
    Engine_ClearFlags(kEngineFlagReinitAll);
    TypeMemory_Clear();

    // g_CurPatch holds the new patch by now, so the old one is stored from its copy.
    if (saved)
        PatchStoreFrom(prevNo, &s_SaveRecord);
    if (notify) {
        Notify_PatchChanged(n);
    }
    FxEditLock_Unlock();
    return saved;
}

uint32_t PatchChange_Load(uint32_t n, uint32_t prevNo, uint32_t restart, uint32_t notify)
{
    // Also protects s_Image from loading to unpacking. PatchChange takes the same lock again, so
    // it must allow nesting on one thread.
    FxEditLock_Lock("PatchChange");
    PatchLoad(n, &s_Image);
    const uint32_t r = PatchChange(&s_Image, n, prevNo, restart, notify);
    // Copied after the clean-up, so that its corrections do not count as edits by the user.
    std::memcpy(&g_StoredPatch, &g_CurPatch, sizeof(PatchData));
    FxEditLock_Unlock();
    if (Global_GetLastPatch() != n)
        Global_SetLastPatch(n);
    return r;
}
