// Patch selection through the command API.
#include "fxcore/link/api_patch.h"

#include "fxcore/chain/fx_edit_lock.h"
#include "fxcore/chain/on_off_assign.h"
#include "fxcore/chain/patch_change.h"
#include "fxcore/chain/global.h"
#include "fxcore/chain/patch_data.h"
#include "fxcore/chain/patch_store.h"
#include "fxcore/chain/scene_func.h"
#include "fxcore/chain/scene_slot.h"
#include "fxcore/chain/scene_state.h"
#include "fxcore/chain/stomp_mode.h"
#include "fxcore/core/routing.h"
#include "fxcore/link/api_ipc.h"
#include "fxcore/link/ipc_cmd_table.h"

#include <atomic>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

namespace {

// Switches patches and tracks whether the current one differs from its stored copy. Both paths
// first copy the live state into the edit buffer under FxEditLock, because the load and the
// comparison work on that buffer. A detached thread polls the edited state and tells the panel
// about changes, while a selection is followed by a reply and two notifications. The edit lock
// covers each copy together with the step that depends on it.
constexpr uint32_t kNoPatch = 0xFFFFFFFFu;

// The edited state last reported to the panel: none yet, so the first poll reports.
std::atomic<uint32_t> s_EditedLast{0xFFFFFFFFu};

// The snapshot step: the live state into the edit buffer, then edited = it
// differs from the stored copy.
uint32_t Snapshot(const char* holder)
{
    // One lock spans the copy and the comparison, so no edit made under the lock can slip in
    // between them.
    FxEditLock_Lock(holder);
    PatchStore_CopyBack();
    const uint32_t edited = IsPatchEdited();
    FxEditLock_Unlock();
    return edited;
}

void* EditedQueryThread(void*)
{
    for (;;) {
        API_PatchEditedPoll();
        usleep(100 * 1000);
    }
    return nullptr;
}

}  // namespace

uint32_t API_PatchEditedGet(void)
{
    // With auto-save on, no snapshot is taken at all and the lock is not touched.
    return Global_GetAutoSave() ? 0 : Snapshot("EditedQuery");
}

uint32_t API_PatchEditedQuery(void)
{
    return Snapshot("EditedQuery");
}

void API_PatchEditedPoll(void)
{
    const uint32_t edited = API_PatchEditedGet();
    // exchange stores the new state and returns the old one in a single step, so each change is
    // reported once. Polls that read 0, 0, 1, 1 send 0 at the first and 1 at the third.
    if (s_EditedLast.exchange(edited) != edited)
        API_Ipc_NotifyPatchEdited(edited);
}

void API_EditedQueryStart(void)
{
    // An ordinary thread: it runs until power-off, so it is left detached.
    pthread_t t;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&t, &attr, EditedQueryThread, nullptr) == 0)
        pthread_setname_np(t, "EditedQuery");
    else
        std::perror("pthread_create(EditedQuery)");
    pthread_attr_destroy(&attr);
}

int32_t API_PatchManualStore(void)
{
    FxEditLock_Lock("ManualSave");
    PatchStore_CopyBack();
    int32_t r = 0;
    // An unedited patch writes nothing and returns 0. After a failed store the commit is skipped,
    // so the patch still counts as edited and can be saved again.
    if (IsPatchEdited()) {
        r = PatchStoreCurrentSync();
        if (r == 0)
            PatchCommitStored();
    }
    FxEditLock_Unlock();
    return r;
}

void API_PatchChange(uint32_t n)
{
    PatchChange_Load(n, kNoPatch, 1, 0);
}

void API_PatchChangeLocked(uint32_t n)
{
    if (n >= kPatchCount)
        return;
    FxEditLock_Lock("PatchChange");
    // The old number is taken before g_CurPatchNo changes, and the copy-back runs before the load
    // replaces the edit buffer. Going from patch 5 to 7 loads 7 with 5 as the previous patch;
    // selecting 5 again passes kNoPatch.
    const uint32_t old = g_CurPatchNo;
    g_CurPatchNo = n;
    PatchStore_CopyBack();
    PatchChange_Load(n, old == n ? kNoPatch : old, 1, 1);
    FxEditLock_Unlock();
}

void API_PatchSelect(const IpcMessage* message)
{
    API_PatchChangeLocked(IpcMessage_ReadU32(message->data));
    // Reports g_CurPatchNo, not the requested number, so a refused request tells the panel which
    // patch is still current.
    API_Ipc_NotifyPatchSelected(g_CurPatchNo);
}

void API_Ipc_NotifyPatchSelected(uint32_t n)
{
    // Only the reply uses n. The notifications read the live scene, routing, stomp mode and tempo,
    // so call this after the load has finished.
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
