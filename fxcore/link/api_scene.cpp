// Scene selection through the command API.
#include "fxcore/link/api_scene.h"

#include "fxcore/chain/scene_func.h"
#include "fxcore/link/api_ipc.h"
#include "fxcore/link/ipc_cmd_table.h"

void API_SceneSelect(const IpcMessage* message)
{
    const uint32_t scene = IpcMessage_ReadU32(message->data);
    const uint32_t direct = IpcMessage_ReadU32(message->data + 4);
    if (direct)
        SetCurScene(scene);
    else if (scene <= 4)
        SceneFunc(scene);
    uint8_t buf[4];
    IpcMessage_WriteU32(buf, GetCurSceneResolved());
    API_Ipc_SendRes(IPC_CMD_SceneSelect, 0, buf, sizeof buf);
}
