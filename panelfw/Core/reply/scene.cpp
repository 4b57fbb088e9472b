// fxcore's answers about scenes: the current scene, a select, the scene
// slots' steps and modes, the scene parameters, stomp mode and the
// footswitches' stomp assignments.
#include "panelfw/Core/reply/reply.h"

#include "panelfw/Core/api.h"
#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/midi/efx_editor.h"
#include "panelfw/Core/midi/rig_set.h"

// Answers before start-up is done are let through unless start-up has timed out. The scene goes to
// the screen first, and initial state 3 is marked last, once the scene has been applied.
void ApiRes_CurrentScene(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 4))
        return;
    if (Api_IsStartupTimedOut() && !Api_IsStartupDone())
        return;  // before a late StartupDone
    const int32_t scene = static_cast<int32_t>(Reply_Word(r, 0));
    GuiLock_Call([scene] { Ui_SceneAnswer(scene); });
    RigSet_NotifyStateChange();
    Ui_ApplySceneChange(scene);
    Api_MarkInitialState(3);
}

// Shows the answered scene in every valid case, but applies it only when no routing hold is
// running. The stored-select check comes before the reply check, so a failing answer goes through
// it as well.
void ApiRes_SceneSelect(const IpcMsgRef* r)
{
    bool hold = false;
    if (Api_TakeSceneSelectStored()) {
        const uint32_t held = Api_RoutingHoldMs();
        // 0xFFFFFFFF leaves the hold untouched and applies the scene. Otherwise 2999 ms still
        // holds, while 3000 ms clears the hold and lets the scene apply.
        if (held != 0xFFFFFFFFu) {
            if (held < 3000)
                hold = true;
            else
                Api_ClearRoutingHold();
        }
    }
    if (!Reply_Ok(r, 4))
        return;
    const int32_t scene = static_cast<int32_t>(Reply_Word(r, 0));
    GuiLock_Call([scene] { Ui_SceneAnswer(scene); });
    Ui_ListUpdateAsync(1);  // takes GuiMutex itself
    RigSet_NotifyStateChange();
    if (hold)
        return;
    EfxEditor_NotifyScene(static_cast<uint32_t>(scene));
    Ui_ApplySceneChange(scene);
    GuiLock_Call([scene] { Ui_MarkActiveScene(scene); });
}

// Word 0 is the scene and word 1 tells whether it is engaged; a zero there passes -1 to the
// screen. The scene itself is applied in both cases. In stomp mode 1 the answer is dropped.
void ApiRes_SceneSlotStep(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 8) || Api_GetStompMode() == 1)
        return;
    const int32_t scene = static_cast<int32_t>(Reply_Word(r, 0));
    GuiLock_Call([r, scene] { Ui_EngagedSceneAnswer(Reply_Word(r, 1) ? scene : -1); });
    RigSet_NotifyStateChange();
    Ui_ApplySceneChange(scene);
    Ui_RepressAfterStep();
    EfxEditor_NotifyChain();
}

// An answer for a slot other than the one being edited is dropped, so it can't move the selection
// on screen. Word 1 goes both to the chain view and into the store request.
void ApiRes_SceneParam(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 8) || static_cast<int32_t>(Reply_Word(r, 0)) != get_var_edit_slot())
        return;
    GuiLock_Call([r] { UiChain_SelectPreset(Reply_Word(r, 1)); });
    IpcReq_SceneStore(Reply_Word(r, 1));
}

void ApiRes_SceneParamList(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 20))
        return;
    const uint32_t v[4] = {Reply_Word(r, 1), Reply_Word(r, 2), Reply_Word(r, 3), Reply_Word(r, 4)};
    GuiLock_Call([r, &v] { UiChain_SetSceneParams(Reply_Word(r, 0), v); });
}

void ApiRes_SceneSlotMode(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 4))
        return;
    // The check above accepts 4 bytes, so an answer without a mode word ends here, before word 1
    // is read.
    if (r->length < 8)
        return;
    const uint32_t slot = Reply_Word(r, 0);
    const uint32_t mode = Reply_Word(r, 1);
    GuiLock_Call([slot, mode] {
        Ui_SetFootswitchFunction(slot, mode);
        RigMenu_OnSwitchFunction(slot, mode);
    });
    // Slots 0 to 3 have their own marks: slot 2 marks initial state 6 and patch answer 5. Higher
    // slots mark neither.
    if (slot < 4) {
        Api_MarkInitialState(4 + slot);
        Api_MarkPatchAnswer(3 + slot);
    }
    Ui_ApplySceneChange(get_var_program_number());
}

void ApiRes_StompMode(const IpcMsgRef* r)
{
    // An error status is passed on as mode 0 with that status, and the stored mode stays as it
    // was.
    if (r && Reply_Status(r))
        return RigSet_TxFswMode(0, Reply_Status(r));
    if (!Reply_Ok(r, 4))
        return;
    const uint32_t mode = Reply_Word(r, 0);
    // Compared before Api_SetStompMode overwrites the old mode. An answer that repeats the current
    // mode skips the refresh steps but still runs the rest.
    const bool changed = Api_GetStompMode() != mode;
    GuiLock_Call([&] {
        Api_SetStompMode(mode);
        Ui_StompModeAnswer(mode);
        if (mode == 1)
            RigSet_NotifyStateChange();
        if (changed) {
            Ui_ListRefresh();
            Ui_EditReturnHomeArm();
            Ui_AssignReturnHomeAsync();
            Ui_ApplyPendingSelect();
        }
        if (mode != 1)
            Ui_StompClearTargets();
        RigMenu_OnRigMode(mode);
    });
    // Kept outside the locked block because Ui_ListUpdateAsync takes GuiMutex itself.
    if (changed) {
        if (mode == 1)
            Ui_ListUpdateAsync(2);
        if (Ui_RigMenuTab() != 5)
            Ui_MenuUpdateAsync();
        RigSet_TxFswMode(mode, 0);
    }
    if (mode == 1) {
        // Cleared before the four requests go out, so the clearing can't fall after one of their
        // answers.
        Api_ClearStompAnswers();
        for (uint32_t k = 0; k < 4; k++)
            IpcReq_StompAssignGet(k);
    }
    IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
    Ui_ApplySceneChange(get_var_program_number());
    Ui_RefreshLeds();
}

void ApiRes_StompAssign(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 8))
        return;
    const uint32_t k = Reply_Word(r, 0);
    // Keeps 14 bits, units 0 to 13, which leaves 14 free to mean no unit below.
    const uint32_t units = Reply_Word(r, 1) & 0x3FFF;
    int32_t before = -1, after = -1;
    uint32_t changed = 0;
    // The target is read on both sides of the change, and the results are used right after the
    // call, so the block must have run by the time GuiLock_Call returns.
    GuiLock_Call([&] {
        before = Ui_GetFootswitchTarget(k);
        changed = Ui_StompApplyAssign(k, units);
        after = Ui_GetFootswitchTarget(k);
    });
    if (r->cmd == IPC_CMD_StompAssignSet || r->cmd == IPC_CMD_StompAssignClear) {
        if (units) {
            // Only the lowest unit is reported: 0x28 has bits 3 and 5 set and gives 3. The loop
            // ends because units is not zero here.
            uint32_t lowest = 0;
            while (!(units & (1u << lowest)))
                lowest++;
            RigSet_TxStompAssign(k, lowest, 1);
        } else {
            // After a clear the new mask names no unit, so the earlier target is sent, or 14 if
            // there was none.
            RigSet_TxStompAssign(k, before >= 0 ? static_cast<uint32_t>(before) : 14, 0);
        }
    }
    // Switch k marks patch answer 7 + k, so 0 to 3 use 7 to 10. The pending flag is set before the
    // request that it belongs to.
    if (k < 4) {
        Api_MarkPatchAnswer(7 + k);
        if (after >= 0) {
            Api_SetUnitInfoPending(k, 1);
            IpcReq_UnitInfoGet(static_cast<uint32_t>(after));
        }
    }
    if (changed)
        Ui_ApplySceneChange(get_var_program_number());
}

void ApiRes_OnOffAssign(const IpcMsgRef* r)
{
    if (Reply_Ok(r, 4))
        GuiLock_Call([r] { UiChain_SetOnfAssignMask(Reply_Word(r, 0)); });
}
