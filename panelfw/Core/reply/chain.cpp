// fxcore's answers about the effect chain: units, types, parameters, on/off,
// moves, deletes, routing, the load report and the effect type list's pages.
#include "panelfw/Core/reply/reply.h"

#include "common/formats/ipc_cmd.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/midi/efx_editor.h"
#include "panelfw/Core/midi/efx_list.h"
#include "panelfw/Core/midi/rig_set.h"

#include <cstring>

// Needs 28 payload bytes although only the first three words are used. The routing goes to the
// chain view whatever the hold or stomp mode; those decide only whether the footswitch assignments
// are asked for again.
void ApiNtf_Routing(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 28))
        return;
    GuiLock_Call([r] { UiChain_SetRouting(Reply_Word(r, 0), Reply_Word(r, 1), Reply_Word(r, 2)); });
    // 0xFFFFFFFF means that no hold is running. A hold of 2999 ms is used up here and ends the
    // handler; one of 3000 ms counts as expired, stays set and lets the stomp requests below go
    // out. ApiRes_PatchUnitList reads the same hold and clears an expired one.
    const uint32_t held = Api_RoutingHoldMs();
    if (held != 0xFFFFFFFFu && held < 3000) {
        Api_ClearRoutingHold();  // the panel's own patch change: its answers follow
        return;
    }
    // The old answers are cleared before the four requests go out, so the clear cannot wipe an
    // answer to one of them.
    if (Api_GetStompMode() == 1) {
        Api_ClearStompAnswers();
        for (uint32_t k = 0; k < 4; k++)
            IpcReq_StompAssignGet(k);
    }
}

// Updates the slot first, then lets the edit screen, the footswitches, the home scene and the
// computer editor follow. The scene is applied again only when Ui_StompRefreshSlot says that a
// footswitch is concerned.
void ApiRes_EffectOnOff(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 8))
        return;
    const uint32_t unit = Reply_Word(r, 0);
    // Folds a nonzero word to 1, so the slot view and the editor get a plain 0 or 1.
    const uint32_t on = Reply_Word(r, 1) != 0 ? 1 : 0;
    // The chain has slots 0 to 13; a higher number is dropped before it reaches the slot calls.
    if (unit >= 14)
        return;
    uint32_t targeted = 0;
    GuiLock_Call([&] {
        UiChain_UpdateSlotView(unit, on);
        // The edit screen gets the state read back from the chain, so this must stay after
        // UiChain_UpdateSlotView.
        if (static_cast<int32_t>(unit) == get_var_edit_slot())
            Ui_EditUnitOnAnswer(UiChain_SlotOn(unit));
        targeted = Ui_StompRefreshSlot(unit);
    });
    if (targeted)
        Ui_ApplySceneChange(get_var_program_number());
    GuiLock_Call([] { Ui_HomeSceneRefresh(); });
    // Parameter number 0 means on/off to the editor. ApiRes_ParamValue adds 2 to real parameter
    // numbers, so the two cannot be mixed up.
    EfxEditor_NotifyParam(unit, 0, on, nullptr);
}

// The 70 bytes are the unit word, a 33-byte name at offset 4 and a 33-byte caption at 37. Each
// buffer has 34 bytes, so a field with no NUL of its own still gets one. The name matters only for
// the unit being edited; the caption is passed on for whichever unit answered.
void ApiRes_UnitInfo(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 70))
        return;
    const uint32_t unit = Reply_Word(r, 0);
    char name[34], caption[34];
    Reply_Text(r, 4, 33, name, sizeof name, false);
    Reply_Text(r, 37, 33, caption, sizeof caption, false);
    if (static_cast<int32_t>(unit) == get_var_edit_slot()) {
        GuiLock_Call([&] { Ui_UnitTypeNameAnswer(name); });
        Ui_PrefetchInfoAck();
    }
    GuiLock_Call([&] { Ui_StompSetCaption(unit, caption); });
    // Several footswitches may point at the same unit, so the loop does not stop at the first
    // match.
    for (uint32_t k = 0; k < 4; k++) {
        if (Ui_GetFootswitchTarget(k) == static_cast<int32_t>(unit))
            Api_SetUnitInfoPending(k, 0);
    }
}

// An answer for a unit that is no longer being edited is dropped, so a late one cannot move the
// type list's selection. The current type is set before the list locates its entry.
void ApiRes_EffectTypeInfo(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 8) || static_cast<int32_t>(Reply_Word(r, 0)) != get_var_edit_slot())
        return;
    GuiLock_Call([r] {
        Ui_TypeListSetCurrentType(Reply_Word(r, 1));
        Ui_EffectListLocate();
    });
}

// Does its own checks instead of calling Reply_Ok, because a failed status must also reach the UI,
// as a call with false. Only the unit word is needed from the payload.
void ApiRes_EffectImage(const IpcMsgRef* r)
{
    if (!r || !r->payload || r->length < 4 || static_cast<int32_t>(Reply_Word(r, 0)) != get_var_edit_slot())
        return;
    const uint32_t ok = (r->status & 0xFFFF) == 0 ? 1 : 0;
    Ui_ShowEffectPicture(ok != 0);  // takes GuiMutex itself
}

// The report is a leading word, 14 records of 24 bytes and 4 more bytes: 4 + 336 + 4 = 344. It is
// copied so that the names can be terminated without writing into the message.
void ApiRes_UnitLoadReport(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 344))
        return;
    uint8_t report[344];
    std::memcpy(report, r->payload, sizeof report);
    // Byte 22 of each record is forced to 0: offset 26 for unit 0, offset 338 for unit 13.
    for (uint32_t u = 0; u < 14; u++)
        report[4 + 24 * u + 22] = 0;  // each name ends in NUL
    // The effect list code is offered the report first. The panel keeps it as its own load report
    // only when that call returns 0.
    if (!EfxList_CategoryAnswer(report, sizeof report))
        Api_SetUnitLoadReport(report);
}

// Carries a unit's parameter count in byte 4 and starts the fetch of each parameter's description
// and value. Only a slot marked as pending is served, so an unexpected answer sends no requests. A
// count over 18 drops the whole answer, while ApiRes_EffectTypeChange turns it into 0.
void ApiRes_UnitType(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 5))
        return;
    const uint32_t unit = Reply_Word(r, 0);
    const uint32_t count = r->payload[4];
    if (unit >= 14 || !Ui_IsPendingSlot(unit) || count > 18)
        return;
    // A count of 0 sends nothing here, but the UI and the prefetch are still told of it below.
    for (uint32_t i = 0; i < count; i++) {
        IpcReq_EffectParamListGet(unit, i);
        IpcReq_ParamValueGet(unit, i);
    }
    GuiLock_Call([count] { Ui_ParamCountAnswer(count); });
    Ui_PrefetchCountAck(unit, static_cast<int32_t>(count));
}

// Serves reads and steps alike. The display text after the three words is optional, and only the
// edited unit's parameters are shown, but the prefetch is acknowledged for whichever unit
// answered.
void ApiRes_ParamValue(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 12))
        return;
    const uint32_t unit = Reply_Word(r, 0);
    const uint32_t param = Reply_Word(r, 1);
    const uint32_t value = Reply_Word(r, 2);
    char text[64] = "";
    // The length check above keeps this subtraction from wrapping. A 12-byte answer gives n = 0
    // and an empty text; a long text is cut to 63 characters.
    Reply_Text(r, 12, r->length - 12, text, sizeof text, false);
    if (static_cast<int32_t>(unit) == get_var_edit_slot())
        GuiLock_Call([&] {
            Ui_SetParamText(param, text);
            Ui_SetParamValue(param, value);
        });
    Ui_ChainPrefetchAck(unit, param);
    // Only a step is reported to the editor. Its numbers are shifted by 2, so parameter 0 goes out
    // as 2 and leaves 0 for on/off.
    if (r->cmd == IPC_CMD_ParamValueStep)
        EfxEditor_NotifyParam(unit, param + 2, value, text);
}

// Reply_Ok is not used because a refused delete must still be echoed, with result 0. A refusal
// leaves the chain and the screens as they are.
void ApiRes_EffectDelete(const IpcMsgRef* r)
{
    if (!r || !r->payload || r->length < 4)
        return;
    const uint32_t unit = Reply_Word(r, 0);
    if ((r->status & 0xFFFF) != 0) {
        RigSet_TxEfxDelete(unit, 0);
        return;
    }
    // Mode and edited slot are read before the chain changes, so the screen choice below rests on
    // the state before the delete.
    const int32_t mode = get_var_ui_mode();
    const bool edited = static_cast<int32_t>(unit) == get_var_edit_slot();
    GuiLock_Call([&] {
        UiChain_SetSlotCategory(unit, 0);
        Ui_ClearPendingSlot(unit);
        Ui_StompForgetUnit(unit);
        // Mode 1 is left only when its own unit was deleted, mode 2 only when another unit was,
        // and mode 3 is reset only for its own unit. In the other cases the screen stays.
        if (edited && mode == 1)
            Ui_EditReturnHomeArm();
        else if (!edited && mode == 2)
            Ui_TypeListReturnHomeAsync();
        else if (edited && mode == 3)
            Ui_ResetChainEditState();
    });
    RigSet_TxEfxDelete(unit, 1);
    EfxEditor_NotifyChain();
}

// One 100-byte parameter description: index at 0, name at 1, four words from 33 to 48, text at 49,
// kind at 65, two choice texts at 66 and 82, flags at 98 and 99. The message names no unit, so the
// row is taken to belong to the slot being edited, which must be 0 to 13.
void ApiRes_EffectParamList(const IpcMsgRef* r)
{
    // status is not looked at
    if (!r || !r->payload || r->length < 100)
        return;
    const uint32_t i = r->payload[0];
    if (get_var_edit_slot() >= 14 || get_var_edit_slot() < 0 || i >= 18)
        return;
    char name[33], text[17], a[17] = "", b[17] = "";
    Reply_Text(r, 1, 32, name, sizeof name, false);
    Reply_Text(r, 49, 16, text, sizeof text, false);
    // Only kind 2 carries choice texts. For other kinds both strings stay empty and are still
    // passed on, so the row does not keep those of an earlier parameter.
    if (r->payload[65] == 2) {
        Reply_Text(r, 66, 16, a, sizeof a, false);
        Reply_Text(r, 82, 16, b, sizeof b, false);
    }
    // These words start at odd offsets, which Reply_Word cannot reach since it steps in fours from
    // 0. Minimum, maximum and initial value are signed.
    const int32_t minimum = static_cast<int32_t>(IpcMessage_ReadU32(r->payload + 33));
    const int32_t maximum = static_cast<int32_t>(IpcMessage_ReadU32(r->payload + 37));
    const int32_t init = static_cast<int32_t>(IpcMessage_ReadU32(r->payload + 41));
    const uint32_t split = IpcMessage_ReadU32(r->payload + 45);
    GuiLock_Call([&] {
        // Offset 41 is the parameter's initial value: a value that came
        // with ParamValueGet first is kept.
        Ui_SetParamRow(i, name, minimum, maximum, init, split, Ui_IsParamValueKnown(i));
        Ui_SetParamText(i, text);
        Ui_SetParamChoiceTexts(i, a, b);
        Ui_SetHighlightA(i, r->payload[98] != 0);
        Ui_SetHighlightB(i, r->payload[99] != 0);
    });
    // Acknowledged only after the row is filled, so whatever waits for this description finds it
    // in place.
    Ui_PrefetchDescAck(i);
}

// The payload comes in three lengths: 8 bytes give unit and parameter count, 12 add the on/off
// state, 16 add the scene word. Reply_Ok is not used, since a failed change still has to refresh
// the slot and end a pending count.
void ApiRes_EffectTypeChange(const IpcMsgRef* r)
{
    if (!r || !r->payload || r->length < 8)
        return;
    const uint32_t unit = Reply_Word(r, 0);
    if (unit >= 14)
        return;
    // An impossible count is treated as no parameters: 19 becomes 0, so no description is
    // requested for it.
    uint32_t count = Reply_Word(r, 1);
    if (count > 18)
        count = 0;
    const int32_t mode = get_var_ui_mode();
    const bool edited = static_cast<int32_t>(unit) == get_var_edit_slot();
    // Runs before the status is looked at, so the slot shows the reported on/off state even when
    // the change failed.
    if (r->length >= 12) {
        uint32_t targeted = 0;
        GuiLock_Call([&] {
            UiChain_UpdateSlotView(unit, Reply_Word(r, 2) != 0);
            if (edited)
                Ui_EditUnitOnAnswer(UiChain_SlotOn(unit));
            targeted = Ui_StompRefreshSlot(unit);
        });
        if (targeted)
            Ui_ApplySceneChange(get_var_program_number());
        GuiLock_Call([] { Ui_HomeSceneRefresh(); });
        // Outside stomp mode word 3 tells whether the current program is engaged: nonzero passes
        // its number, zero passes -1.
        if (r->length >= 16 && Api_GetStompMode() != 1) {
            Ui_EngagedSceneAnswer(Reply_Word(r, 3) ? get_var_program_number() : -1);
            RigSet_NotifyStateChange();
            Ui_ApplySceneChange(get_var_program_number());
        }
    }
    // Read before Ui_ClearPendingSlot below, which would otherwise hide that this slot was waiting
    // for its parameters.
    const bool pending = Ui_IsPendingSlot(unit);
    // On failure a waiting slot gets its count but no description requests, and it stays pending.
    // The category list is asked for in mode 2 on both paths.
    if ((r->status & 0xFFFF) != 0) {
        if (pending)
            Ui_ParamCountAnswer(count);
        if (mode == 2)
            IpcReq_EffectCategoryListGet(unit);
        return;
    }
    EfxEditor_NotifyChain();
    // Only descriptions are requested here; ApiRes_UnitType asks for the values as well.
    if (pending) {
        for (uint32_t i = 0; i < count; i++)
            IpcReq_EffectParamListGet(unit, i);
        Ui_ParamCountAnswer(count);
    }
    if (mode == 2)
        IpcReq_EffectCategoryListGet(unit);
    GuiLock_Call([&] {
        Ui_EditRefreshAfterTypeChange(unit);
        Ui_ClearPendingSlot(unit);
        // In mode 2 a change of another unit closes the list, while a change of the edited one
        // leaves it open. Mode 3 is the reverse and resets only for the edited unit.
        if (!edited && mode == 2)
            Ui_TypeListReturnHomeAsync();
        else if (edited && mode == 3)
            Ui_ResetChainEditState();
    });
}

// Word 0 is the result, 0 for a completed move; words 1 and 2 describe the move and are present
// from 12 bytes on. A shorter payload still works, but then nothing is echoed and the move is
// taken as the panel's own.
void ApiRes_EffectChainMove(const IpcMsgRef* r)
{
    if (!r)
        return;
    const uint32_t result = r->payload && r->length >= 4 ? Reply_Word(r, 0) : 0;
    const bool full = r->payload && r->length >= 12;
    GuiLock_Call([result] { UiChain_ShowMoveWarning(result); });
    // Starts at 1 so that an answer too short to compare counts as a match.
    uint32_t matched = 1;
    if (full) {
        RigSet_TxEfxMove(Reply_Word(r, 1), Reply_Word(r, 2), result == 0 ? 1 : 0);
        matched = Ui_ChainMoveMatches(Reply_Word(r, 1), Reply_Word(r, 2));
    }
    // A failed move is reported to the chain screen only if it is the one the panel asked for. A
    // failed move from elsewhere must not end the panel's own pending one.
    if (result != 0) {
        if (!full || matched)
            GuiLock_Call([result] { Ui_ChainMoveReply(result); });
        return;
    }
    EfxEditor_NotifyChain();
    const int32_t mode = get_var_ui_mode();
    // Mode 3 survives a move that matches the panel's own and is reset by a foreign one. After
    // that the matching move is completed with 0, and a foreign one is only noted.
    GuiLock_Call([&] {
        if (mode == 1)
            Ui_EditReturnHomeArm();
        else if (mode == 2)
            Ui_TypeListReturnHomeAsync();
        else if (mode == 3 && !matched)
            Ui_ResetChainEditState();
        if (matched)
            Ui_ChainMoveReply(0);
        else
            Ui_NoteChainMoved();
    });
}

// First step of loading the type list: takes the number of entries, sets up an empty list and asks
// for the page at index 0. ApiRes_EffectTypeList then fetches page after page.
void ApiRes_EffectTypeCount(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 8))
        return;
    const ApiEffectListQuery* q = Api_GetEffectListQuery();
    // A mask of 0 on either side matches anything, so only two differing nonzero masks mark an
    // answer as stale.
    if (Reply_Word(r, 0) != 0 && q->mask != 0 && Reply_Word(r, 0) != q->mask)
        return;  // a stale answer
    // The list holds 100 entries. A larger count, such as 101, becomes 0, which leaves the list
    // empty and requests no page.
    uint32_t count = Reply_Word(r, 1);
    if (count > 100)
        count = 0;
    GuiLock_Call([&] {
        Ui_TypeListBegin(count);
        if (r->length >= 12)
            Ui_TypeListScrollToInitial(Reply_Word(r, 2));
    });
    if (count != 0) {
        // The expected index must be set before the request, because ApiRes_EffectTypeList drops a
        // page that does not start there.
        Api_SetEffectListExpected(0);
        IpcReq_EffectTypeListGet(0);
    }
}

// Takes one page: a 20-byte header with mask, first index, entry count and chip word, then 41-byte
// entries. The handler and its own requests form a loop, which ends when the expected index
// becomes -1.
void ApiRes_EffectTypeList(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 20))
        return;
    const ApiEffectListQuery* q = Api_GetEffectListQuery();
    const uint32_t first = Reply_Word(r, 1);
    // The start index must be the one last asked for, so a repeated page or one from a finished
    // load is dropped instead of being stored twice.
    if ((Reply_Word(r, 0) != 0 && q->mask != 0 && Reply_Word(r, 0) != q->mask) ||
        static_cast<int32_t>(first) != q->expectedPage)
        return;
    uint32_t n = Reply_Word(r, 2);
    // A 102-byte payload has room for (102 - 20) / 41 = 2 entries, so a claimed count of 5 is cut
    // to 2.
    const uint32_t room = (r->length - 20) / 41;  // no more entries than the payload holds
    if (n > room)
        n = room;
    // Set under GuiMutex and used after its release, so the request for the next page is not sent
    // from inside the lock.
    int32_t next = -1;
    GuiLock_Call([&] {
        // The chip word is used from the first page only; later pages leave the chips alone.
        if (first == 0)
            Ui_TypeListBuildChips(Reply_Word(r, 4));
        // An empty page ends the load early. The return leaves only the lambda, and next stays -1,
        // so no request follows.
        if (n == 0) {
            Ui_TypeListSort(first);
            Ui_EffectListLocate();
            Api_SetEffectListExpected(-1);
            Ui_EffectListRestore();
            return;
        }
        for (uint32_t k = 0; k < n; k++) {
            const uint32_t index = first + k;
            // Entries past index 99 have no row in the list and are skipped.
            if (index >= 100)
                continue;
            const uint32_t at = 20 + 41 * k;
            const uint8_t* e = r->payload + at;
            // An entry is a word, a 32-byte name at 4 and five single bytes from 36 to 40. The
            // bytes are passed in the call's order, 36, 39, 37, 38, 40, not in payload order.
            Ui_TypeListSetEntry(index, IpcMessage_ReadU32(e), e[36], e[39], e[37], e[38], e[40]);
            char name[33];
            Reply_Text(r, at + 4, 32, name, sizeof name, false);
            Ui_TypeListSetName(index, name);
        }
        Ui_TypeListSort(first + n);
        Ui_EffectListLocate();
        const uint32_t end = first + n;
        // With 60 entries in pages of 24, the end is 24, then 48, and each is requested next; the
        // last page ends at 60, which is not below the count, so loading stops. The limit of 99
        // stops it at the list's capacity too.
        if (static_cast<int32_t>(end) < Ui_TypeListCount() && end <= 99) {
            next = static_cast<int32_t>(end);
            Api_SetEffectListExpected(next);
        } else {
            Api_SetEffectListExpected(-1);
            Ui_EffectListRestore();
        }
    });
    if (next >= 0)
        IpcReq_EffectTypeListGet(static_cast<uint32_t>(next));
}
