// Scene selection through the command API.
#include "fxcore/link/api/scene/api_scene.h"

#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/footswitch/on_off_assign.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/scene/scene_func.h"
#include "fxcore/chain/scene/scene_slot.h"
#include "fxcore/chain/scene/scene_state.h"
#include "fxcore/chain/footswitch/stomp_mode.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "common/formats/ipc_cmd.h"

// Turns command API calls for scenes, scene slots, on/off-assign banks and stomp mode into calls
// on the chain modules, and keeps no state of its own. Scene copies, moves, renames and level
// changes check their scene numbers here. Edits of unit modes, slots, banks and stomp assignments
// go through Locked, which holds the effect edit lock around one chain call, while reads and
// presses call straight through. API_SceneSelect decodes and answers its own message; the other
// functions take plain values from callers such as the IpcScene handlers.
void API_SceneSelect(const IpcMessage* message)
{
    const uint32_t scene = IpcMessage_ReadU32(message->data);
    const uint32_t direct = IpcMessage_ReadU32(message->data + 4);
    if (direct)
        SetCurScene(scene);
    else if (scene <= 4)
        SceneFunc(scene);
    uint8_t buf[4];
    // Read back after the change, so the answer gives the resolved current scene even when the
    // function number was ignored, as 5 is.
    IpcMessage_WriteU32(buf, GetCurSceneResolved());
    API_Ipc_SendRes(IPC_CMD_SceneSelect, 0, buf, sizeof buf);
}

uint32_t API_CurrentSceneGet(void)
{
    return GetCurSceneResolved();
}

void API_SceneSet(uint32_t scene)
{
    if (scene < kSceneCount)
        SetCurScene(scene);
}

void API_SceneFunc(uint32_t n)
{
    // Accepts one value more than API_SceneSet, because n counts functions, not scenes: 4 still
    // passes and 5 is dropped.
    if (n <= kSceneCount)
        SceneFunc(n);
}

void API_ProgramCopy(uint32_t src, uint32_t dst)
{
    // One bad index drops the whole edit: src 1 with dst 4 changes nothing.
    if (src < kSceneCount && dst < kSceneCount)
        SceneCopy(src, dst);
}

void API_ProgramMove(uint32_t src, uint32_t dst)
{
    if (src < kSceneCount && dst < kSceneCount)
        SceneMove(src, dst);
}

void API_ProgramNameSet(uint32_t scene, const char* name)
{
    if (scene < kSceneCount && name)
        SceneRename(scene, name);
}

void API_SceneVolumeSet(uint32_t scene, uint32_t level)
{
    if (scene >= kSceneCount)
        return;
    // Clamped before the comparison, so a request of 150 on a scene stored at 120 counts as
    // unchanged and returns without taking the lock.
    if (level > 120)
        level = 120;
    if (level == PatchData_GetOutLevel(scene))
        return;
    FxEditLock_Lock("API_Function");
    PatchData_SetOutLevel(scene, level);
    // A level for another scene is only stored. The lock is still held here, so storing and
    // ramping are one step for other holders of the lock.
    if (scene == GetCurSceneResolved())
        EngineGains_ApplySceneLevel();
    FxEditLock_Unlock();
}

uint32_t API_SceneVolumeGet(uint32_t scene)
{
    return scene < kSceneCount ? PatchData_GetOutLevel(scene) : 100;
}

namespace {

// One chain operation under the lock's holder name.
template <typename... A>
void Locked(const char* holder, void (*op)(A...), A... a)
{
    // A is deduced from op and from the arguments alike, so the argument types must match op's
    // parameters exactly; a plain int for a uint32_t does not compile.
    FxEditLock_Lock(holder);
    op(a...);
    FxEditLock_Unlock();
}

}  // namespace

void API_SceneStateIndexSet(uint32_t index)
{
    // The range is checked by IpcScene_SceneStateIndexSet, which passes only 0 to 2.
    SceneState_SetIndex(index);
}

void API_SceneUnitModeSet(uint32_t unit, uint32_t scene, uint32_t mode)
{
    Locked("API_Function", SceneState_SetMode, unit, scene, mode);
}

uint32_t API_SceneUnitModeGet(uint32_t unit, uint32_t scene)
{
    return SceneState_GetMode(unit, scene);
}

void API_SceneSlotPress(uint32_t slot)
{
    SceneSlot_Press(slot);
}

void API_SceneSlotRelease(uint32_t slot)
{
    SceneSlot_Release(slot);
}

void API_SceneSlotModeSet(uint32_t slot, uint32_t mode)
{
    Locked("API_Function", SceneSlot_SetMode, slot, mode);
}

uint32_t API_SceneSlotModeGet(uint32_t slot)
{
    return SceneSlot_GetMode(slot);
}

void API_SceneSlotClear(uint32_t slot)
{
    Locked("API_Function", SceneSlot_Clear, slot);
}

void API_OnOffAssignSet(uint32_t bank, uint32_t unit)
{
    Locked("API_Function", OnOffAssign_AddUnit, bank, unit);
}

void API_OnOffAssignRemove(uint32_t bank, uint32_t unit)
{
    Locked("API_Function", OnOffAssign_RemoveUnit, bank, unit);
}

void API_OnOffAssignClear(uint32_t bank)
{
    Locked("API_Function", OnOffAssign_ClearBank, bank);
}

uint32_t API_OnOffAssignGet(uint32_t bank)
{
    return OnOffAssign_GetBank(bank);
}

void API_OnOffAssignPress(uint32_t bank)
{
    OnOffAssign_Press(bank);
}

void API_OnOffAssignRelease(uint32_t bank)
{
    OnOffAssign_Release(bank);
}

uint32_t API_OnOffAssignBankDiffers(uint32_t bank, uint32_t flag)
{
    return OnOffAssign_IsEngaged(bank, flag);
}

uint32_t API_StompModeGet(void)
{
    return StompMode_Get();
}

uint32_t API_StompMaskGet(uint32_t footswitch)
{
    return StompMode_GetMask(footswitch);
}

void API_StompModeSet(uint32_t mode)
{
    // The stomp edits take the same lock as the others; only the holder name differs.
    Locked("API_StompMode", StompMode_Set, mode);
}

void API_StompAssignSet(uint32_t footswitch, uint32_t unit)
{
    Locked("API_StompMode", StompMode_AssignUnit, footswitch, unit);
}

void API_StompAssignClear(uint32_t footswitch, uint32_t unit)
{
    Locked("API_StompMode", StompMode_RemoveUnit, footswitch, unit);
}
