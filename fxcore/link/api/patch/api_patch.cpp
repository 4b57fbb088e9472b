// Patch selection through the command API.
#include "fxcore/link/api/patch/api_patch.h"

#include "fxcore/chain/settings/data_store.h"
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/footswitch/on_off_assign.h"
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_name.h"
#include "fxcore/chain/patch/auto_save.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/patch/save_swap.h"
#include "fxcore/chain/scene/scene_func.h"
#include "fxcore/chain/scene/scene_slot.h"
#include "fxcore/chain/scene/scene_state.h"
#include "fxcore/link/midi/midi_notify.h"
#include "fxcore/chain/footswitch/stomp_mode.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "common/formats/ipc_cmd.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <unistd.h>

namespace {

// Selecting, storing, moving and clearing patches all work on g_CurPatch, the edit buffer, and
// g_CurPatchNo, the number it belongs to, under FxEditLock. Where live edits must not be lost,
// PatchStore_CopyBack first brings them into the buffer; a load through PatchChange_Load comes
// last, after any write has succeeded. A detached thread takes the same snapshot regularly and
// tells the panel when the edited state changes. kNoPatch is the previous-patch argument of a load
// that leaves no patch behind.
constexpr uint32_t kNoPatch = 0xFFFFFFFFu;

// The edited state last reported to the panel: none yet, so the first poll reports.
std::atomic<uint32_t> s_EditedLast{0xFFFFFFFFu};

// The snapshot step: the live state into the edit buffer, then edited = it
// differs from the stored copy.
uint32_t Snapshot(const char* holder)
{
    // The lock spans the copy and the comparison, so no other lock holder can change the buffer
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
    // With auto-save on, the answer is 0 without taking the lock or touching the edit buffer.
    return Global_GetAutoSave() ? 0 : Snapshot("EditedQuery");
}

uint32_t API_PatchEditedQuery(void)
{
    return Snapshot("EditedQuery");
}

void API_PatchEditedPoll(void)
{
    const uint32_t edited = API_PatchEditedGet();
    // Swapping and comparing in one atomic step means two callers cannot both report the same
    // change. Polls of 0, 0, 1, 1, 0 send 0, 1, 0.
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
    // An unedited patch returns 0 without a write.
    if (IsPatchEdited()) {
        r = PatchStoreCurrentSync();
        // Committed only after a successful write, so after a failure the patch still counts as
        // edited and the store can be repeated.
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
    // Saved before the number is overwritten, because the load needs to know which patch is being
    // left.
    const uint32_t old = g_CurPatchNo;
    g_CurPatchNo = n;
    PatchStore_CopyBack();
    // Going from patch 5 to 8 passes 5 as the previous patch; selecting 5 again passes kNoPatch
    // and simply reloads it.
    PatchChange_Load(n, old == n ? kNoPatch : old, 1, 1);
    FxEditLock_Unlock();
}

void API_PatchSelect(const IpcMessage* message)
{
    API_PatchChangeLocked(IpcMessage_ReadU32(message->data));
    // Reports the number that is current now, not the one requested: after a refused 200 the panel
    // gets the unchanged patch.
    API_Ipc_NotifyPatchSelected(g_CurPatchNo);
}

void API_Ipc_NotifyPatchSelected(uint32_t n)
{
    // One buffer serves three messages in turn, of 4, 16 and 4 bytes.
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

int32_t API_PatchStore(uint32_t word, uint32_t patch)
{
    (void)word;
    if (patch >= kPatchCount)
        return -1;
    FxEditLock_Lock("PatchChange");
    // Edits that exist only in the live state have to reach g_CurPatch before it is packed.
    PatchStore_CopyBack();
    int32_t r = PatchStoreFrom(patch, &g_CurPatch);
    // A failed write leaves the old file: loading it would replace the edits.
    if (DataStore_WaitIdle() != 0)
        r = -1;
    if (r == 0) {
        // The number changes only once the file is written. The load then names no previous patch,
        // as the edits are already in that file.
        g_CurPatchNo = patch;
        PatchChange_Load(patch, kNoPatch, 1, 0);
    } else {
        std::printf("[API_PatchStore] Store failed, the edits stay (PatchNo: %u)\n", patch);
    }
    FxEditLock_Unlock();
    return r;
}

int32_t API_PatchMove(uint32_t src, uint32_t dst)
{
    if (src >= kPatchCount || dst >= kPatchCount)
        return -1;
    FxEditLock_Lock("PatchChange");
    // Needed to undo a failed move and to decide on the load. With patch 5 current, moving 5 to 9
    // only renumbers the buffer, while moving 3 to 9 loads patch 9.
    const uint32_t old = g_CurPatchNo;
    g_CurPatchNo = dst;
    const int32_t r = SaveSwap(src, dst);
    if (r != 0)
        g_CurPatchNo = old;
    else if (src != old)
        PatchChange_Load(dst, kNoPatch, 1, 0);
    FxEditLock_Unlock();
    return r;
}

int32_t API_PatchInit(uint32_t patch)
{
    if (patch >= kPatchCount)
        return -1;
    FxEditLock_Lock("PatchChange");
    int32_t r = 0;
    const bool current = patch == g_CurPatchNo;
    // A file is written when auto-save is on or the patch is not the current one. Otherwise only
    // the edit buffer is emptied, and the stored patch stays as it was until a save.
    if (Global_GetAutoSave() || !current) {
        r = EmptyPatch_Make(patch);
        if (r == 0 && current)
            PatchChange_Load(patch, kNoPatch, 1, 0);
    } else {
        EmptyPatch_Apply();
    }
    FxEditLock_Unlock();
    return r;
}

void API_PatchNameSet(const char* name)
{
    if (!name || !*name)
        return;
    char buf[33] = {};
    // At most 32 characters go into the zeroed 33 bytes, so the name stays terminated.
    std::strncpy(buf, name, 32);
    FxEditLock_Lock("API_Function");
    PatchName_SetAll(buf, 1);
    FxEditLock_Unlock();
    AutoSave();
}

void API_PatchNameGet(uint32_t patch, char name[33])
{
    PatchGetName(patch, name);
}

void API_SceneNameGet(uint32_t patch, uint32_t scene, char name[33])
{
    SceneGetName(patch, scene, name);
}

uint32_t API_CurrentPatchGet(void)
{
    return g_CurPatchNo;
}

void API_RigVolumeSet(uint32_t level)
{
    // Clamped before the comparison, so a request for 150 does nothing when the level is already
    // 120.
    if (level > 120)
        level = 120;
    if (level == PatchData_GetLevel())
        return;
    FxEditLock_Lock("API_Function");
    // The engine call is given no level, so the patch must hold the new one first.
    PatchData_SetLevel(level);
    EngineGains_ApplyPatchLevel();
    MidiNotify_PatchLevel(level);
    FxEditLock_Unlock();
}

int32_t API_AutoSaveStep(void)
{
    return AutoSave();
}

namespace {

// A stored patch as data; 0, or -1 when its file cannot be read or unpacked.
int32_t LoadStored(uint32_t patch, PatchData* out, PatchImage* image)
{
    // The image is unpacked only if it was loaded.
    if (PatchLoad(patch, image) != 0 || Unpack(out, image) != 0)
        return -1;
    return 0;
}

void PutComment(char* dst, const char* text)
{
    // Clearing all 401 bytes removes the rest of a longer old comment and leaves the final NUL; a
    // null text gives an empty comment.
    std::memset(dst, 0, kCommentMax + 1);
    std::strncpy(dst, text ? text : "", kCommentMax);
}

}  // namespace

int32_t API_PatchCommentSet(uint32_t patch, const char* text)
{
    if (patch >= kPatchCount)
        return -1;
    FxEditLock_Lock("API_Function");
    int32_t r = 0;
    if (patch == g_CurPatchNo) {
        // Taken before the comment changes, since the note below needs the state from before this
        // edit.
        const uint32_t wasEdited = IsPatchEdited();
        PutComment(g_CurPatch.comment, text);
        PatchData_NoteEdited(wasEdited);
        FxEditLock_Unlock();
        AutoSave();
        return 0;
    }
    auto data = std::make_unique<PatchData>();
    auto image = std::make_unique<PatchImage>();
    auto bytes = std::make_unique<uint8_t[]>(kPatchFileMax);
    // The whole patch is loaded, changed and packed again under one lock, so its other fields are
    // kept.
    r = LoadStored(patch, data.get(), image.get());
    if (r == 0) {
        PutComment(data->comment, text);
        // A size of 0 or less means packing failed, and nothing is stored.
        const int32_t size = Pack(bytes.get(), data.get());
        r = size > 0 ? PatchStore(patch, bytes.get(), static_cast<uint32_t>(size), 1) : -1;
    }
    FxEditLock_Unlock();
    return r;
}

int32_t API_PatchCommentGet(uint32_t patch, char out[401])
{
    if (!out)
        return -1;
    // Cleared before the range check, so a caller gets an empty string even with -1. The buffer
    // must hold 401 bytes.
    std::memset(out, 0, kCommentMax + 1);
    if (patch >= kPatchCount)
        return -1;
    if (patch == g_CurPatchNo) {
        // Copies 400 bytes; the last one stays the NUL set above.
        std::memcpy(out, g_CurPatch.comment, kCommentMax);
        return 0;
    }
    auto data = std::make_unique<PatchData>();
    auto image = std::make_unique<PatchImage>();
    if (LoadStored(patch, data.get(), image.get()) != 0)
        return -1;
    std::memcpy(out, data->comment, kCommentMax);
    return 0;
}
