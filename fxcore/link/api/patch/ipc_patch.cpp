// Patch commands of channel 2.
#include "fxcore/link/api/patch/ipc_patch.h"

#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/footswitch/on_off_assign.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/scene/scene_slot.h"
#include "fxcore/chain/scene/scene_state.h"
#include "fxcore/chain/footswitch/stomp_mode.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/link/api/chain/api_chain.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/api/patch/api_patch.h"
#include "fxcore/link/api/scene/api_scene.h"
#include "common/formats/ipc_cmd.h"
#include "fxcore/link/ipc/ipc_req.h"

#include <cstring>

namespace {

using ipc_req::Has;
using ipc_req::Word;

// Command handlers check the request length with Has, read its 32-bit words with Word, call the
// API functions and build a fixed-layout reply, where Put takes byte offsets and Word counts
// words. Many drop a request that is too short without an answer; the pedal and routing ones
// answer with the present values instead. Several setters read the value back after the change, so
// the panel learns what was kept and not merely what it asked for.
void Put(uint8_t* p, uint32_t at, uint32_t v)
{
    IpcMessage_WriteU32(p + at, v);
}

// The patch's name into a field (empty above 199).
void PutName(uint8_t* field, uint32_t patch)
{
    // Zeroed in full, because all 33 bytes go into the reply, not just those up to the NUL.
    char name[33] = {};
    if (patch < kPatchCount)
        API_PatchNameGet(patch, name);
    std::memcpy(field, name, sizeof name);
}

// RES cmd {1, a, b} with the status.
void ReplyPair(uint32_t cmd, uint32_t status, uint32_t a, uint32_t b)
{
    ipc_req::ReplyWords(cmd, status, {1, a, b});
}

void NotifyRigVolume(void)
{
    uint8_t p[4];
    // Read back from the patch, so a request for 150 is answered with 120.
    Put(p, 0, PatchData_GetLevel());
    API_Ipc_SendNtf(IPC_CMD_RigVolumeChanged, p, sizeof p);
}

}  // namespace

void IpcPatch_PatchInit(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    const uint32_t patch = Word(m, 0);
    const bool current = patch < kPatchCount && patch == API_CurrentPatchGet();
    API_PatchInit(patch);
    // Clearing the current patch changes what the panel shows, so the full selection report goes
    // out ahead of the reply.
    if (current)
        API_Ipc_NotifyPatchSelected(patch);
    ipc_req::ReplyWords(IPC_CMD_PatchInit, 0, {1, patch});
}

void IpcPatch_PatchUnitListGet(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    ApiUnitList list;
    {
        // The units and the registry change on "Main": read them as its writers lock.
        const EfxListPatchLock held;
        // The lock ends with this block; the reply is built from the copy in list.
        API_UnitListGet(&list);
    }
    // Room for 14 units: 16 bytes each from byte 4 to 228, then three tables of 56 bytes starting
    // at 228, 284 and 340, ending at 396. The buffer is not zeroed, so the loop has to fill every
    // word.
    uint8_t p[396];
    Put(p, 0, Word(m, 0));
    for (uint32_t u = 0; u < kUnitListUnits; ++u) {
        Put(p, 4 + 16 * u, list.category[u]);
        Put(p, 8 + 16 * u, list.onOff[u]);
        Put(p, 12 + 16 * u, list.sceneMode[u]);
        Put(p, 16 + 16 * u, list.type[u]);
        Put(p, 228 + 4 * u, list.state[u]);
        Put(p, 284 + 4 * u, list.gearKind[u]);
        Put(p, 340 + 4 * u, list.sourceFlag[u]);
    }
    API_Ipc_SendRes(IPC_CMD_PatchUnitListGet, 0, p, sizeof p);
}

void IpcPatch_PatchNameGet(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    // 4 bytes of patch number and a 64-byte name field; the name takes 33 and the rest stays 0.
    uint8_t p[68] = {};
    Put(p, 0, Word(m, 0));
    PutName(p + 4, Word(m, 0));
    API_Ipc_SendRes(IPC_CMD_PatchNameGet, 0, p, sizeof p);
}

void IpcPatch_CurrentPatchGet(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    ipc_req::ReplyWords(IPC_CMD_CurrentPatchGet, 0, {API_CurrentPatchGet(), Word(m, 0)});
}

void IpcPatch_AutoSaveNow(const IpcMessage*)
{
    API_Ipc_SendRes(IPC_CMD_AutoSaveNow, API_AutoSaveStep() != 0 ? 3 : 0, nullptr, 0);
}

void IpcPatch_PatchNameListGet(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    const uint32_t first = Word(m, 0);
    // At most 10 names a page. Of 200 patches, first 195 gives 5 and first 200 gives none; testing
    // the limit first keeps the unsigned subtraction from wrapping.
    const uint32_t n = first >= kPatchCount ? 0 : (kPatchCount - first < 10 ? kPatchCount - first : 10);
    // An entry is 37 bytes, a 4-byte number and a 33-byte name, so later numbers are not 4-byte
    // aligned.
    uint8_t p[12 + 37 * 10] = {};
    Put(p, 0, first);
    Put(p, 4, n);
    Put(p, 8, kPatchCount);
    for (uint32_t i = 0; i < n; ++i) {
        Put(p, 12 + 37 * i, first + i);
        PutName(p + 16 + 37 * i, first + i);
    }
    // Cut to the entries present: 5 names make 12 + 185 = 197 bytes.
    API_Ipc_SendRes(IPC_CMD_PatchNameListGet, 0, p, 12 + 37 * n);
}

void IpcPatch_PatchStoreReq(const IpcMessage* m)
{
    if (!Has(m, 8))
        return;
    const uint32_t word = Word(m, 0), dst = Word(m, 1);
    // The store waits for the data store to finish, so the status covers the write itself.
    ReplyPair(IPC_CMD_PatchStoreReq, API_PatchStore(word, dst) != 0 ? 3 : 0, word, dst);
}

void IpcPatch_PatchMove(const IpcMessage* m)
{
    if (!Has(m, 8))
        return;
    const uint32_t src = Word(m, 0), dst = Word(m, 1);
    API_PatchMove(src, dst);
    ReplyPair(IPC_CMD_PatchMove, API_CurrentPatchGet() == dst ? 0 : 2, src, dst);
}

void IpcPatch_PatchNameSet(const IpcMessage* m)
{
    if (!Has(m, 33))
        return;
    char name[33];
    // The request's last name byte is ignored and a NUL set here, so an unterminated name cannot
    // run on.
    std::memcpy(name, m->data, 32);
    name[32] = '\0';
    API_PatchNameSet(name);
    uint8_t p[72] = {};
    Put(p, 0, 1);
    Put(p, 4, API_CurrentPatchGet());
    // Read back, since characters not allowed in a name may have been dropped.
    PutName(p + 8, API_CurrentPatchGet());
    API_Ipc_SendRes(IPC_CMD_PatchNameSet, 0, p, sizeof p);
}

void IpcPatch_PatchEditedGet(const IpcMessage*)
{
    ipc_req::ReplyWords(IPC_CMD_PatchEditedGet, 0, {API_PatchEditedGet()});
}

void IpcPatch_PatchManualStore(const IpcMessage*)
{
    API_Ipc_SendRes(IPC_CMD_PatchManualStore, API_PatchManualStore() != 0 ? 3 : 0, nullptr, 0);
}

void IpcPatch_RigVolumeSet(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    API_RigVolumeSet(Word(m, 0));
    NotifyRigVolume();
}

void IpcPatch_RigVolumeGet(const IpcMessage*)
{
    NotifyRigVolume();
}

void IpcPatch_RigComment(const IpcMessage* m)
{
    // 4 bytes patch, 4 bytes mode and 404 bytes of comment.
    if (!Has(m, 412))
        return;
    const uint32_t patch = Word(m, 0), mode = Word(m, 1);
    // One byte more than the field, so there is room for a NUL even if all 404 are used.
    char text[405];
    std::memcpy(text, m->data + 8, 404);
    text[404] = '\0';
    char comment[401];
    // Any mode other than 0 skips the write and only reads.
    bool ok = mode != 0 || API_PatchCommentSet(patch, text) == 0;
    // The read stands left of && so that it runs even after a failed write; ok needs both to
    // succeed.
    ok = API_PatchCommentGet(patch, comment) == 0 && ok;
    uint8_t p[412] = {};
    Put(p, 0, ok ? 1 : 0);
    Put(p, 4, patch);
    if (ok)
        std::memcpy(p + 8, comment, std::strlen(comment));
    API_Ipc_SendRes(IPC_CMD_RigComment, 0, p, sizeof p);
}

void IpcPatch_RigSettingsGet(const IpcMessage*)
{
    // Zeroed because some fields may be left out below. The offsets leave room for 4 scenes:
    // volumes from 8 to 24, and names of 36 bytes each from 176 to 320.
    uint8_t p[320] = {};
    Put(p, 0, PatchData_GetLevel());
    Put(p, 4, PatchData_GetTempo());
    for (uint32_t s = 0; s < kSceneCount; ++s)
        Put(p, 8 + 4 * s, API_SceneVolumeGet(s));
    Put(p, 24, Routing_GetMode());
    Put(p, 28, PatchData_GetPedalHeel(1));
    Put(p, 32, PatchData_GetPedalToe(1));
    Put(p, 36, Routing_GetMode2());
    Put(p, 40, API_StompModeGet());
    for (uint32_t s = 0; s < 4; ++s)
        Put(p, 44 + 4 * s, API_SceneSlotModeGet(s));
    const uint32_t scene = API_CurrentSceneGet();
    Put(p, 60, scene);
    // The per-scene tables need a valid scene; otherwise bytes 64 to 123 stay 0.
    if (scene < kSceneCount) {
        for (uint32_t u = 0; u < kUnitCount; ++u)
            Put(p, 64 + 4 * u, API_SceneUnitModeGet(u, scene));
        Put(p, 120, API_OnOffAssignGet(scene));
    }
    for (uint32_t f = 0; f < 4; ++f)
        Put(p, 124 + 4 * f, API_StompMaskGet(f));
    // Read once, so the patch name and the scene names are all asked for under the same number.
    const uint32_t patch = API_CurrentPatchGet();
    PutName(p + 140, patch);
    for (uint32_t s = 0; s < kSceneCount; ++s) {
        char name[33] = {};
        API_SceneNameGet(patch, s, name);
        // The name fills 33 of its 36 bytes; the other 3 stay 0.
        std::memcpy(p + 176 + 36 * s, name, sizeof name);
    }
    API_Ipc_SendRes(IPC_CMD_RigSettingsGet, 0, p, sizeof p);
}

namespace {

uint32_t ModeRead(uint32_t v)
{
    // The setters here accept only 0 to 4, but the stored value may have another source: 4 reads
    // as 4, 7 reads as 1.
    return v >= 5 ? 1 : v;
}

void ReplyRange(uint32_t cmd, uint32_t pedal)
{
    ipc_req::ReplyWords(cmd, 0, {pedal, PatchData_GetPedalHeel(pedal), PatchData_GetPedalToe(pedal)});
}

}  // namespace

void IpcPatch_PedalAssignSet(const IpcMessage* m)
{
    // A missing mode, or one of 5 or more, changes nothing, and the request then acts like the get
    // command.
    if (Has(m, 4) && Word(m, 0) < 5) {
        // The mode goes both into the patch, to be saved with it, and into the routing that is
        // running.
        PatchData_SetRoutingMode(Word(m, 0));
        Routing_SetMode(Word(m, 0));
        // Both levels return to 100, so one the pedal had turned down does not stay low under the
        // new mode.
        EngineGains_SetLevelA(100);
        EngineGains_SetLevelB(100);
    }
    ipc_req::ReplyWords(IPC_CMD_PedalAssignSet, 0, {ModeRead(Routing_GetMode())});
}

void IpcPatch_PedalAssignGet(const IpcMessage*)
{
    ipc_req::ReplyWords(IPC_CMD_PedalAssignGet, 0, {ModeRead(Routing_GetMode())});
}

void IpcPatch_PedalVolRangeSet(const IpcMessage* m)
{
    // Too short to hold all three words: nothing is changed, and the range of pedal 1 is the
    // answer.
    if (!Has(m, 12)) {
        ReplyRange(IPC_CMD_PedalVolRangeSet, 1);
        return;
    }
    const uint32_t pedal = Word(m, 0);
    // Heel and toe are limited separately and not put in order: a heel of 130 and a toe of 20 are
    // stored as 100 and 20.
    PatchData_SetPedalHeel(pedal, Word(m, 1) < 100 ? Word(m, 1) : 100);
    PatchData_SetPedalToe(pedal, Word(m, 2) < 100 ? Word(m, 2) : 100);
    ReplyRange(IPC_CMD_PedalVolRangeSet, pedal);
}

void IpcPatch_PedalVolRangeGet(const IpcMessage* m)
{
    ReplyRange(IPC_CMD_PedalVolRangeGet, Has(m, 4) ? Word(m, 0) : 1);
}

void IpcPatch_RoutingAssignSet(const IpcMessage* m)
{
    // Only 0 to 4 are stored; otherwise the request just reports the present value.
    if (Has(m, 4) && Word(m, 0) < 5)
        PatchData_SetRoutingMode2(Word(m, 0));
    ipc_req::ReplyWords(IPC_CMD_RoutingAssignSet, 0, {ModeRead(Routing_GetMode2())});
}

void IpcPatch_RoutingAssignGet(const IpcMessage*)
{
    ipc_req::ReplyWords(IPC_CMD_RoutingAssignGet, 0, {ModeRead(Routing_GetMode2())});
}
