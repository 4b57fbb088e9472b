// Scene switching and the scene edits of the current patch.
#include "fxcore/chain/scene/scene_func.h"
#include "fxcore/core/base/notify.h"

#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/edit/unit_prm.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_name.h"
#include "fxcore/chain/patch/patch_part.h"
#include "fxcore/chain/patch/auto_save.h"
#include "fxcore/chain/scene/scene_state.h"
#include "fxcore/chain/scene/scene_transition.h"
#include "fxcore/chain/footswitch/special_fsw.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/mute.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/models/daz/daz_prm.h"
#include "fxcore/chain/edit/fx_prm.h"

#include <cstring>
#include <utility>

namespace {

// Everything that belongs to one scene of the patch.
struct SceneData {
    UnitPrm block[kUnitCount];
    char name[33];
    uint32_t variant[kUnitCount];
    uint32_t level;
    uint32_t assign;
};

// Returns a full copy, so the scene survives while its place in the patch is overwritten.
// SceneMove depends on this.
SceneData Take(uint32_t s)
{
    SceneData d;
    std::memcpy(d.block, g_CurPatch.unit[s], sizeof d.block);
    std::memcpy(d.name, g_CurPatch.sceneName[s], sizeof d.name);
    // Variants are stored per unit and then per scene, so one scene's values are not contiguous
    // and cannot be block copied.
    for (uint32_t u = 0; u < kUnitCount; ++u)
        d.variant[u] = g_CurPatch.functionSetting.sceneUnit[u].sceneVariant[s];
    d.level = g_CurPatch.functionSetting.outLevel[s];
    d.assign = g_CurPatch.functionSetting.onOffAssign[s];
    return d;
}

// The counterpart of Take. A field added to SceneData has to be handled in both, or copies and
// moves will lose it.
void Put(uint32_t s, const SceneData& d)
{
    std::memcpy(g_CurPatch.unit[s], d.block, sizeof d.block);
    std::memcpy(g_CurPatch.sceneName[s], d.name, sizeof d.name);
    for (uint32_t u = 0; u < kUnitCount; ++u)
        g_CurPatch.functionSetting.sceneUnit[u].sceneVariant[s] = d.variant[u];
    g_CurPatch.functionSetting.outLevel[s] = d.level;
    g_CurPatch.functionSetting.onOffAssign[s] = d.assign;
}

void StoreIfDue(void)
{
    if (IsAutoSaveDue())
        AutoSave();
}

// After a copy or move: records back from the patch, saved when due and,
// outside stomp mode, scene dst applied anew.
void Finish(uint32_t dst)
{
    SceneState_Load();
    PatchPart_Load(kPatchPartOnOffAssign);
    StoreIfDue();
    if (!PatchData_GetStompMode()) {
        Output_FadeOut();
        // Only words that differ from the live ones are sent. Words 0 and 1 are left out; word 0
        // reaches the units through SceneFunc, which passes it on as the transition target.
        for (uint32_t u = 0; u < kUnitCount; ++u)
            for (uint32_t idx = 2; idx < kUnitPrmWords; ++idx)
                if (g_LiveUnitPrm[u].word[idx] != g_CurPatch.unit[dst][u].word[idx])
                    UnitPrm_SetLive(u, idx, g_CurPatch.unit[dst][u].word[idx], 1);
        // SceneFunc takes FxEditLock again while EditScenes still holds it, so the lock has to
        // allow nesting on one thread.
        SceneFunc(dst);
        for (uint32_t u = 0; u < kUnitCount; ++u)
            DazPrm_RefreshUnit(u);
        // The output stays faded out until the parameters, the scene and the DAZ units have all
        // been brought up to date.
        Output_FadeIn();
    }
    Notify_PatchDump(g_CurPatchNo);
}

// A copy or move of scene src to dst: edit runs under the edit lock, between
// the records' snapshot and Finish.
template <typename Edit>
void EditScenes(uint32_t src, uint32_t dst, Edit edit)
{
    if (src >= kSceneCount || dst >= kSceneCount || src == dst)
        return;
    FxEditLock_Lock("SceneFunc");
    // Has to be read before the patch changes, since PatchData_NoteEdited needs the earlier state.
    const uint32_t wasEdited = IsPatchEdited();
    // Brings the patch up to date with the separately kept records before scenes are read from it.
    // Finish loads them back after the edit.
    SceneState_Snapshot();
    PatchPart_Store(kPatchPartOnOffAssign);
    edit();
    PatchData_PushToEngine();  // the current scene's level may have moved
    PatchData_NoteEdited(wasEdited);
    Finish(dst);
    FxEditLock_Unlock();
}

}  // namespace

void SceneFunc(uint32_t n)
{
    // The stomp block is accepted only in stomp mode and the scenes only outside it. Scene 0 in
    // stomp mode gives false != true and returns.
    if (n > kStompBlock || (n == kStompBlock) != (PatchData_GetStompMode() != 0))
        return;
    FxEditLock_Lock("SceneFunc");
    // Used as an index into the unit blocks for the transition, so a number out of range falls
    // back to block 0.
    const uint32_t prev = g_CurScene < kUnitBlockCount ? g_CurScene : 0;
    const uint32_t wasEdited = IsPatchEdited();
    g_CurScene = n;
    PatchData_PushToEngine();
    // The stomp block is not stored as the scene, so GetCurSceneResolved can still find the last
    // real scene.
    if (n < kSceneCount)
        PatchData_SetSceneWord(n);
    PatchData_NoteEdited(wasEdited);
    EngineGains_ApplySceneLevel();
    uint32_t targets[kUnitCount];
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        targets[u] = g_CurPatch.unit[n][u].word[0];
        // Special toggles are cancelled and start the new scene at 0, whatever the patch holds in
        // word 0. Kind 1 units also get 0, but without the cancel.
        if (FxPrm_IsSpecialToggle(u)) {
            SpecialFsw_Cancel(u);
            targets[u] = 0;
        } else if (FxPrm_IsKind1(u)) {
            targets[u] = 0;
        }
    }
    SceneTransition_Run(targets, g_CurPatch.unit[n], g_CurPatch.unit[prev], "SceneFunc");
    FxEditLock_Unlock();
    // A mute that is still on ends with the scene change, after the edit lock has been released.
    if (Mute_IsOn())
        Mute_Clear();
}

void SceneCopy(uint32_t src, uint32_t dst)
{
    EditScenes(src, dst, [src, dst] { Put(dst, Take(src)); });
}

void SceneMove(uint32_t src, uint32_t dst)
{
    EditScenes(src, dst, [src, dst] {
        const SceneData moving = Take(src);
        // Scenes between the two places shift by one to close the gap. Moving 0 to 2 turns X Y Z
        // into Y Z X: place 0 takes 1, place 1 takes 2, and the saved scene goes into 2. Moving 2
        // to 0 runs the other way and gives Z X Y.
        if (src < dst)
            for (uint32_t s = src; s < dst; ++s)
                Put(s, Take(s + 1));
        else
            for (uint32_t s = src; s > dst; --s)
                Put(s, Take(s - 1));
        Put(dst, moving);
    });
}

void SceneRename(uint32_t n, const char* name)
{
    if (n >= kSceneCount || !name || !name[0])
        return;
    char buf[33] = {};
    // Copies at most 32 bytes into a zeroed buffer of 33, so the text is always terminated; a name
    // of 40 bytes keeps its first 32.
    std::strncpy(buf, name, 32);
    PatchName_Sanitize(buf);
    FxEditLock_Lock("SceneFunc");
    const uint32_t wasEdited = IsPatchEdited();
    // Copies all 33 bytes, so nothing of a longer old name remains behind the new one.
    std::memcpy(g_CurPatch.sceneName[n], buf, sizeof buf);
    PatchData_NoteEdited(wasEdited);
    StoreIfDue();
    FxEditLock_Unlock();
    Notify_PatchDump(g_CurPatchNo);
}

uint32_t GetCurScene(void)
{
    return g_CurScene;
}

// In stomp mode the current number is not a scene, so the scene stored in the patch is returned,
// or 0 if that is out of range.
uint32_t GetCurSceneResolved(void)
{
    if (!PatchData_GetStompMode())
        return g_CurScene;
    const uint32_t stored = PatchData_GetSceneWord();
    return stored < kSceneCount ? stored : 0;
}

// Changes only the number and what depends on it. Unlike SceneFunc it runs no transition, takes no
// lock and does not touch the edited mark itself.
void SetCurScene(uint32_t n)
{
    if (n >= kSceneCount)
        return;
    g_CurScene = n;
    PatchData_PushToEngine();
    PatchData_SetSceneWord(n);
}
