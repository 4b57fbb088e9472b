// The answers that go on to the computer editor (echoes of its own changes)
// and to the library commands over SysEx.
#include "panelfw/Core/reply/reply.h"

#include "common/formats/ipc_cmd.h"
#include "panelfw/Core/midi/efx_editor.h"
#include "panelfw/Core/midi/efx_list.h"
#include "panelfw/Core/midi/rig_set.h"

namespace {

// The library results go to the editor; in the type list the view goes home.
void ListResult(const IpcMsgRef* r, void (*pass)(uint32_t, int32_t, uint32_t, uint32_t))
{
    if (!Reply_Ok(r, 16))
        return;
    // Word 1 is signed for the receiver: 0xFFFFFFFF arrives as -1.
    pass(Reply_Word(r, 0), static_cast<int32_t>(Reply_Word(r, 1)), Reply_Word(r, 2), Reply_Word(r, 3));
    // The change result closes the type list only when word 0 is 0 or 1. The other four results
    // close it whatever the word says.
    const bool home = r->cmd != IPC_CMD_EfxListChangeResult || Reply_Word(r, 0) <= 1;
    if (home && get_var_ui_mode() == 2)
        GuiLock_Call([] { Ui_TypeListReturnHomeAsync(); });
}

}  // namespace

// The result always goes to the effect list code, but the type list is left only if word 1 is
// nonzero and mode 2 is showing.
void ApiNtf_EfxListSyncResult(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 12))
        return;
    EfxList_SyncResult(Reply_Word(r, 0), Reply_Word(r, 1), static_cast<int32_t>(Reply_Word(r, 2)));
    if (Reply_Word(r, 1) != 0 && get_var_ui_mode() == 2)
        GuiLock_Call([] { Ui_TypeListReturnHomeAsync(); });
}

void ApiNtf_EfxUsageDone(const IpcMsgRef* r)
{
    if (Reply_Ok(r, 8))
        EfxList_UsageDone(Reply_Word(r, 0), Reply_Word(r, 1));
}

// The data follows two header words, and word 1 is its length. The length is compared with what
// remains after the header, because adding 8 to it could wrap: 0xFFFFFFFF + 8 gives 7 and would
// pass.
void ApiRes_EfxUsageData(const IpcMsgRef* r)
{
    if (Reply_Ok(r, 8) && Reply_Word(r, 1) <= r->length - 8)
        EfxList_UsageData(Reply_Word(r, 0), r->payload + 8, Reply_Word(r, 1));
}

void ApiRes_RigSettings(const IpcMsgRef* r)
{
    if (Reply_Ok(r, 320))
        RigSet_SettingsAnswer(r->payload);
}

// Unlike most echoes here, a failed or short answer is also reported, with a null text of length
// 0, so the requester is not left waiting. The 412 bytes are two words and a 404-byte comment.
void ApiRes_RigComment(const IpcMsgRef* r)
{
    if (Reply_Ok(r, 412))
        RigSet_TxRigComment(Reply_Word(r, 1), reinterpret_cast<const char*>(r->payload + 8), 404, Reply_Word(r, 0));
    else
        RigSet_TxRigComment(0, nullptr, 0, 0);
}

void ApiRes_PatchInit(const IpcMsgRef* r)
{
    if (Reply_Ok(r, 8))
        RigSet_TxRigDelete(Reply_Word(r, 1));
}

void ApiRes_SceneSlotModeSet(const IpcMsgRef* r)
{
    if (Reply_Ok(r, 8))
        RigSet_TxFswAssign(Reply_Word(r, 0), Reply_Word(r, 1));
}

void ApiRes_SceneParamSet(const IpcMsgRef* r)
{
    if (Reply_Ok(r, 12))
        RigSet_TxParamSlot(Reply_Word(r, 0), Reply_Word(r, 1), Reply_Word(r, 2));
}

// Word 2 holds one on/off bit for each unit, and the echo reports only the bit of the unit in word
// 1.
void ApiRes_OnOffAssignChange(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 12))
        return;
    const uint32_t unit = Reply_Word(r, 1);
    // Unit 3 with mask 0x18 gives (0x18 >> 3) & 1 = 1. A shift by 32 or more is undefined in C++,
    // so such a unit is reported as 0.
    RigSet_TxOnOffCtrl(Reply_Word(r, 0), unit, unit < 32 ? (Reply_Word(r, 2) >> unit) & 1 : 0);
}

// The name is a fixed field of 64 bytes after two words, passed with its size and not copied or
// terminated here.
void ApiRes_PatchNameSet(const IpcMsgRef* r)
{
    if (Reply_Ok(r, 72))
        RigSet_TxRigName(reinterpret_cast<const char*>(r->payload + 8), 64);
}

void ApiRes_ProgramNameSet(const IpcMsgRef* r)
{
    if (Reply_Ok(r, 72))
        RigSet_TxProgramName(Reply_Word(r, 1), reinterpret_cast<const char*>(r->payload + 8), 64);
}

// Serves store and move; the command tells them apart in the echo.
void ApiRes_PatchStoreMove(const IpcMsgRef* r)
{
    if (!r)
        return;
    const bool ok = (r->status & 0xFFFF) == 0;
    // Comes before the payload check, since the editor's own store needs only the status. Moves
    // never take this way out.
    if (r->cmd == IPC_CMD_PatchStoreReq && EfxEditor_SavePatchResult(2, ok ? 1 : 0))
        return;  // the editor's own store took the answer
    if (!r->payload || r->length < 12)
        return;
    // Failures are echoed too, with 0 as the last argument; only a success makes the editor follow
    // to the target in word 2.
    RigSet_TxRigCopyMove(Reply_Word(r, 1), Reply_Word(r, 2), r->cmd == IPC_CMD_PatchStoreReq ? 1 : 0, ok ? 1 : 0);
    if (ok)
        EfxEditor_NotifyProgram(Reply_Word(r, 2));
}

// A refused copy or move is still echoed to the editor, but the footswitches are refreshed only
// after a successful one.
void ApiRes_ProgramCopyMove(const IpcMsgRef* r)
{
    if (!r || !r->payload || r->length < 12)
        return;
    RigSet_TxProgramCopyMove(Reply_Word(r, 1), Reply_Word(r, 2), r->cmd == IPC_CMD_ProgramCopy ? 1 : 0,
                             Reply_Status(r) == 0 ? 1 : 0);
    if (Reply_Status(r))
        return;
    GuiLock_Call([] { Ui_RefreshFootswitches(); });
}

void ApiNtf_IrListApplyResult(const IpcMsgRef* r) { ListResult(r, EfxList_IrResult); }
void ApiNtf_NamListApplyResult(const IpcMsgRef* r) { ListResult(r, EfxList_NamResult); }
void ApiNtf_DazListApplyResult(const IpcMsgRef* r) { ListResult(r, EfxList_DazResult); }
void ApiNtf_EfxListApplyResult(const IpcMsgRef* r) { ListResult(r, EfxList_ApplyResult); }
void ApiNtf_EfxListChangeResult(const IpcMsgRef* r) { ListResult(r, EfxList_ChangeResult); }
