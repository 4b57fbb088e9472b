// Scene selection through the command API.
#include "fxcore/link/api_scene.h"

#include "fxcore/chain/fx_edit_lock.h"
#include "fxcore/chain/patch_data.h"
#include "fxcore/chain/scene_func.h"
#include "fxcore/core/engine_gains.h"
#include "fxcore/link/api_ipc.h"
#include "fxcore/link/ipc_cmd_table.h"

// Checks scene numbers and levels from the panel and other callers, then hands them to the scene
// functions and patch data. A number out of range changes nothing in the guarded setters. The
// scene level is the one value that also reaches the audio engine from here, under FxEditLock.
void API_SceneSelect(const IpcMessage* message)
{
    const uint32_t scene = IpcMessage_ReadU32(message->data);
    const uint32_t direct = IpcMessage_ReadU32(message->data + 4);
    if (direct)
        SetCurScene(scene);
    else if (scene <= 4)
        SceneFunc(scene);
    uint8_t buf[4];
    // The current scene is read back after the call. With direct 0 and scene 9 nothing runs, and
    // the reply carries the unchanged scene.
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
    // The bound is inclusive, unlike in the other functions, because number 4 is the stomp-mode
    // block.
    if (n <= kSceneCount)
        SceneFunc(n);
}

void API_ProgramCopy(uint32_t src, uint32_t dst)
{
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
    // Clamping comes before the comparison, so 200 counts as unchanged when 120 is already stored.
    if (level > 120)
        level = 120;
    if (level == PatchData_GetOutLevel(scene))
        return;
    FxEditLock_Lock("API_Function");
    PatchData_SetOutLevel(scene, level);
    // The engine gain belongs to the current scene, so a level set for another scene is only
    // stored.
    if (scene == GetCurSceneResolved())
        EngineGains_ApplySceneLevel();
    FxEditLock_Unlock();
}

uint32_t API_SceneVolumeGet(uint32_t scene)
{
    return scene < kSceneCount ? PatchData_GetOutLevel(scene) : 100;
}
