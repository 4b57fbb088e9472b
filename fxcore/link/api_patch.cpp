// Patch selection through the command API.
#include "fxcore/link/api_patch.h"

#include "fxcore/chain/fx_edit_lock.h"
#include "fxcore/chain/on_off_assign.h"
#include "fxcore/chain/patch_change.h"
#include "fxcore/chain/patch_data.h"
#include "fxcore/chain/scene_func.h"
#include "fxcore/chain/scene_slot.h"
#include "fxcore/chain/scene_state.h"
#include "fxcore/chain/stomp_mode.h"
#include "fxcore/core/routing.h"
#include "fxcore/link/api_ipc.h"
#include "fxcore/link/ipc_cmd_table.h"

namespace {

constexpr uint32_t kNoPatch = 0xFFFFFFFFu;

}  // namespace

void API_PatchChange(uint32_t n)
{
    PatchChange_Load(n, kNoPatch, 1, 0);
}

void API_PatchChangeLocked(uint32_t n)
{
    if (n >= kPatchCount)
        return;
    FxEditLock_Lock("PatchChange");
    const uint32_t old = g_CurPatchNo;
    g_CurPatchNo = n;
    SceneState_Snapshot();
    SceneSlot_Store();
    OnOffAssign_Store();
    Routing_StoreState();
    PatchChange_Load(n, old == n ? kNoPatch : old, 1, 1);
    FxEditLock_Unlock();
}

void API_PatchSelect(const IpcMessage* message)
{
    API_PatchChangeLocked(IpcMessage_ReadU32(message->data));
    API_Ipc_NotifyPatchSelected(g_CurPatchNo);
}

void API_Ipc_NotifyPatchSelected(uint32_t n)
{
    uint8_t buf[16];
    IpcMessage_WriteU32(buf, n);
    API_Ipc_SendRes(IPC_CMD_PatchSelectReq, 0, buf, 4);
    IpcMessage_WriteU32(buf, GetCurSceneResolved());
    IpcMessage_WriteU32(buf + 4, Routing_GetMode());
    IpcMessage_WriteU32(buf + 8, Routing_GetMode2());
    IpcMessage_WriteU32(buf + 12, StompMode_Get());
    API_Ipc_SendNtf(IPC_CMD_PatchChanged, buf, 16);
    IpcMessage_WriteU32(buf, PatchData_GetTempo());
    API_Ipc_SendNtf(IPC_CMD_BpmChanged, buf, 4);
}
