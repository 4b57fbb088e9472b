// fxcore's answers and notifications about rigs: the current rig, its name,
// units and programs, the rig-name pages, a patch change, the edited flag and
// the rig's own settings (volumes, pedal, control-input switch).
#include "panelfw/Core/reply/reply.h"

#include "common/formats/ipc_cmd.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/midi/efx_editor.h"
#include "panelfw/Core/midi/efx_list.h"
#include "panelfw/Core/midi/rig_set.h"
#include "panelfw/Core/reply/api_reply.h"

namespace {

// Rig numbers run from 0 to 199.
constexpr uint32_t kRigs = 200;

uint32_t s_FswFunction;

// The control-input switch's function: kept here and told to the UI.
void KeepFswFunction(uint32_t function)
{
    // The value is a single word and no other data depends on its order, so a relaxed store is
    // enough for readers in other threads.
    __atomic_store_n(&s_FswFunction, function, __ATOMIC_RELAXED);
    Ui_ControlSwitchFunction(function);
}

}  // namespace

// Byte 4 selects between two uses. With 0 the message names the current rig, which is shown and
// whose units, names and assignments are then requested. Otherwise it answers a rig step, and the
// handler selects the rig that the UI has worked out.
void ApiRes_PatchInfo(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 5))
        return;
    const uint32_t patch = Reply_Word(r, 0);
    if (r->payload[4] == 0) {
        GuiLock_Call([patch] { Ui_RigAnswer(patch); });
        IpcReq_PatchUnitListGet(patch);
        IpcReq_PatchNameGet(patch);
        IpcReq_PatchListGet(patch);
        IpcReq_OnOffAssignGet(static_cast<uint32_t>(get_var_program_number()));
    } else {
        // The rig step is read under GuiMutex: a footswitch pair sends this
        // request and then, under the same hold, its undo of the single
        // press, which must reach fxcore before the rig change.
        int32_t next = 0;
        GuiLock_Call([&next] { next = Ui_RigStepAnswer(); });
        // The step wraps at both ends: -1 becomes 199 and 200 becomes 0.
        if (next < 0)
            next = kRigs - 1;
        if (next >= static_cast<int32_t>(kRigs))
            next = 0;
        IpcReq_PatchSelectReq(static_cast<uint32_t>(next));
    }
}

// Step 1 of the marks these handlers set: 0 is the unit list, 1 the rig name, 2 the program names.
// The initial-state mark is set for whichever rig answered, the patch mark only for the current
// one.
void ApiRes_PatchName(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 36))
        return;
    char name[33];
    Reply_Text(r, 4, 32, name, sizeof name, true);
    GuiLock_Call([&] { Ui_RigNameAnswer(name); });
    Api_MarkInitialState(1);
    if (static_cast<int32_t>(Reply_Word(r, 0)) == get_var_rig_number())
        Api_MarkPatchAnswer(1);
}

// Up to four program names in 33-byte entries after two header words. Missing entries stay empty
// strings because the array starts zeroed, so the UI gets four valid pointers even for a count of
// 0.
void ApiRes_PatchList(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 8))
        return;
    const uint32_t first = Reply_Word(r, 0);
    uint32_t count = Reply_Word(r, 1);
    // For 140 bytes this is (140 - 8) / 33 = 4 entries.
    const uint32_t room = (r->length - 8) / 33;  // no more entries than the payload holds
    if (count > room)
        count = room;
    char names[4][33] = {};
    for (uint32_t i = 0; i < count && i < 4; i++)
        Reply_Text(r, 8 + 33 * i, 32, names[i], sizeof names[i], true);
    const char* const shown[4] = {names[0], names[1], names[2], names[3]};
    GuiLock_Call([&shown] { Ui_ProgramNamesAnswer(shown); });
    Api_MarkInitialState(2);
    if (static_cast<int32_t>(first) == get_var_rig_number())
        Api_MarkPatchAnswer(2);
}

// One page of the rig-name list, in 37-byte entries with the name at offset 4. Loading may start
// in the middle, at the selected rig, and wrap round to rig 0; the running count of names tells
// when the whole list has arrived.
void ApiRes_PatchNameRead(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 12))
        return;
    const uint32_t first = Reply_Word(r, 0);
    uint32_t count = Reply_Word(r, 1);
    const uint32_t total = Reply_Word(r, 2);
    const uint32_t room = (r->length - 12) / 37;
    if (count > room)
        count = room;
    // Taken before this page is added: 0 marks the first page, which sets up the list and does the
    // deferred placing.
    const uint32_t before = Api_GetRigNameCount();
    int32_t next = -1;
    GuiLock_Call([&] {
        if (before == 0)
            Ui_RigListBegin(total);
        for (uint32_t k = 0; k < count && first + k <= 199; ++k) {
            char name[33];
            Reply_Text(r, 12 + 37 * k + 4, 32, name, sizeof name, true);
            Ui_RigNameStore(first + k, name);
        }
        Api_AddRigNames(count);
        if (before == 0)
            Ui_RigListPlaceDeferred();
        const uint32_t have = Api_GetRigNameCount();
        // With 200 rigs, pages of 30 and a start at 150, the pages begin at 150 and 180; the end
        // is then reached with only 50 names, so loading goes on from 0. The page at 120 brings
        // the count to 200 and stops it before rig 150 is read again. An empty page stops loading
        // too, unless it is the first and began past 0, which restarts at 0.
        if (count > 0 && first + count < total)
            next = have < total && first + count <= 199 ? static_cast<int32_t>(first + count) : -1;
        else if (count > 0)
            next = have < total ? 0 : -1;
        else
            next = before == 0 && first != 0 ? 0 : -1;
        // The list is told it is complete only when no further page will be asked for.
        if (next < 0)
            Ui_RigListNamesDone();
    });
    if (next >= 0)
        IpcReq_PatchNameReadNext(static_cast<uint32_t>(next));
}

// Shows the new rig and asks for its names. The unit list is not requested here;
// ApiNtf_PatchChanged does that.
void ApiRes_PatchSelect(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 4))
        return;
    const uint32_t patch = Reply_Word(r, 0);
    GuiLock_Call([patch] { Ui_RigAnswer(patch); });
    IpcReq_PatchNameGet(patch);
    IpcReq_PatchListGet(patch);
    // In mode 11 the names are loaded from the selected rig onward, so the rows near it arrive
    // first; ApiRes_PatchNameRead wraps round for the rest.
    if (get_var_ui_mode() == 11)
        IpcReq_PatchNameRead(patch < kRigs ? patch : 0);
    GuiLock_Call([] {
        Ui_RestartLabelScroll("Home_L");
        Ui_RestartLabelScroll("Home_R");
    });
}

// The 396 bytes are 99 words: the rig, four words for each of 14 units (1 to 56), then three
// arrays of 14 starting at 57, 71 and 85. Unit 13 has its four words at 53 to 56.
void ApiRes_PatchUnitList(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 396))
        return;
    // Sent before the rig is compared, so the dump also goes out for a rig that is not the current
    // one. Only the current rig's list may change the chain view below.
    RigSet_SendSettingsDump(r->payload);
    if (static_cast<int32_t>(Reply_Word(r, 0)) != get_var_rig_number())
        return;
    // fxcore's arrays: state (1 missing, 3 present), attribute A, attribute B.
    UiUnitList l{};
    bool empty = true;
    for (uint32_t u = 0; u < 14; u++) {
        l.category[u] = Reply_Word(r, 1 + 4 * u);
        l.on[u] = Reply_Word(r, 2 + 4 * u);
        l.preset[u] = Reply_Word(r, 3 + 4 * u);
        l.type[u] = Reply_Word(r, 4 + 4 * u);
        l.missing[u] = Reply_Word(r, 57 + u) == 1 ? 1 : 0;
        l.subKind[u] = Reply_Word(r, 71 + u);
        l.source[u] = Reply_Word(r, 85 + u);
        // Stays true only if all 14 slots have category 0 and type 0.
        empty = empty && l.category[u] == 0 && l.type[u] == 0;
    }
    // For 3000 ms after the panel's own change an empty list is ignored if units are on show. A
    // list with units is applied and leaves the hold running; a hold of 3000 ms or more is cleared
    // and the list applied.
    const uint32_t held = Api_RoutingHoldMs();
    if (held != 0xFFFFFFFFu) {
        if (held < 3000) {
            if (empty && UiChain_ShowsAnyUnit())
                return;  // a list from before the panel's own patch change
        } else {
            Api_ClearRoutingHold();
        }
    }
    // The footswitches' target units: in stomp mode the editor hears a changed on/off.
    int32_t target[4];
    // Must be read before UiChain_ApplyUnitList overwrites the slots, or the comparison below
    // would never see a change.
    uint32_t wasOn[4] = {};
    for (uint32_t k = 0; k < 4; k++) {
        target[k] = Ui_GetFootswitchTarget(k);
        if (target[k] >= 0 && target[k] < 14)
            wasOn[k] = UiChain_SlotOn(static_cast<uint32_t>(target[k])) ? 1 : 0;
    }
    GuiLock_Call([&l] { UiChain_ApplyUnitList(&l, 14); });
    if (Ui_StompModeShown() == 1) {
        for (uint32_t k = 0; k < 4; k++) {
            if (target[k] < 0 || target[k] >= 14)
                continue;
            // Reduced to 0 or 1 to compare with wasOn; another nonzero value would look like a
            // change each time.
            const uint32_t on = l.on[target[k]] ? 1 : 0;
            if (on != wasOn[k])
                EfxEditor_NotifyParam(static_cast<uint32_t>(target[k]), 0, on, nullptr);
        }
    }
    Ui_ApplySceneChange(get_var_program_number());
    Api_MarkInitialState(0);
    // The rig number is read again, so a rig change since the check above leaves the patch mark
    // unset.
    if (static_cast<int32_t>(Reply_Word(r, 0)) == get_var_rig_number())
        Api_MarkPatchAnswer(0);
}

// Does as much as the payload allows: with none it only leaves the open screens, with 4 bytes it
// also loads the scene in word 0, and with 16 it takes the switch function and stomp mode from
// words 2 and 3.
void ApiNtf_PatchChanged(const IpcMsgRef* r)
{
    if (!r)
        return;
    Api_CountPatchChanged();
    EfxEditor_NotifyProgram(static_cast<uint32_t>(get_var_rig_number()));
    RigSet_CountBpmRead();
    const int32_t mode = get_var_ui_mode();
    // Screens that show details of the old patch are left or reset according to the mode; a
    // pending selection is applied after that.
    GuiLock_Call([mode] {
        if (mode == 1)
            Ui_EditReturnHomeArm();
        else if (mode == 4 || mode == 5)
            Ui_AssignReturnHomeAsync();
        else if (mode == 2)
            Ui_TypeListReturnHomeAsync();
        else if (mode == 3)
            Ui_ResetChainEditState();
        Ui_ApplyPendingSelect();
    });
    Ui_ListUpdateAsync(0);  // takes GuiMutex itself
    if (!r->payload || r->length < 4)
        return;
    const uint32_t scene = Reply_Word(r, 0);
    GuiLock_Call([scene] {
        Ui_SceneAnswer(static_cast<int32_t>(scene));
        Ui_RefreshFootswitches();
    });
    RigSet_NotifyStateChange();
    Ui_ApplySceneChange(static_cast<int32_t>(scene));
    IpcReq_SceneParamGet(static_cast<uint32_t>(get_var_edit_slot()), scene);
    IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
    IpcReq_OnOffAssignGet(scene);
    Ui_RequestFootswitchStates();
    const bool full = r->length >= 16;
    // Cleared before the requests, as in ApiNtf_Routing, so that no new answer is lost.
    if (full && Reply_Word(r, 3) == 1) {
        Api_ClearStompAnswers();
        for (uint32_t k = 0; k < 4; k++)
            IpcReq_StompAssignGet(k);
    }
    Ui_CloseOverlays(0);
    // A short message says nothing about stomp mode, so the stored mode and the switch function
    // stay as they were.
    if (!full) {
        Ui_MenuUpdateAsync();
        return;
    }
    KeepFswFunction(Reply_Word(r, 2));
    const uint32_t stomp = Reply_Word(r, 3);
    // Compared before Api_SetStompMode stores the new value; afterwards it would never differ.
    const bool changed = Api_GetStompMode() != stomp;
    Api_SetStompMode(stomp);
    GuiLock_Call([&] {
        Ui_StompModeAnswer(stomp);
        if (changed)
            Ui_ListRefresh();
    });
    if (stomp == 1)
        RigSet_NotifyStateChange();
    if (changed && stomp == 1)
        Ui_ListUpdateAsync(2);
    GuiLock_Call([] { Ui_StompClearTargets(); });
    // The scene is applied a second time because the first call came before the new stomp mode was
    // stored and the footswitch targets were cleared.
    Ui_ApplySceneChange(static_cast<int32_t>(scene));
    Ui_RefreshLeds();
    Ui_MenuUpdateAsync();
}

// A nonzero word hides the save button at once. With 0 the button depends on whether the rig was
// edited, so that is asked for first and ApiRes_PatchEdited sets the button.
void ApiNtf_AutoSave(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 4))
        return;
    if (Reply_Word(r, 0))
        GuiLock_Call([] { Ui_ShowSaveButton(0); });
    else
        IpcReq_PatchEditedGet();
    Api_NotifyListeners(5, Reply_Word(r, 0));
}

// The effect list code may have asked for the flag itself; if it takes the answer, the save button
// is left alone.
void ApiRes_PatchEdited(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 4) || EfxList_EditedAnswer(Reply_Word(r, 0)))
        return;
    const uint32_t edited = Reply_Word(r, 0);
    GuiLock_Call([edited] { Ui_ShowSaveButton(edited ? 1 : 0); });
}

// A value of 1 does not show the button directly but asks for the auto-save setting first. 0 hides
// it, and other values reach only the effect list code.
void ApiNtf_PatchEdited(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 4))
        return;
    EfxList_EditedChanged(Reply_Word(r, 0));
    if (Reply_Word(r, 0) == 1)
        IpcReq_AutoSaveGet();
    else if (Reply_Word(r, 0) == 0)
        GuiLock_Call([] { Ui_ShowSaveButton(0); });
}

void ApiRes_PatchManualStore(const IpcMsgRef* r)
{
    // Done before the null check, so the busy overlay ends even when there is no message to read.
    GuiLock_Call([] { Ui_BusyOverlayEnd(1); });
    if (!r)
        return;
    const uint32_t stored = (r->status & 0xFF) == 0 ? 1 : 0;  // byte 8 of the reference
    EfxEditor_SavePatchResult(1, stored);
}

// A failed answer to the editor's own change only takes its echo.
void ApiRes_RoutingAssign(const IpcMsgRef* r)
{
    // The status is looked at before Reply_Ok, which would drop a failed answer without telling
    // the editor. A null message falls through and is rejected there.
    if (r && Reply_Status(r))
        return RigSet_TxRoutingAssign(0, Reply_Status(r));
    if (!Reply_Ok(r, 4))
        return;
    KeepFswFunction(Reply_Word(r, 0));
    GuiLock_Call([r] { RigMenu_OnExtSwitch(Reply_Word(r, 0)); });
    RigSet_TxRoutingAssign(Reply_Word(r, 0), 0);
}

void ApiNtf_RigVolume(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 4))
        return;
    GuiLock_Call([r] { RigMenu_OnRigVolume(Reply_Word(r, 0)); });
    RigSet_TxRigVolume(Reply_Word(r, 0));
}

void ApiNtf_SceneVolume(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 8))
        return;
    GuiLock_Call([r] { RigMenu_OnProgramVolume(Reply_Word(r, 0), Reply_Word(r, 1)); });
    RigSet_TxSceneVolume(Reply_Word(r, 0), Reply_Word(r, 1));
}

void ApiRes_PedalAssign(const IpcMsgRef* r)
{
    if (r && Reply_Status(r))
        return RigSet_TxPedalAssign(0, Reply_Status(r));
    if (!Reply_Ok(r, 4))
        return;
    GuiLock_Call([r] { RigMenu_OnPedalAssign(Reply_Word(r, 0)); });
    RigSet_TxPedalAssign(Reply_Word(r, 0), 0);
}

// Serves the read and the set. Only a failed set is echoed with its status; a failed read is
// dropped by Reply_Ok.
void ApiRes_PedalVolRange(const IpcMsgRef* r)
{
    if (r && Reply_Status(r) && r->cmd == IPC_CMD_PedalVolRangeSet)
        return RigSet_TxPedalRange(0, 0, Reply_Status(r));
    if (!Reply_Ok(r, 12))
        return;
    GuiLock_Call([r] { RigMenu_OnPedalRange(Reply_Word(r, 0), Reply_Word(r, 1), Reply_Word(r, 2)); });
    // A read the editor's pending bound asked for is reported by the set's
    // answer that follows, not as the old range.
    if (r->cmd == IPC_CMD_PedalVolRangeGet && RigSet_PedalRangeAnswer(Reply_Word(r, 1), Reply_Word(r, 2)))
        return;
    // The menu gets the range for any word 0, but the editor hears of it only when that word is 1.
    if (Reply_Word(r, 0) == 1)
        RigSet_TxPedalRange(Reply_Word(r, 1), Reply_Word(r, 2), 0);
}

uint32_t Api_GetFswFunction(void)
{
    return __atomic_load_n(&s_FswFunction, __ATOMIC_RELAXED);
}
