// Per-unit scene records and the scene blocks rebuilt from them.
#include "fxcore/chain/scene/scene_state.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/edit/unit_prm.h"
#include "fxcore/chain/patch/patch_part.h"
#include "fxcore/chain/footswitch/special_fsw.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace {

// Keeps four sets of parameter words for each unit, together with the set number each scene and
// the stomp-mode block uses, and rebuilds the patch blocks from them. Loading fills the records
// from the patch and a snapshot writes them back. Edits change a record first and then apply the
// unit, which copies words 2 and up into its blocks. Words 0 and 1, on/off and type, are left out
// of that copy and are exchanged separately between block 4 and variant 3.
struct SceneUnitRec {
    UnitPrm variant[kSceneVariants];
    uint32_t mode[kSceneCount];
    uint32_t state;
};

SceneUnitRec s_Rec[kUnitCount];
std::atomic<uint32_t> s_Enabled{0};
uint32_t s_Index = 0;

// The variant number of the stomp-mode block, and also the mode reported for a unit while stomp
// mode is on.
constexpr uint32_t kStompState = 3;

void ClearModesOf(SceneUnitRec& r)
{
    for (uint32_t& m : r.mode)
        m = 0;
    r.state = kStompState;
}

uint32_t CurBlock(void)
{
    return g_CurScene < kUnitBlockCount ? g_CurScene : 0;
}

}  // namespace

void SceneState_Enable(void)
{
    s_Enabled.store(1);
    static const PatchPart kPart = {SceneState_Load, SceneState_Snapshot};
    PatchPart_Register(kPatchPartSceneState, &kPart);
}

uint32_t SceneState_IsEnabled(void)
{
    return s_Enabled.load();
}

void SceneState_Load(void)
{
    if (!s_Enabled.load())
        return;
    const SceneUnitBlock* blocks = PatchData_GetSceneUnitBlocks();
    const UnitPrm* stomp = PatchData_GetStompVariants();
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        SceneUnitRec& r = s_Rec[u];
        for (uint32_t v = 0; v < 3; ++v)
            r.variant[v] = blocks[u].variant[v];
        r.variant[3] = stomp[u];
        for (uint32_t s = 0; s < kSceneCount; ++s)
            r.mode[s] = blocks[u].sceneVariant[s] <= 2 ? blocks[u].sceneVariant[s] : 0;
        r.state = kStompState;
    }
}

void SceneState_Snapshot(void)
{
    if (!s_Enabled.load())
        return;
    // Has to come before the loop: block 4 holds the current on/off and type words, and without
    // this step the older ones in variant 3 would be stored.
    SceneState_BlockToStomp();
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        const SceneUnitRec& r = s_Rec[u];
        SceneUnitBlock b;
        for (uint32_t v = 0; v < 3; ++v)
            b.variant[v] = r.variant[v];
        for (uint32_t s = 0; s < kSceneCount; ++s)
            b.sceneVariant[s] = r.mode[s];
        b.stompVariant = r.state;
        PatchData_StoreSceneUnitBlock(u, &b);
        PatchData_StoreStompVariant(u, &r.variant[3]);
    }
}

void SceneState_StompToBlock(void)
{
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        g_CurPatch.unit[kStompBlock][u].word[0] = s_Rec[u].variant[3].word[0];
        g_CurPatch.unit[kStompBlock][u].word[1] = s_Rec[u].variant[3].word[1];
    }
}

void SceneState_BlockToStomp(void)
{
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        s_Rec[u].variant[3].word[0] = g_CurPatch.unit[kStompBlock][u].word[0];
        s_Rec[u].variant[3].word[1] = g_CurPatch.unit[kStompBlock][u].word[1];
    }
}

void SceneState_ApplyUnit(uint32_t unit)
{
    if (unit >= kUnitCount)
        return;
    const SceneUnitRec& r = s_Rec[unit];
    for (uint32_t b = 0; b < kUnitBlockCount; ++b) {
        // Scene blocks follow their own mode, the block after them follows the state. With modes
        // 0, 2, 0, 1 and state 3, block 1 gets variant 2, block 3 gets variant 1 and block 4 gets
        // variant 3.
        const uint32_t v = b < kSceneCount ? r.mode[b] : r.state;
        if (v >= kSceneVariants)
            continue;
        // Starting at word 2 keeps each block's own on/off and type, so two scenes can share a
        // variant and still differ in whether the unit is on.
        std::memcpy(&g_CurPatch.unit[b][unit].word[2], &r.variant[v].word[2], sizeof(uint32_t) * (kUnitPrmWords - 2));
    }
}

void SceneState_SetMode(uint32_t unit, uint32_t scene, uint32_t mode)
{
    if (unit >= kUnitCount || scene >= kSceneCount || mode > 2)
        return;
    // Read before the apply below changes the patch, because PatchData_NoteEdited is given the
    // state from before the edit.
    const uint32_t wasEdited = IsPatchEdited();
    s_Rec[unit].mode[scene] = mode;
    SceneState_ApplyUnit(unit);
    PatchData_NoteEdited(wasEdited);
    if (scene != g_CurScene)
        return;
    // Parameters begin at word 2, so a unit with 3 parameters gives last = 4 and sends words 2 to
    // 4. The second loop bound keeps a large count inside the word array.
    const uint32_t last = 1 + DllSystem_GetPrmNum(unit);
    for (uint32_t idx = 2; idx <= last && idx < kUnitPrmWords; ++idx)
        UnitPrm_SetLive(unit, idx, g_CurPatch.unit[scene][unit].word[idx], 1);
    SpecialFsw_Check(unit);
}

void SceneState_SetValue(uint32_t unit, uint32_t variant, uint32_t idx, uint32_t value)
{
    if (unit >= kUnitCount || variant >= kSceneVariants || idx >= kUnitPrmWords)
        return;
    // Words 0 and 1 are accepted too, but the apply that follows does not carry them into the
    // blocks.
    s_Rec[unit].variant[variant].word[idx] = value;
    SceneState_ApplyUnit(unit);
}

uint32_t SceneState_GetMode(uint32_t unit, uint32_t scene)
{
    if (unit >= kUnitCount || scene > kSceneCount)
        return 0xFFFFFFFFu;
    return scene < kSceneCount ? s_Rec[unit].mode[scene] : s_Rec[unit].state;
}

uint32_t SceneState_GetModeNow(uint32_t unit)
{
    if (unit >= kUnitCount)
        return 0xFFFFFFFFu;
    if (PatchData_GetStompMode() == 1)
        return kStompState;
    // A current scene outside 0..3 is read as scene 0, which keeps the index inside the mode
    // array.
    return s_Rec[unit].mode[g_CurScene < kSceneCount ? g_CurScene : 0];
}

uint32_t SceneState_GetIndex(void)
{
    return s_Index;
}

void SceneState_SetIndex(uint32_t n)
{
    if (n <= 2)
        s_Index = n;
}

void SceneState_ResetUnit(uint32_t unit)
{
    if (unit >= kUnitCount)
        return;
    // Clears the record alone. Unlike SceneState_ClearModes, nothing is applied here, so the patch
    // blocks keep their words until the unit is next applied.
    std::memset(s_Rec[unit].variant, 0, sizeof s_Rec[unit].variant);
    ClearModesOf(s_Rec[unit]);
    s_Index = 0;
}

void SceneState_ClearModes(uint32_t unit)
{
    if (unit >= kUnitCount)
        return;
    ClearModesOf(s_Rec[unit]);
    s_Index = 0;
    SceneState_ApplyUnit(unit);
}

void SceneState_SwapUnits(uint32_t a, uint32_t b)
{
    if (a >= kUnitCount || b >= kUnitCount || a == b)
        return;
    // Exchanges whole records, modes and state included, without rebuilding the blocks of either
    // unit.
    std::swap(s_Rec[a], s_Rec[b]);
}

void SceneState_GetVariants(uint32_t unit, UnitPrm out[kSceneVariants])
{
    if (unit >= kUnitCount || !out)
        return;
    for (uint32_t v = 0; v < kSceneVariants; ++v)
        out[v] = s_Rec[unit].variant[v];
}

void SceneState_SetVariants(uint32_t unit, const UnitPrm in[kSceneVariants])
{
    if (unit >= kUnitCount || !in)
        return;
    for (uint32_t v = 0; v < kSceneVariants; ++v)
        s_Rec[unit].variant[v] = in[v];
}

void SceneState_SnapshotUnit(uint32_t unit, UnitPrm out[4])
{
    SceneState_GetVariants(unit, out);
}

void SceneState_RestoreUnit(uint32_t unit, const UnitPrm in[4])
{
    // A null array leaves the variants as they were, and the unit is still applied from them.
    SceneState_SetVariants(unit, in);
    SceneState_ApplyUnit(unit);
}

void SceneState_RefreshUnit(uint32_t unit)
{
    SceneState_ApplyUnit(unit);
}

void SceneState_StoreValue(uint32_t unit, uint32_t record, uint32_t value)
{
    // Words 0 and 1 are refused since they are on/off and type, not parameters. Outside stomp
    // mode, with the current scene on mode 1, an edit of word 5 lands in variant 1 and so changes
    // every scene of the unit that uses mode 1.
    if (unit >= kUnitCount || record < 2 || record >= kUnitPrmWords)
        return;
    SceneState_SetValue(unit, SceneState_GetModeNow(unit), record, value);
}
