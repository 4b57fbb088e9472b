/*
 * Turns the messages fxcore sends on channel 2 into changes of UI variables, calls into the views,
 * echoes to the MIDI editor and follow-up requests. ApiReply_Init enters one handler per command
 * and kind in the channel's table, and the dispatcher calls it with a reference to the message. A
 * handler checks status and length first, then reads words and texts from the payload, and makes
 * its UI calls under GuiMutex through WithGui. Longer lists arrive in pages: the handler of one
 * page asks for the next. Several handlers also mark bits that the start-up and the patch change
 * wait for.
 */
#include "panelfw/Core/api_reply.h"

#include "common/formats/ipc_cmd.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/hooks/board_hooks.h"
#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/led.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/efx_editor.h"
#include "panelfw/Core/midi/efx_list.h"
#include "panelfw/Core/midi/midi_ble.h"
#include "panelfw/Core/midi/midi_din.h"
#include "panelfw/Core/midi/midi_port.h"
#include "panelfw/Core/midi/rig_set.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/ui_calls.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kRight = 1;
constexpr uint32_t kWifiRows = 30;
constexpr uint32_t kRigs = 200;

// Written by two handlers and read through Api_GetFswFunction, hence the atomic access at each
// place.
uint32_t s_FswFunction;
// 34 bytes hold a name of up to 33 bytes and its NUL, which is the limit WifiHistory passes to
// Text.
char s_WifiRow[kWifiRows][34];
// -128 stands for a strength not known yet. Ui_WifiRssiToLevel gives level 1 for it, and WifiState
// then shows 4 as long as a network name is set.
int8_t s_WifiRssi = -128;
char s_WifiSsid[34];

void WifiState();

// One UI call under GuiMutex (none before the GUI exists).
template <typename F>
void WithGui(F f)
{
    // The mutex is taken with xSemaphoreTake, which does not nest: f must not call WithGui again,
    // nor a function that takes GuiMutex itself, or the task would wait for itself without end.
    SemaphoreHandle_t m = Gui_Mutex();
    if (m)
        xSemaphoreTake(m, portMAX_DELAY);
    f();
    if (m)
        xSemaphoreGive(m);
}

bool Ok(const IpcMsgRef* r, uint32_t minimum)
{
    // A minimum above 0 also proves that there is a payload, so Ok(r, 8) allows Word(r, 0) and
    // Word(r, 1). The status counts for responses alone; a notification passes whatever its status
    // field holds.
    return r && (minimum == 0 || (r->payload && r->length >= minimum)) && (r->kind != RES || (r->status & 0xFFFF) == 0);
}

// The low 16 bits of a response's status (0 for notifications).
uint32_t Status(const IpcMsgRef* r)
{
    return r->kind == RES ? (r->status & 0xFFFF) : 0;
}

// Makes no length check of its own: word i needs a payload of 4 * i + 4 bytes, so Word(r, 2) needs
// an earlier check for 12.
uint32_t Word(const IpcMsgRef* r, uint32_t i)
{
    return IpcMessage_ReadU32(r->payload + 4 * i);
}

// A NUL-terminated copy of at most n bytes of the payload at off, without
// trailing spaces when trim.
void Text(const IpcMsgRef* r, uint32_t off, uint32_t n, char* out, uint32_t size, bool trim)
{
    // The copy ends at the payload's end, at n bytes, at a NUL or when out is full but for its own
    // NUL, whichever comes first. With n 33 and size 34 a text of 33 bytes fits whole.
    uint32_t len = 0;
    while (off + len < r->length && len < n && len + 1 < size && r->payload[off + len])
        len++;
    std::memcpy(out, r->payload + off, len);
    out[len] = 0;
    while (trim && len > 0 && out[len - 1] == ' ')
        out[--len] = 0;
}

void ShowPopup(const char* title, const char* text, const PopupButton* buttons, uint32_t count)
{
    WithGui([=] { Ui_ShowPopup(0, kRight, title, text, buttons, count, 1); });
}


void Set(IpcCellHandler* table, uint32_t cmd, uint32_t kind, IpcCellHandler h)
{
    // The table is flat, ordered by command and then by kind. A second Set for the same pair
    // replaces the first handler.
    table[cmd * kIpcKindCount + kind] = h;
}

// ---- link and start-up ----
void StartupDone(const IpcMsgRef*)
{
    // The result is 1 just when the start-up wait had already given up; the initial state has to
    // be asked for again then, because its mask was cleared.
    if (Api_OnStartupDone())
        Ui_RequestInitialState();
}

// One handler for four version answers: Which picks the text variable, so the order of kNames must
// follow the numbers used in ApiReply_Init. A failed or empty answer shows dashes.
template <uint32_t Which>
void Version(const IpcMsgRef* r)
{
    static const char* const kNames[] = {"system_version_text", "boot1_version_text", "boot2_version_text",
                                         "contents_version_text"};
    char text[64] = "---";
    if (r && r->payload && r->length > 0 && (r->status & 0xFFFF) == 0)
        Text(r, 0, r->length, text, sizeof text, false);
    // A payload that begins with NUL passes the length check but leaves the text empty, so the
    // dashes are put back.
    if (!text[0])
        std::strcpy(text, "---");
    WithGui([&] { set_var_text(kNames[Which], text); });
    if (Which == 0) {
        // The ports that answer the identity request.
        MidiPort_SetVersion(MidiUsb_Port(), text);
        MidiPort_SetVersion(MidiBle_Port(), text);
    }
}

// Builds one text from six variables, with int_236 in second place. Its callers already hold
// GuiMutex, so it sets the text directly and must not go through WithGui.
void BoardIdText()
{
    char text[16];
    std::snprintf(text, sizeof text, "%d%d%d%d%d%d", get_var_int("int_231"), get_var_int("int_236"),
                  get_var_int("int_232"), get_var_int("int_233"), get_var_int("int_234"),
                  get_var_int("int_235"));
    set_var_text("str_352", text);
}

void BoardId(const IpcMsgRef* r)
{
    if (!Ok(r, 1))
        return;
    WithGui([r] {
        set_var_int("int_231", r->payload[0]);
        BoardIdText();
    });
}

void FwChecksum(const IpcMsgRef* r)
{
    // In a response the first word must not be 0 for the checksum in the second word to count; a
    // notification is taken without that test.
    if (!Ok(r, 8) || (r->kind == RES && Word(r, 0) == 0))
        return;
    Api_SetFwChecksum(Word(r, 1));
    WithGui([] { BoardIdText(); });
}

void RomCheckTime(const IpcMsgRef* r)
{
    char text[16] = "--:--:--";
    if (Ok(r, 1))
        Text(r, 0, 15, text, sizeof text, false);
    // Covers an answer that passed the check but held no text; a failed one never replaced the
    // dashes.
    if (!text[0])
        std::strcpy(text, "--:--:--");
    WithGui([&] { set_var_text("rom_check_time_text", text); });
}

void NandErase(const IpcMsgRef* r)
{
    Log_Print(0, "[API] NandErase status=%lu", static_cast<unsigned long>(r ? r->status : 0));
}

// ---- settings ----
struct SettingRow {
    uint32_t cmd;
    uint32_t id;
};
// Pairs a notification command with the listener id it is reported under: command 149 reaches
// listener 15, the one usb_mode.cpp registers. Id 5 is not in the table because AutoSave reports
// it itself. ApiReply_Init walks the same table to enter the handlers, so a new row needs no other
// change here.
const SettingRow kSettings[] = {
    {74, 1},   {80, 2},   {83, 3},   {86, 4},   {116, 6},  {119, 7},  {249, 8},  {246, 9},  {122, 10}, {125, 11},
    {182, 12}, {185, 13}, {188, 14}, {149, 15}, {152, 16}, {146, 17}, {155, 18}, {158, 19}, {161, 20}, {164, 21},
    {167, 22}, {170, 23}, {173, 24}, {176, 25}, {179, 26}, {137, 27}, {140, 28}, {143, 29}, {89, 30},  {92, 31},
    {95, 32},  {98, 33},  {101, 34}, {104, 35}, {107, 36}, {110, 37}, {131, 38}, {77, 39},  {128, 40},
};

void SettingChanged(const IpcMsgRef* r)
{
    if (!Ok(r, 4))
        return;
    for (const SettingRow& s : kSettings) {
        if (s.cmd == r->cmd)
            return Api_NotifyListeners(s.id, Word(r, 0));
    }
}

void AutoSave(const IpcMsgRef* r)
{
    if (!Ok(r, 4))
        return;
    // With auto-save on, the save button has no use and is hidden. With it off, the button depends
    // on whether the patch is edited, so that is asked for and PatchEditedAnswer sets the button.
    if (Word(r, 0))
        WithGui([] { Ui_ShowSaveButton(0); });
    else
        IpcReq_PatchEditedGet();
    Api_NotifyListeners(5, Word(r, 0));
}

void PatchEditedAnswer(const IpcMsgRef* r)
{
    // The effect-list side sees the answer first; a non-zero result means that the question was
    // its own, and the save button is left alone.
    if (!Ok(r, 4) || EfxList_EditedAnswer(Word(r, 0)))
        return;
    const uint32_t edited = Word(r, 0);
    WithGui([edited] { Ui_ShowSaveButton(edited ? 1 : 0); });
}

void PatchEditedChanged(const IpcMsgRef* r)
{
    if (!Ok(r, 4))
        return;
    EfxList_EditedChanged(Word(r, 0));
    // An edit does not show the button at once: the auto-save setting is asked for first, as the
    // button stays hidden while that is on. A value of 0 needs no question and hides it directly.
    if (Word(r, 0) == 1)
        IpcReq_AutoSaveGet();
    else if (Word(r, 0) == 0)
        WithGui([] { Ui_ShowSaveButton(0); });
}

void OnOffAssign(const IpcMsgRef* r)
{
    if (Ok(r, 4))
        WithGui([r] { UiChain_SetOnfAssignMask(Word(r, 0)); });
}

// A failed answer to the editor's own change only takes its echo.
void RoutingAssign(const IpcMsgRef* r)
{
    if (r && Status(r))
        return RigSet_TxRoutingAssign(0, Status(r));
    if (!Ok(r, 4))
        return;
    __atomic_store_n(&s_FswFunction, Word(r, 0), __ATOMIC_RELAXED);
    WithGui([r] { RigMenu_OnExtSwitch(Word(r, 0)); });
    RigSet_TxRoutingAssign(Word(r, 0), 0);
}

void Bpm(const IpcMsgRef* r)
{
    if (!Ok(r, 4))
        return;
    // The callback is optional, while the editor is told in either case.
    if (Api_BpmCallback())
        Api_BpmCallback()(Word(r, 0));
    RigSet_TxBpm(Word(r, 0));
}

void RigVolume(const IpcMsgRef* r)
{
    if (!Ok(r, 4))
        return;
    WithGui([r] { RigMenu_OnRigVolume(Word(r, 0)); });
    RigSet_TxRigVolume(Word(r, 0));
}

void SceneVolume(const IpcMsgRef* r)
{
    if (!Ok(r, 8))
        return;
    WithGui([r] { RigMenu_OnProgramVolume(Word(r, 0), Word(r, 1)); });
    RigSet_TxSceneVolume(Word(r, 0), Word(r, 1));
}

void PedalAssign(const IpcMsgRef* r)
{
    if (r && Status(r))
        return RigSet_TxPedalAssign(0, Status(r));
    if (!Ok(r, 4))
        return;
    WithGui([r] { RigMenu_OnPedalAssign(Word(r, 0)); });
    RigSet_TxPedalAssign(Word(r, 0), 0);
}

void PedalVolRange(const IpcMsgRef* r)
{
    // A failed set (197) is echoed to the editor with its status. A failed read (198) is not: it
    // ends at the Ok check below.
    if (r && Status(r) && r->cmd == 197)
        return RigSet_TxPedalRange(0, 0, Status(r));
    if (!Ok(r, 12))
        return;
    WithGui([r] { RigMenu_OnPedalRange(Word(r, 0), Word(r, 1), Word(r, 2)); });
    // A read the editor's pending bound asked for is reported by the set's
    // answer that follows, not as the old range.
    if (r->cmd == 198 && RigSet_PedalRangeAnswer(Word(r, 1), Word(r, 2)))
        return;
    // The editor hears the range just when the first word is 1, though the rig menu above gets all
    // three words in any case.
    if (Word(r, 0) == 1)
        RigSet_TxPedalRange(Word(r, 1), Word(r, 2), 0);
}

// The library results go to the editor; in the type list the view goes home.
template <void (*Pass)(uint32_t, int32_t, uint32_t, uint32_t)>
void ListResult(const IpcMsgRef* r)
{
    if (!Ok(r, 16))
        return;
    Pass(Word(r, 0), static_cast<int32_t>(Word(r, 1)), Word(r, 2), Word(r, 3));
    // Command 276 leaves the type list for a first word of 0 or 1; the other commands that use
    // this template always do. The ui mode 2 tested below is the type list.
    const bool home = r->cmd != 276 || Word(r, 0) <= 1;
    if (home && get_var_ui_mode() == 2)
        WithGui([] { Ui_TypeListReturnHomeAsync(); });
}

void SyncResult(const IpcMsgRef* r)
{
    if (!Ok(r, 12))
        return;
    EfxList_SyncResult(Word(r, 0), Word(r, 1), static_cast<int32_t>(Word(r, 2)));
    // A second word of 0 keeps the type list open; any other value sends the view home.
    if (Word(r, 1) != 0 && get_var_ui_mode() == 2)
        WithGui([] { Ui_TypeListReturnHomeAsync(); });
}

void UsageDone(const IpcMsgRef* r)
{
    if (Ok(r, 8))
        EfxList_UsageDone(Word(r, 0), Word(r, 1));
}

void UsageData(const IpcMsgRef* r)
{
    // The second word is the data's length, which must fit in what follows the 8-byte head. Ok has
    // proved at least 8 bytes by then, so the subtraction cannot wrap.
    if (Ok(r, 8) && Word(r, 1) <= r->length - 8)
        EfxList_UsageData(Word(r, 0), r->payload + 8, Word(r, 1));
}

void RigSettings(const IpcMsgRef* r)
{
    if (Ok(r, 320))
        RigSet_SettingsAnswer(r->payload);
}

void RigComment(const IpcMsgRef* r)
{
    // 412 bytes are two words and 404 bytes of text. A failed or short answer is still reported,
    // with no text, so that the editor gets a reply.
    if (Ok(r, 412))
        RigSet_TxRigComment(Word(r, 1), reinterpret_cast<const char*>(r->payload + 8), 404, Word(r, 0));
    else
        RigSet_TxRigComment(0, nullptr, 0, 0);
}

void PatchInit(const IpcMsgRef* r)
{
    if (Ok(r, 8))
        RigSet_TxRigDelete(Word(r, 1));
}

void ManualStore(const IpcMsgRef* r)
{
    // The busy overlay ends before the message is looked at, so that it also goes away when there
    // is none.
    WithGui([] { Ui_BusyOverlayEnd(1); });
    if (!r)
        return;
    const uint32_t stored = (r->status & 0xFF) == 0 ? 1 : 0;  // byte 8 of the reference
    EfxEditor_SavePatchResult(1, stored);
}

template <void (*Tx)(uint32_t, uint32_t)>
void Echo2(const IpcMsgRef* r)
{
    if (Ok(r, 8))
        Tx(Word(r, 0), Word(r, 1));
}

void ParamSlotSet(const IpcMsgRef* r)
{
    if (Ok(r, 12))
        RigSet_TxParamSlot(Word(r, 0), Word(r, 1), Word(r, 2));
}

void OnOffAssignChange(const IpcMsgRef* r)
{
    if (!Ok(r, 12))
        return;
    // The third word is a mask with one bit per unit, and the echo carries the bit of the changed
    // unit: unit 3 with mask 0x08 gives 1. Units from 32 up give 0, as a shift that wide is not
    // defined.
    const uint32_t unit = Word(r, 1);
    RigSet_TxOnOffCtrl(Word(r, 0), unit, unit < 32 ? (Word(r, 2) >> unit) & 1 : 0);
}

void RigNameSet(const IpcMsgRef* r)
{
    if (Ok(r, 72))
        RigSet_TxRigName(reinterpret_cast<const char*>(r->payload + 8), 64);
}

void ProgramNameSet(const IpcMsgRef* r)
{
    if (Ok(r, 72))
        RigSet_TxProgramName(Word(r, 1), reinterpret_cast<const char*>(r->payload + 8), 64);
}

// ---- rigs and scenes ----
void PatchInfo(const IpcMsgRef* r)
{
    // The payload is one word and one byte. A byte of 0 takes the patch as the new rig and reads
    // its units, names and on/off assignment; any other value moves by rig_step from the current
    // rig.
    if (!Ok(r, 5))
        return;
    const uint32_t patch = Word(r, 0);
    if (r->payload[4] == 0) {
        WithGui([patch] { set_var_int("rig_number", static_cast<int32_t>(patch)); });
        IpcReq_PatchUnitListGet(patch);
        IpcReq_PatchNameGet(patch);
        IpcReq_PatchListGet(patch);
        IpcReq_OnOffAssignGet(static_cast<uint32_t>(get_var_program_number()));
    } else {
        // The rig step is read under GuiMutex: a footswitch pair sends this
        // request and then, under the same hold, its undo of the single
        // press, which must reach fxcore before the rig change.
        int32_t next = 0;
        WithGui([&next] { next = get_var_rig_number() + get_var_int("rig_step"); });
        // The step wraps at both ends of the 200 rigs: from rig 0 a step of -1 gives 199, and from
        // 199 a step of 1 gives 0.
        if (next < 0)
            next = kRigs - 1;
        if (next >= static_cast<int32_t>(kRigs))
            next = 0;
        IpcReq_PatchSelectReq(static_cast<uint32_t>(next));
    }
}

void PatchName(const IpcMsgRef* r)
{
    if (!Ok(r, 36))
        return;
    char name[33];
    Text(r, 4, 32, name, sizeof name, true);
    WithGui([&] { set_var_text("rig_name", name); });
    // The initial-state bit is set for whichever rig was answered, the patch answer below just for
    // the rig that is current now. Bits 0 to 3 belong to the unit list, this name, the program
    // names and the scene, bits 4 to 7 to the footswitch functions.
    Api_MarkInitialState(1);
    if (static_cast<int32_t>(Word(r, 0)) == get_var_rig_number())
        Api_MarkPatchAnswer(1);
}

void PatchList(const IpcMsgRef* r)
{
    if (!Ok(r, 8))
        return;
    const uint32_t first = Word(r, 0);
    uint32_t count = Word(r, 1);
    const uint32_t room = (r->length - 8) / 33;  // no more entries than the payload holds
    if (count > room)
        count = room;
    WithGui([&] {
        // All four names are written each time: with a count of 2, programs 3 and 4 become empty
        // and do not keep the names of the former rig.
        for (uint32_t i = 0; i < 4; i++) {
            char key[16], name[33] = "";
            std::snprintf(key, sizeof key, "program_name_%u", static_cast<unsigned>(i + 1));
            if (i < count)
                Text(r, 8 + 33 * i, 32, name, sizeof name, true);
            set_var_text(key, name);
        }
        RigMenu_OnProgramNames();
    });
    Api_MarkInitialState(2);
    if (static_cast<int32_t>(first) == get_var_rig_number())
        Api_MarkPatchAnswer(2);
}

void PatchNameRead(const IpcMsgRef* r)
{
    if (!Ok(r, 12))
        return;
    const uint32_t first = Word(r, 0);
    uint32_t count = Word(r, 1);
    const uint32_t total = Word(r, 2);
    // An entry takes 37 bytes, with the name 4 bytes in. The count from the message is cut to the
    // whole entries that the payload really holds.
    const uint32_t room = (r->length - 12) / 37;
    if (count > room)
        count = room;
    // 0 marks the first page of a read. It is taken before Api_AddRigNames changes the count,
    // because the steps below still need to know it.
    const uint32_t before = Api_GetRigNameCount();
    int32_t next = -1;
    WithGui([&] {
        if (before == 0) {
            set_var_int("rig_count", static_cast<int32_t>(total));
            // Rows from the total up to 199 are emptied once, on the first page, so that no old
            // names stay behind a shorter list.
            for (uint32_t i = total; i < 200; ++i)
                Ui_RigNameStore(i, "");
        }
        for (uint32_t k = 0; k < count && first + k <= 199; ++k) {
            char name[33];
            Text(r, 12 + 37 * k + 4, 32, name, sizeof name, true);
            Ui_RigNameStore(first + k, name);
        }
        Api_AddRigNames(count);
        if (before == 0)
            Ui_RigListPlaceDeferred();
        const uint32_t have = Api_GetRigNameCount();
        // A read may start in the middle, so the pages run to the end and then go on from 0 until
        // enough names are in. With a total of 200, a page of 20 from 60 asks for 80; the page
        // that ends at 200 asks for 0 if names are still missing. An empty page ends the read,
        // unless it was the first and did not start at 0.
        if (count > 0 && first + count < total)
            next = have < total && first + count <= 199 ? static_cast<int32_t>(first + count) : -1;
        else if (count > 0)
            next = have < total ? 0 : -1;
        else
            next = before == 0 && first != 0 ? 0 : -1;
        if (next < 0)
            Ui_RigListNamesDone();
    });
    // Asked for after WithGui has returned, so GuiMutex is not held while the request goes out.
    if (next >= 0)
        IpcReq_PatchNameReadNext(static_cast<uint32_t>(next));
}

void CurrentScene(const IpcMsgRef* r)
{
    if (!Ok(r, 4))
        return;
    // Before the notification the wait has timed out but the start is not done; the scene is asked
    // for again once StartupDone arrives.
    if (Api_IsStartupTimedOut() && !Api_IsStartupDone())
        return;  // before a late StartupDone
    const int32_t scene = static_cast<int32_t>(Word(r, 0));
    WithGui([scene] {
        set_var_int("program_number", scene);
        Ui_ClearRequestedScene(scene);
        set_var_int("int_242", -1);
    });
    RigSet_NotifyStateChange();
    Ui_ApplySceneChange(scene);
    Api_MarkInitialState(3);
}

void SceneSelect(const IpcMsgRef* r)
{
    bool hold = false;
    // This runs before the status check, so an expired hold is cleared even when the answer
    // failed. 0xFFFFFFFF means that no hold is running, and one younger than 3000 ms is kept.
    if (Api_TakeSceneSelectStored()) {
        const uint32_t held = Api_RoutingHoldMs();
        if (held != 0xFFFFFFFFu) {
            if (held < 3000)
                hold = true;
            else
                Api_ClearRoutingHold();
        }
    }
    if (!Ok(r, 4))
        return;
    const int32_t scene = static_cast<int32_t>(Word(r, 0));
    WithGui([scene] {
        set_var_int("program_number", scene);
        Ui_ClearRequestedScene(scene);
        set_var_int("int_242", -1);
    });
    Ui_ListUpdateAsync(1);  // takes GuiMutex itself
    RigSet_NotifyStateChange();
    // While the hold runs, the variables above are set, but the editor is not told and the scene
    // is not applied.
    if (hold)
        return;
    EfxEditor_NotifyScene(static_cast<uint32_t>(scene));
    Ui_ApplySceneChange(scene);
    WithGui([scene] { Ui_MarkActiveScene(scene); });
}

void Routing(const IpcMsgRef* r)
{
    if (!Ok(r, 28))
        return;
    WithGui([r] { UiChain_SetRouting(Word(r, 0), Word(r, 1), Word(r, 2)); });
    const uint32_t held = Api_RoutingHoldMs();
    // The first answer within 3000 ms ends the hold and asks for nothing more. At 3000 ms or
    // later, or with no hold, the footswitch assignments are read again if stomp mode is on.
    if (held != 0xFFFFFFFFu && held < 3000) {
        Api_ClearRoutingHold();  // the panel's own patch change: its answers follow
        return;
    }
    if (Api_GetStompMode() == 1) {
        Api_ClearStompAnswers();
        for (uint32_t k = 0; k < 4; k++)
            IpcReq_StompAssignGet(k);
    }
}

void SceneSlotStep(const IpcMsgRef* r)
{
    // In stomp mode the answer is ignored; StompMode and PatchChanged keep int_242 at -1 there.
    // Otherwise int_242 holds the scene when the second word is set and -1 when it is not.
    if (!Ok(r, 8) || Api_GetStompMode() == 1)
        return;
    const int32_t scene = static_cast<int32_t>(Word(r, 0));
    WithGui([r, scene] { set_var_int("int_242", Word(r, 1) ? scene : -1); });
    RigSet_NotifyStateChange();
    Ui_ApplySceneChange(scene);
    Ui_RepressAfterStep();
    EfxEditor_NotifyChain();
}

void SceneParam(const IpcMsgRef* r)
{
    // An answer for a slot that is no longer being edited is dropped, so that it cannot select a
    // preset for the wrong unit.
    if (!Ok(r, 8) || static_cast<int32_t>(Word(r, 0)) != get_var_edit_slot())
        return;
    WithGui([r] { UiChain_SelectPreset(Word(r, 1)); });
    IpcReq_SceneStore(Word(r, 1));
}

void SceneParamList(const IpcMsgRef* r)
{
    if (!Ok(r, 20))
        return;
    const uint32_t v[4] = {Word(r, 1), Word(r, 2), Word(r, 3), Word(r, 4)};
    WithGui([r, &v] { UiChain_SetSceneParams(Word(r, 0), v); });
}

void EffectOnOff(const IpcMsgRef* r)
{
    if (!Ok(r, 8))
        return;
    const uint32_t unit = Word(r, 0);
    // Any non-zero value becomes 1, so that the view and the editor get a plain flag.
    const uint32_t on = Word(r, 1) != 0 ? 1 : 0;
    if (unit >= 14)
        return;
    uint32_t targeted = 0;
    WithGui([&] {
        // The slot view is updated first, because edit_unit_on is then read back from it through
        // UiChain_SlotOn.
        UiChain_UpdateSlotView(unit, on);
        if (static_cast<int32_t>(unit) == get_var_edit_slot())
            set_var_int("edit_unit_on", static_cast<int32_t>(UiChain_SlotOn(unit)));
        targeted = Ui_StompRefreshSlot(unit);
    });
    // Set when a footswitch shows this unit. The scene change is applied after the lambda, so that
    // it runs without GuiMutex held.
    if (targeted)
        Ui_ApplySceneChange(get_var_program_number());
    WithGui([] { Ui_HomeSceneRefresh(); });
    EfxEditor_NotifyParam(unit, 0, on, nullptr);
}

void UnitInfo(const IpcMsgRef* r)
{
    // 70 bytes are the unit and two text fields of 33 bytes each, at offsets 4 and 37.
    if (!Ok(r, 70))
        return;
    const uint32_t unit = Word(r, 0);
    char name[34], caption[34];
    Text(r, 4, 33, name, sizeof name, false);
    Text(r, 37, 33, caption, sizeof caption, false);
    if (static_cast<int32_t>(unit) == get_var_edit_slot()) {
        WithGui([&] { set_var_text("unit_type_name", name); });
        Ui_PrefetchInfoAck();
    }
    WithGui([&] { Ui_StompSetCaption(unit, caption); });
    // Ends the wait that StompAssign began when it asked for this unit's info. More than one
    // footswitch can have the same target, so all four are checked.
    for (uint32_t k = 0; k < 4; k++) {
        if (Ui_GetFootswitchTarget(k) == static_cast<int32_t>(unit))
            Api_SetUnitInfoPending(k, 0);
    }
}

void EffectTypeInfo(const IpcMsgRef* r)
{
    if (!Ok(r, 8) || static_cast<int32_t>(Word(r, 0)) != get_var_edit_slot())
        return;
    WithGui([r] {
        Ui_TypeListSetCurrentType(Word(r, 1));
        Ui_EffectListLocate();
    });
}

void EffectImage(const IpcMsgRef* r)
{
    if (!r || !r->payload || r->length < 4 || static_cast<int32_t>(Word(r, 0)) != get_var_edit_slot())
        return;
    // The status is read by hand and not through Ok, because a failed picture must still reach the
    // view, as a 0.
    const uint32_t ok = (r->status & 0xFFFF) == 0 ? 1 : 0;
    Ui_ShowEffectPicture(ok != 0);  // takes GuiMutex itself
}

void UnitLoadReport(const IpcMsgRef* r)
{
    if (!Ok(r, 344))
        return;
    // The report is copied because the name ends are written into it. The entries take 24 bytes
    // each from offset 4, so the last NUL, for unit 13, goes to byte 4 + 312 + 22 = 338, within
    // the 344.
    uint8_t report[344];
    std::memcpy(report, r->payload, sizeof report);
    for (uint32_t u = 0; u < 14; u++)
        report[4 + 24 * u + 22] = 0;  // each name ends in NUL
    // The effect-list side may have asked for the report itself; the general copy is set just when
    // it does not claim the answer.
    if (!EfxList_CategoryAnswer(report, sizeof report))
        Api_SetUnitLoadReport(report);
}

void StompMode(const IpcMsgRef* r)
{
    if (r && Status(r))
        return RigSet_TxFswMode(0, Status(r));
    if (!Ok(r, 4))
        return;
    const uint32_t mode = Word(r, 0);
    // Compared before the new mode is stored in the lambda; afterwards the two would always be
    // equal and the views would not follow the change.
    const bool changed = Api_GetStompMode() != mode;
    WithGui([&] {
        Api_SetStompMode(mode);
        set_var_int("stomp_mode", static_cast<int32_t>(mode));
        if (mode == 1) {
            set_var_int("int_242", -1);
            RigSet_NotifyStateChange();
        }
        if (changed) {
            Ui_ListRefresh();
            Ui_EditReturnHomeArm();
            Ui_AssignReturnHomeAsync();
            Ui_ApplyPendingSelect();
        }
        // Leaving stomp mode drops the footswitch targets; in stomp mode the assignments asked for
        // below bring new ones.
        if (mode != 1)
            Ui_StompClearTargets();
        RigMenu_OnRigMode(mode);
    });
    if (changed) {
        if (mode == 1)
            Ui_ListUpdateAsync(2);
        if (get_var_int("rig_menu_tab") != 5)
            Ui_MenuUpdateAsync();
        RigSet_TxFswMode(mode, 0);
    }
    // The assignments are read again even when the mode did not change, so an answer to a plain
    // read also refreshes them.
    if (mode == 1) {
        Api_ClearStompAnswers();
        for (uint32_t k = 0; k < 4; k++)
            IpcReq_StompAssignGet(k);
    }
    IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
    Ui_ApplySceneChange(get_var_program_number());
    Ui_RefreshLeds();
}

void StompAssign(const IpcMsgRef* r)
{
    if (!Ok(r, 8))
        return;
    const uint32_t k = Word(r, 0);
    // Keeps 14 bits, one for each of the units 0 to 13.
    const uint32_t units = Word(r, 1) & 0x3FFF;
    int32_t before = -1, after = -1;
    uint32_t changed = 0;
    WithGui([&] {
        // The target is read before and after the change: the old one is needed to tell the editor
        // which unit was taken away, the new one to ask for its info.
        before = Ui_GetFootswitchTarget(k);
        changed = Ui_StompApplyAssign(k, units);
        after = Ui_GetFootswitchTarget(k);
    });
    // Command 253 shares this handler but is not echoed to the editor. Of the assigned units the
    // editor hears the lowest: 0x0028 has bits 3 and 5 set, so 3 is sent. The search loop ends
    // because units is not 0 there.
    if (r->cmd == 252 || r->cmd == 254) {
        if (units) {
            uint32_t lowest = 0;
            while (!(units & (1u << lowest)))
                lowest++;
            RigSet_TxStompAssign(k, lowest, 1);
        } else {
            // With nothing assigned, the unit that was the target before is reported as removed,
            // or 14, one past the last unit, when there was none.
            RigSet_TxStompAssign(k, before >= 0 ? static_cast<uint32_t>(before) : 14, 0);
        }
    }
    if (k < 4) {
        // Answers 7 to 10 belong to the four assignments. The info is marked as pending before it
        // is asked for, so that its answer finds the mark and clears it.
        Api_MarkPatchAnswer(7 + k);
        if (after >= 0) {
            Api_SetUnitInfoPending(k, 1);
            IpcReq_UnitInfoGet(static_cast<uint32_t>(after));
        }
    }
    if (changed)
        Ui_ApplySceneChange(get_var_program_number());
}

void PatchStoreMove(const IpcMsgRef* r)
{
    if (!r)
        return;
    const bool ok = (r->status & 0xFFFF) == 0;
    // For command 66 the editor's pending store is offered the result first; if it takes it, the
    // general copy echo below must not follow.
    if (r->cmd == 66 && EfxEditor_SavePatchResult(2, ok ? 1 : 0))
        return;  // the editor's own store took the answer
    if (!r->payload || r->length < 12)
        return;
    // A failed copy or move is echoed too, with a last argument of 0; just a success also reports
    // the program change.
    RigSet_TxRigCopyMove(Word(r, 1), Word(r, 2), r->cmd == 66 ? 1 : 0, ok ? 1 : 0);
    if (ok)
        EfxEditor_NotifyProgram(Word(r, 2));
}

void ProgramCopyMove(const IpcMsgRef* r)
{
    if (!r || !r->payload || r->length < 12)
        return;
    // Command 69 is echoed as a copy and 70 as a move, with the result as the last argument. The
    // footswitches are redrawn after a success alone.
    RigSet_TxProgramCopyMove(Word(r, 1), Word(r, 2), r->cmd == 69 ? 1 : 0, Status(r) == 0 ? 1 : 0);
    if (Status(r))
        return;
    WithGui([] { Ui_RefreshFootswitches(); });
}

void UnitType(const IpcMsgRef* r)
{
    if (!Ok(r, 5))
        return;
    const uint32_t unit = Word(r, 0);
    const uint32_t count = r->payload[4];
    // Just a unit that still waits for its parameters is read, so a late answer for an abandoned
    // unit starts no requests. A count above 18 is not taken, as the editor has 18 parameter rows.
    if (unit >= 14 || !Ui_IsPendingSlot(unit) || count > 18)
        return;
    for (uint32_t i = 0; i < count; i++) {
        // Two requests go out per parameter, its description and its value. The answers may come
        // in either order, and ParamList keeps a value that was there first.
        IpcReq_EffectParamListGet(unit, i);
        IpcReq_ParamValueGet(unit, i);
    }
    WithGui([count] { set_var_int("param_count", static_cast<int32_t>(count)); });
    Ui_PrefetchCountAck(unit, static_cast<int32_t>(count));
}

void ParamValue(const IpcMsgRef* r)
{
    if (!Ok(r, 12))
        return;
    const uint32_t unit = Word(r, 0);
    const uint32_t param = Word(r, 1);
    const uint32_t value = Word(r, 2);
    char text[64] = "";
    // The text takes whatever follows the three words; with exactly 12 bytes it is empty.
    Text(r, 12, r->length - 12, text, sizeof text, false);
    if (static_cast<int32_t>(unit) == get_var_edit_slot())
        WithGui([&] {
            Ui_SetParamText(param, text);
            Ui_SetParamValue(param, value);
        });
    // Acknowledged even if the unit is not the edited one, so that the prefetch does not wait for
    // an answer that has already come.
    Ui_ChainPrefetchAck(unit, param);
    // Parameters are sent with 2 added, so parameter 0 goes out as 2; number 0 is already used for
    // the unit's on/off state in EffectOnOff. Command 60 has the same payload but is not echoed.
    if (r->cmd == 19)
        EfxEditor_NotifyParam(unit, param + 2, value, text);
}

void EffectDelete(const IpcMsgRef* r)
{
    if (!r || !r->payload || r->length < 4)
        return;
    const uint32_t unit = Word(r, 0);
    // The status is checked here and not by Ok, since a failed delete still has to be reported to
    // the editor with its unit.
    if ((r->status & 0xFFFF) != 0) {
        RigSet_TxEfxDelete(unit, 0);
        return;
    }
    const int32_t mode = get_var_ui_mode();
    const bool edited = static_cast<int32_t>(unit) == get_var_edit_slot();
    WithGui([&] {
        UiChain_SetSlotCategory(unit, 0);
        Ui_ClearPendingSlot(unit);
        Ui_StompForgetUnit(unit);
        // What the view does depends on whether it shows the deleted unit: the editor leaves just
        // when its own unit is gone, the type list when another one is, and the chain edit starts
        // over for its own unit.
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

void ParamList(const IpcMsgRef* r)
{
    // status is not looked at
    if (!r || !r->payload || r->length < 100)
        return;
    // The payload is packed: the index in byte 0, the name from 1, four words from 33, the text
    // from 49, a kind in 65, two texts from 66 and 82, and two flags in 98 and 99. That is 100
    // bytes in all, the length checked above.
    const uint32_t i = r->payload[0];
    if (get_var_edit_slot() >= 14 || get_var_edit_slot() < 0 || i >= 18)
        return;
    char name[33], text[17], a[17] = "", b[17] = "";
    Text(r, 1, 32, name, sizeof name, false);
    Text(r, 49, 16, text, sizeof text, false);
    // The two 16-byte texts are read just for kind 2; otherwise both stay empty and clear those of
    // an earlier parameter in the row.
    if (r->payload[65] == 2) {
        Text(r, 66, 16, a, sizeof a, false);
        Text(r, 82, 16, b, sizeof b, false);
    }
    const int32_t minimum = static_cast<int32_t>(IpcMessage_ReadU32(r->payload + 33));
    const int32_t maximum = static_cast<int32_t>(IpcMessage_ReadU32(r->payload + 37));
    const int32_t init = static_cast<int32_t>(IpcMessage_ReadU32(r->payload + 41));
    const uint32_t split = IpcMessage_ReadU32(r->payload + 45);
    WithGui([&] {
        // Offset 41 is the parameter's initial value: a value that came
        // with ParamValueGet first is kept.
        Ui_SetParamRow(i, name, minimum, maximum, init, split, Ui_IsParamValueKnown(i));
        Ui_SetParamText(i, text);
        Ui_SetParamChoiceTexts(i, a, b);
        Ui_SetHighlightA(i, r->payload[98] != 0);
        Ui_SetHighlightB(i, r->payload[99] != 0);
    });
    Ui_PrefetchDescAck(i);
}

void TypeChange(const IpcMsgRef* r)
{
    if (!r || !r->payload || r->length < 8)
        return;
    const uint32_t unit = Word(r, 0);
    if (unit >= 14)
        return;
    // A count above 18 is not believed and becomes 0, so no descriptions are asked for.
    uint32_t count = Word(r, 1);
    if (count > 18)
        count = 0;
    const int32_t mode = get_var_ui_mode();
    const bool edited = static_cast<int32_t>(unit) == get_var_edit_slot();
    // The answer has optional parts: from 12 bytes on it carries the unit's on state, from 16
    // bytes on also the word that sets int_242. These are applied before the status check, so they
    // count for a failed change too.
    if (r->length >= 12) {
        uint32_t targeted = 0;
        WithGui([&] {
            UiChain_UpdateSlotView(unit, Word(r, 2) != 0);
            if (edited)
                set_var_int("edit_unit_on", static_cast<int32_t>(UiChain_SlotOn(unit)));
            targeted = Ui_StompRefreshSlot(unit);
        });
        if (targeted)
            Ui_ApplySceneChange(get_var_program_number());
        WithGui([] { Ui_HomeSceneRefresh(); });
        if (r->length >= 16 && Api_GetStompMode() != 1) {
            set_var_int("int_242", Word(r, 3) ? get_var_program_number() : -1);
            RigSet_NotifyStateChange();
            Ui_ApplySceneChange(get_var_program_number());
        }
    }
    // Read now because the slot's pending mark is cleared at the end of a successful change.
    const bool pending = Ui_IsPendingSlot(unit);
    if ((r->status & 0xFFFF) != 0) {
        if (pending)
            set_var_int("param_count", static_cast<int32_t>(count));
        if (mode == 2)
            IpcReq_EffectCategoryListGet(unit);
        return;
    }
    EfxEditor_NotifyChain();
    if (pending) {
        // Just the descriptions are asked for here, not the values as in UnitType.
        for (uint32_t i = 0; i < count; i++)
            IpcReq_EffectParamListGet(unit, i);
        set_var_int("param_count", static_cast<int32_t>(count));
    }
    if (mode == 2)
        IpcReq_EffectCategoryListGet(unit);
    WithGui([&] {
        Ui_EditRefreshAfterTypeChange(unit);
        Ui_ClearPendingSlot(unit);
        if (!edited && mode == 2)
            Ui_TypeListReturnHomeAsync();
        else if (edited && mode == 3)
            Ui_ResetChainEditState();
    });
}

void ChainMove(const IpcMsgRef* r)
{
    if (!r)
        return;
    // A missing payload gives result 0, which counts as a successful move. matched starts as 1, so
    // an answer too short to name the two slots is treated as the reply to the panel's own move.
    const uint32_t result = r->payload && r->length >= 4 ? Word(r, 0) : 0;
    const bool full = r->payload && r->length >= 12;
    WithGui([result] { UiChain_ShowMoveWarning(result); });
    uint32_t matched = 1;
    if (full) {
        RigSet_TxEfxMove(Word(r, 1), Word(r, 2), result == 0 ? 1 : 0);
        matched = Ui_ChainMoveMatches(Word(r, 1), Word(r, 2));
    }
    if (result != 0) {
        // A refused move that names other slots was not the panel's own, so the chain view is not
        // told of it.
        if (!full || matched)
            WithGui([result] { Ui_ChainMoveReply(result); });
        return;
    }
    EfxEditor_NotifyChain();
    const int32_t mode = get_var_ui_mode();
    WithGui([&] {
        // The editor and the type list leave in any case, since slots have moved beneath them. The
        // chain edit starts over just when the move came from elsewhere; its own move is answered
        // with Ui_ChainMoveReply.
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

void SceneSlotMode(const IpcMsgRef* r)
{
    if (!Ok(r, 4))
        return;
    if (r->length < 8)
        return;
    const uint32_t slot = Word(r, 0);
    const uint32_t mode = Word(r, 1);
    WithGui([slot, mode] {
        Ui_SetFootswitchFunction(slot, mode);
        RigMenu_OnSwitchFunction(slot, mode);
    });
    if (slot < 4) {
        // Slots 0 to 3 give the initial-state bits 4 to 7, which complete the mask, and the patch
        // answers 3 to 6.
        Api_MarkInitialState(4 + slot);
        Api_MarkPatchAnswer(3 + slot);
    }
    Ui_ApplySceneChange(get_var_program_number());
}

void PatchUnitList(const IpcMsgRef* r)
{
    if (!Ok(r, 396))
        return;
    // Sent before the rig is compared, so the dump also goes out for a rig that is not the current
    // one; everything below is for the current rig alone.
    RigSet_SendSettingsDump(r->payload);
    if (static_cast<int32_t>(Word(r, 0)) != get_var_rig_number())
        return;
    // fxcore's arrays: state (1 missing, 3 present), attribute A, attribute B.
    UiUnitList l{};
    bool empty = true;
    // The 396 bytes are 99 words: the rig, 14 groups of four, then three arrays of 14. Unit 2 has
    // its category in word 9 and its type in word 12; the arrays begin at words 57, 71 and 85.
    for (uint32_t u = 0; u < 14; u++) {
        l.category[u] = Word(r, 1 + 4 * u);
        l.on[u] = Word(r, 2 + 4 * u);
        l.preset[u] = Word(r, 3 + 4 * u);
        l.type[u] = Word(r, 4 + 4 * u);
        l.missing[u] = Word(r, 57 + u) == 1 ? 1 : 0;
        l.subKind[u] = Word(r, 71 + u);
        l.source[u] = Word(r, 85 + u);
        empty = empty && l.category[u] == 0 && l.type[u] == 0;
    }
    const uint32_t held = Api_RoutingHoldMs();
    if (held != 0xFFFFFFFFu) {
        if (held < 3000) {
            // Within 3000 ms of the panel's own patch change an all-empty list does not wipe a
            // chain that shows units. A list with units is applied, and so is an empty one when
            // the chain is already empty.
            if (empty && UiChain_ShowsAnyUnit())
                return;  // a list from before the panel's own patch change
        } else {
            Api_ClearRoutingHold();
        }
    }
    // The footswitches' target units: in stomp mode the editor hears a changed on/off.
    int32_t target[4];
    uint32_t wasOn[4] = {};
    // The old on states are taken before UiChain_ApplyUnitList replaces them; afterwards there
    // would be nothing left to compare.
    for (uint32_t k = 0; k < 4; k++) {
        target[k] = Ui_GetFootswitchTarget(k);
        if (target[k] >= 0 && target[k] < 14)
            wasOn[k] = UiChain_SlotOn(static_cast<uint32_t>(target[k])) ? 1 : 0;
    }
    WithGui([&l] { UiChain_ApplyUnitList(&l, 14); });
    if (get_var_int("stomp_mode") == 1) {
        for (uint32_t k = 0; k < 4; k++) {
            // A footswitch without a target has -1, which must not be used as an index into the 14
            // units.
            if (target[k] < 0 || target[k] >= 14)
                continue;
            const uint32_t on = l.on[target[k]] ? 1 : 0;
            if (on != wasOn[k])
                EfxEditor_NotifyParam(static_cast<uint32_t>(target[k]), 0, on, nullptr);
        }
    }
    Ui_ApplySceneChange(get_var_program_number());
    Api_MarkInitialState(0);
    if (static_cast<int32_t>(Word(r, 0)) == get_var_rig_number())
        Api_MarkPatchAnswer(0);
}

void EffectTypeCount(const IpcMsgRef* r)
{
    if (!Ok(r, 8))
        return;
    const ApiEffectListQuery* q = Api_GetEffectListQuery();
    // A mask of 0 on either side matches any list; two different non-zero masks belong to
    // different queries.
    if (Word(r, 0) != 0 && q->mask != 0 && Word(r, 0) != q->mask)
        return;  // a stale answer
    uint32_t count = Word(r, 1);
    if (count > 100)
        count = 0;
    WithGui([&] {
        Ui_TypeListClear();
        set_var_int("type_count", static_cast<int32_t>(count));
        if (r->length >= 12)
            Ui_TypeListScrollToInitial(Word(r, 2));
    });
    if (count != 0) {
        // The expected page is set before the request goes out, because EffectTypeList drops any
        // page other than that one.
        Api_SetEffectListExpected(0);
        IpcReq_EffectTypeListGet(0);
    }
}

void EffectTypeList(const IpcMsgRef* r)
{
    if (!Ok(r, 20))
        return;
    const ApiEffectListQuery* q = Api_GetEffectListQuery();
    const uint32_t first = Word(r, 1);
    if ((Word(r, 0) != 0 && q->mask != 0 && Word(r, 0) != q->mask) || static_cast<int32_t>(first) != q->expectedPage)
        return;
    uint32_t n = Word(r, 2);
    // An entry is 41 bytes: the type in 4, the name in 32 and five single bytes from offset 36.
    const uint32_t room = (r->length - 20) / 41;  // no more entries than the payload holds
    if (n > room)
        n = room;
    int32_t next = -1;
    WithGui([&] {
        if (first == 0)
            Ui_TypeListBuildChips(Word(r, 4));
        // An empty page ends the list at the rows received so far. The return leaves just the
        // lambda, and next is still -1, so nothing more is asked for.
        if (n == 0) {
            Ui_TypeListSort(first);
            Ui_EffectListLocate();
            Api_SetEffectListExpected(-1);
            Ui_EffectListRestore();
            return;
        }
        for (uint32_t k = 0; k < n; k++) {
            const uint32_t index = first + k;
            if (index >= 100)
                continue;
            const uint32_t at = 20 + 41 * k;
            const uint8_t* e = r->payload + at;
            // The bytes are not in the order of the arguments: byte 39, the share, goes before
            // bytes 37 and 38, the category and sub-kind.
            Ui_TypeListSetEntry(index, IpcMessage_ReadU32(e), e[36], e[39], e[37], e[38], e[40]);
            char name[33];
            Text(r, at + 4, 32, name, sizeof name, false);
            Ui_TypeListSetName(index, name);
        }
        Ui_TypeListSort(first + n);
        Ui_EffectListLocate();
        const uint32_t end = first + n;
        // With a type_count of 50, pages of 20 ask for 20 and then 40, and the third ends the
        // list. No page is asked for from 100 up, where the table ends.
        if (static_cast<int32_t>(end) < get_var_int("type_count") && end <= 99) {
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

void PatchChanged(const IpcMsgRef* r)
{
    if (!r)
        return;
    // This part runs for a notification without a payload as well: the views that edit the former
    // patch are closed even when the new scene is not known.
    Api_CountPatchChanged();
    EfxEditor_NotifyProgram(static_cast<uint32_t>(get_var_rig_number()));
    RigSet_CountBpmRead();
    const int32_t mode = get_var_ui_mode();
    WithGui([mode] {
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
    const uint32_t scene = Word(r, 0);
    WithGui([scene] {
        set_var_int("program_number", static_cast<int32_t>(scene));
        Ui_ClearRequestedScene(static_cast<int32_t>(scene));
        Ui_RefreshFootswitches();
        set_var_int("int_242", -1);
    });
    RigSet_NotifyStateChange();
    Ui_ApplySceneChange(static_cast<int32_t>(scene));
    IpcReq_SceneParamGet(static_cast<uint32_t>(get_var_edit_slot()), scene);
    IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
    IpcReq_OnOffAssignGet(scene);
    Ui_RequestFootswitchStates();
    // The long form, from 16 bytes on, also carries the footswitch function and the stomp mode;
    // the short form ends at the menu update below.
    const bool full = r->length >= 16;
    if (full && Word(r, 3) == 1) {
        Api_ClearStompAnswers();
        for (uint32_t k = 0; k < 4; k++)
            IpcReq_StompAssignGet(k);
    }
    Ui_CloseOverlays(0);
    if (!full) {
        Ui_MenuUpdateAsync();
        return;
    }
    __atomic_store_n(&s_FswFunction, Word(r, 2), __ATOMIC_RELAXED);
    const uint32_t stomp = Word(r, 3);
    // Compared before the new mode is stored, as the list refresh depends on the difference.
    const bool changed = Api_GetStompMode() != stomp;
    Api_SetStompMode(stomp);
    WithGui([&] {
        set_var_int("stomp_mode", static_cast<int32_t>(stomp));
        if (stomp == 1)
            set_var_int("int_242", -1);
        if (changed)
            Ui_ListRefresh();
    });
    if (stomp == 1)
        RigSet_NotifyStateChange();
    if (changed && stomp == 1)
        Ui_ListUpdateAsync(2);
    WithGui([] { Ui_StompClearTargets(); });
    Ui_ApplySceneChange(static_cast<int32_t>(scene));
    Ui_RefreshLeds();
    Ui_MenuUpdateAsync();
}

void AllBypass(const IpcMsgRef* r)
{
    if (!Ok(r, 4))
        return;
    const uint32_t on = Word(r, 0);
    Api_SetAllBypass(on);
    // Ui mode 17 shows no overlay, but the bypass state is stored there as well.
    if (on == 0)
        Ui_CloseAllBypassOverlay(0);
    else if (get_var_ui_mode() != 17)
        Ui_ShowAllBypassOverlay(0);
}

// ---- tuner, looper, level ----
void TunerResult(const IpcMsgRef* r)
{
    if (!Ok(r, 16))
        return;
    const int32_t cents = static_cast<int32_t>(Word(r, 3));
    WithGui([&] {
        set_var_int("tuner_note", static_cast<int32_t>(Tuner_NoteIndex(Word(r, 0))));
        set_var_int("tuner_cents", cents);
        set_var_int("tuner_arrows", static_cast<int32_t>(Word(r, 1)));
        // Within 3 cents either way counts as in tune: -3 and 3 give state 5, 4 gives 0.
        set_var_int("tuner_state", (cents < 0 ? -cents : cents) < 4 ? 5 : 0);
    });
}

template <int Which>
void Looper(const IpcMsgRef* r)
{
    if (!Ok(r, 4))
        return;
    ApiValueCallback cb = Which == 0   ? Api_LooperStateCallback()
                          : Which == 1 ? Api_LooperFlagCallback()
                          : Which == 2 ? Api_LooperProgressCallback()
                                       : Api_LooperCommandCallback();
    if (cb)
        cb(Word(r, 0));
}

void MasterLevel(const IpcMsgRef* r)
{
    if (!Ok(r, 12) || !Api_MasterLevelCallback())
        return;
    // The payload is reached through a const reference, so byte 11 is set to 0 in a copy before
    // the callback sees it.
    uint8_t copy[kIpcMaxPayload];
    std::memcpy(copy, r->payload, r->length);
    copy[11] = 0;
    Api_MasterLevelCallback()(copy);
}

// ---- wireless, cloud and update ----
void UpdateText(const IpcMsgRef* r, uint32_t off)
{
    char version[9], notes[465];
    // The version takes 8 bytes and the notes 464, so 472 bytes are read from off. Both callers
    // have checked for more: 476 bytes with offset 0 and 480 with offset 4.
    Text(r, off, 8, version, sizeof version, false);
    Text(r, off + 8, 464, notes, sizeof notes, false);
    char* out = Api_GetUpdateText();
    int n = std::snprintf(out, 512, "Firmware version %s is available.\nDo you want to install it now?", version);
    // The notes are added behind the first sentence within the same 512 bytes and cut off if they
    // do not fit. No notes means no blank lines at the end.
    if (notes[0] && n > 0 && n < 511)
        std::snprintf(out + n, 512 - n, "\n\n%s", notes);
}

void OtaInfo(const IpcMsgRef* r)
{
    if (!Ok(r, 476))
        return;
    UpdateText(r, 0);
    Event_Post(kEvTypeSystem, 3, 17, 0, 0);
}

void OtaCheckResult(const IpcMsgRef* r)
{
    if (!Ok(r, 480))
        return;
    // Static, so that the buttons still exist when the popup is answered, long after this handler
    // has returned.
    static const PopupButton ok[] = {{"OK", nullptr, 0}};
    static const PopupButton run[] = {{"Cancel", nullptr, 0}, {"Execute", [](uint32_t) { Api_OnOtaExecute(); }, 0}};
    const uint32_t status = Word(r, 0);
    if (status == 2) {
        ShowPopup("\xE2\x9A\xA0 Firmware Update", "Connect to the cloud service first.", ok, 1);
    } else if (status == 0) {
        // The order of the tests matters: the supply state is looked at just when there is an
        // update, so a low battery does not hide the other two messages.
        ShowPopup("Firmware Update", "Your firmware is up to date.", ok, 1);
    } else if (Power_GetSupplyState() < 3) {
        ShowPopup("\xE2\x9A\xA0 Firmware Update", "Update canceled.\nBattery charge is too low.", ok, 1);
    } else {
        UpdateText(r, 4);
        ShowPopup("Firmware Update", Api_GetUpdateText(), run, 2);
    }
}

void OtaProgress(const IpcMsgRef* r)
{
    if (!Ok(r, 8))
        return;
    const uint32_t percent = Word(r, 0);
    const uint32_t phase = Word(r, 1);
    // Phases 3 and 4 are the two ends, complete and failed. Both lift the update lock that
    // Api_OnOtaExecute set on the power side.
    if (phase == 3 || phase == 4)
        Power_SetUpdateInProgress(0);
    WithGui([&] {
        set_var_ota_progress(static_cast<int32_t>(percent));
        if (phase == 3 || phase == 4) {
            Led_SetMain(0, 0, 2);
            set_var_ota_status_text(phase == 3 ? "Complete!" : "Update failed.");
            set_var_ota_message_text("Please restart. Next startup takes longer than usual.");
            // Leaves the lambda with the final texts in place, so that the percentage below does
            // not overwrite them.
            return;
        }
        char pct[16];
        std::snprintf(pct, sizeof pct, "%lu%%", static_cast<unsigned long>(percent));
        set_var_ota_status_text(phase == 1 ? "Verifying" : phase == 2 ? "Applying" : "Downloading");
        set_var_ota_message_text(pct);
        // Brings the update screen back if another one is showing, for progress that arrives after
        // the view has changed.
        if (!Ui_RightDisplayShows("Ota_Update_R"))
            Ui_SetDefaultDisplays();
    });
}

void CloudConfirm(const IpcMsgRef*)
{
    static const PopupButton b[] = {{"Cancel", [](uint32_t) { Api_OnCloudConnectCancel(); }, 0},
                                    {"OK", [](uint32_t) { Api_OnCloudConnectOk(); }, 0}};
    ShowPopup("Cloud Service", "Allow the cloud service to connect?", b, 2);
}

void WifiHistory(const IpcMsgRef* r)
{
    if (!Ok(r, 12))
        return;
    const uint32_t offset = Word(r, 0);
    uint32_t count = Word(r, 1);
    const uint32_t total = Word(r, 2);
    // An entry is 35 bytes: 33 of name, then the strength in byte 33. The count is cut to what the
    // payload holds.
    const uint32_t room = (r->length - 12) / 35;
    if (count > room)
        count = room;
    if (offset == 0) {
        WithGui([total] { set_var_int("wifi_list_count", static_cast<int32_t>(total)); });
        // The first page empties all rows, so that names from an earlier, longer list do not stay.
        std::memset(s_WifiRow, 0, sizeof s_WifiRow);
    }
    for (uint32_t i = 0; i < count && offset + i < kWifiRows; i++) {
        Text(r, 12 + 35 * i, 33, s_WifiRow[offset + i], sizeof s_WifiRow[0], false);
        const int8_t dbm = static_cast<int8_t>(r->payload[12 + 35 * i + 33]);
        const char* name = s_WifiRow[offset + i];
        WithGui([&] {
            Ui_WifiListClearRow(offset + i, name);
            WifiList_SetRssi(offset + i, dbm);
        });
        // The connected network is found by name; its entry gives a fresh strength, and the state
        // is worked out again from it.
        if (s_WifiRow[offset + i][0] && s_WifiSsid[0] &&
            std::strcmp(s_WifiRow[offset + i], s_WifiSsid) == 0) {
            s_WifiRssi = static_cast<int8_t>(r->payload[12 + 35 * i + 33]);
            WithGui([] { WifiState(); });
        }
    }
    // Ends at a count of 0, at the total or at the 30 rows.
    const uint32_t next = offset + count;
    // A count of 0 also ends the read, or the same offset would be asked for again and again.
    if (count > 0 && next < total && next < kWifiRows)
        IpcReq_WifiHistoryGet(next);
    else
        Wifi_OnList(total);
}

// The Wi-Fi state rule: wifi_state from on, name and strength; then power
// and the menu.
void WifiState()
{
    // The state is 0 when off, 1 when on without a network, else the signal level. A level of 1
    // with a name becomes 4: -70 gives 3, but the unknown -128 gives 1 and so 4. Called with
    // GuiMutex held.
    const int32_t on = get_var_int("wifi_on");
    int32_t state = 0;
    if (on) {
        state = s_WifiSsid[0] == 0 ? 1 : static_cast<int32_t>(Ui_WifiRssiToLevel(s_WifiRssi));
        if (state == 1 && s_WifiSsid[0])
            state = 4;
    }
    set_var_int("wifi_state", state);
    Power_SetWifiActive(on != 0);
    Ui_WifiMenuRefresh();
}

void WifiSsid(const char* name)
{
    std::snprintf(s_WifiSsid, sizeof s_WifiSsid, "%s", name);
    set_var_text("wifi_ssid", name);
}

// An error answer means Wi-Fi did not come on: it ends the switching as an
// answer of 0 does, rather than leaving it to the guard.
void WifiPower(const IpcMsgRef* r)
{
    const bool failed = r && r->kind == RES && Status(r) != 0;
    if (!failed && !Ok(r, 4))
        return;
    const uint32_t on = failed ? 0 : Word(r, 0);
    WithGui([on] {
        set_var_int("wifi_on", static_cast<int32_t>(on));
        // The list, name and strength are cleared before WifiState, which works out the state from
        // them.
        if (!on) {
            set_var_int("wifi_list_count", 0);
            WifiSsid("");
            s_WifiRssi = -128;
            for (uint32_t row = 0; row < kWifiRows; row++)
                Ui_WifiListClearRow(row, "");
        }
        WifiState();
        Wifi_OnPowerResult(on);
    });
}

void WifiConnectResult(const IpcMsgRef* r)
{
    if (!Ok(r, 37))
        return;
    char name[34];
    Text(r, 4, 33, name, sizeof name, false);
    const uint32_t result = Word(r, 0);
    WithGui([&] {
        set_var_int("int_168", static_cast<int32_t>(result));
        // Just result 0 keeps the name. The strength is set to unknown, so a new connection shows
        // level 4 until a list or a status brings a real value.
        WifiSsid(result == 0 ? name : "");
        s_WifiRssi = -128;
        WifiState();
        Wifi_OnConnectResult(result);
    });
}

void WifiStatus(const IpcMsgRef* r)
{
    if (!Ok(r, 38))
        return;
    const uint32_t on = Word(r, 0);
    char name[34];
    Text(r, 4, 33, name, sizeof name, false);
    // A name sent while Wi-Fi is off is dropped, so that no network seems connected.
    if (!on)
        name[0] = 0;
    const bool atStart = Api_IsWifiStartupQuery();
    WithGui([&] {
        set_var_int("wifi_on", static_cast<int32_t>(on));
        WifiSsid(name);
        s_WifiRssi = name[0] ? static_cast<int8_t>(r->payload[37]) : -128;
        WifiState();
        // The answer to the query made at start-up sets the variables, but is not passed on as a
        // status the user asked for.
        if (!atStart)
            Wifi_OnStatus();
    });
}

void WifiEvent(const IpcMsgRef* r)
{
    Wifi_OnConnecting(r && r->payload && r->length >= 4 ? Word(r, 0) : 0);
}

void CloudCredential(const IpcMsgRef* r)
{
    if (Ok(r, 4))
        Wifi_OnCloudCredentials(Word(r, 0));
}

void PatchSelect(const IpcMsgRef* r)
{
    if (!Ok(r, 4))
        return;
    const uint32_t patch = Word(r, 0);
    WithGui([patch] { set_var_int("rig_number", static_cast<int32_t>(patch)); });
    IpcReq_PatchNameGet(patch);
    IpcReq_PatchListGet(patch);
    // In ui mode 11 the rig names are read too, beginning at the chosen rig; PatchNameRead goes
    // round to 0 for the rest. A number outside the 200 rigs begins at 0.
    if (get_var_ui_mode() == 11)
        IpcReq_PatchNameRead(patch < kRigs ? patch : 0);
    WithGui([] {
        Ui_RestartLabelScroll("Home_L");
        Ui_RestartLabelScroll("Home_R");
    });
}

void BtOnResult(const IpcMsgRef* r)
{
    // A missing or short payload is reported as 1 and not as 0.
    Bt_OnEnableResult(r && r->payload && r->length >= 4 ? Word(r, 0) : 1);
}

void BusyEnd(const IpcMsgRef*)
{
    WithGui([] { Ui_BusyOverlayEnd(1); });
}

void BtLocalName(const IpcMsgRef* r)
{
    char name[33] = "";
    if (r && r->payload && r->length >= 32)
        Text(r, 0, 32, name, sizeof name, false);
    Bt_OnLocalName(name);
}

void BtStatus(const IpcMsgRef* r)
{
    uint8_t s[12] = {};
    if (r && r->payload && r->length >= 12)
        std::memcpy(s, r->payload, 12);
    // Passed on even without a usable payload, then as 12 zero bytes.
    Bt_OnStatus(s);
}

void FactoryResetDone(const IpcMsgRef*)
{
    FactoryReset_OnDone();
}

void NamCapture(const IpcMsgRef* r)
{
    if (Ok(r, 12) && Api_NamCaptureCallback())
        Api_NamCaptureCallback()(Word(r, 0), Word(r, 1), Word(r, 2));
}

void EffectListChanged(const IpcMsgRef*)
{
    Log_Print(0, "[API] effect list changed");
}

void Ignored(const IpcMsgRef*) {}

}  // namespace

uint32_t Api_GetFswFunction(void)
{
    return __atomic_load_n(&s_FswFunction, __ATOMIC_RELAXED);
}

// Starts the firmware update once the user has agreed. The progress texts and the update lock are
// set, and MIDI reception and USB are shut down, before fxcore is told to begin. The lock is
// lifted again in OtaProgress; USB stays closed until the restart.
void Api_OnOtaExecute(void)
{
    set_var_ota_progress(0);
    set_var_ota_status_text("Downloading");
    set_var_ota_message_text("0%");
    Ui_SetDefaultDisplays();
    Power_SetUpdateInProgress(1);
    MidiDin_DisableRx();
    MidiBle_DisableRx();
    UsbMode_Shutdown();
    Led_SetMain(3, 1200, 2);
    IpcReq_OtaStart();
}


const char* ApiReply_WifiRowName(uint32_t row)
{
    // Gives an empty text past the last row, so callers need no check for null.
    return row < kWifiRows ? s_WifiRow[row] : "";
}

// The kind is part of each entry: a command that comes both as an answer and as a notification,
// like 10, needs two. One handler may serve several commands with the same payload and tells them
// apart by r->cmd where that matters.
void ApiReply_Init(void)
{
    IpcCellHandler* t = g_IpcCh2Table;
    Set(t, IPC_CMD_Handshake, NTF, ApiNtf_Handshake);
    Set(t, 61, NTF, StartupDone);
    Set(t, 4, RES, Version<0>);
    Set(t, 5, RES, Version<1>);
    Set(t, 6, RES, Version<2>);
    Set(t, 7, RES, Version<3>);
    Set(t, 8, RES, BoardId);
    Set(t, 10, RES, FwChecksum);
    Set(t, 10, NTF, FwChecksum);
    Set(t, 56, RES, RomCheckTime);
    Set(t, 57, RES, NandErase);
    // The setting commands come from the table that SettingChanged searches, so each one entered
    // here has a listener id.
    for (const SettingRow& s : kSettings)
        Set(t, s.cmd, NTF, SettingChanged);
    Set(t, 113, NTF, AutoSave);
    Set(t, 134, NTF, Bpm);
    Set(t, 43, RES, OnOffAssign);
    for (uint32_t cmd = 11; cmd <= 14; cmd++)
        Set(t, cmd, RES, Ignored);  // the standard-level callback is never set
    Set(t, 15, RES, TypeChange);
    Set(t, 16, RES, ParamList);
    Set(t, 21, RES, ChainMove);
    Set(t, 17, RES, UnitType);
    Set(t, 19, RES, ParamValue);
    Set(t, 60, RES, ParamValue);
    Set(t, 20, RES, EffectDelete);
    Set(t, 66, RES, PatchStoreMove);
    Set(t, 67, RES, PatchStoreMove);
    Set(t, 69, RES, ProgramCopyMove);
    Set(t, 70, RES, ProgramCopyMove);
    Set(t, 68, RES, RigNameSet);
    Set(t, 71, RES, ProgramNameSet);
    Set(t, 250, RES, StompMode);
    Set(t, 251, RES, StompMode);
    Set(t, 252, RES, StompAssign);
    Set(t, 253, RES, StompAssign);
    Set(t, 254, RES, StompAssign);
    Set(t, 22, RES, EffectOnOff);
    Set(t, 229, RES, EffectOnOff);
    Set(t, 230, RES, EffectOnOff);
    Set(t, 25, RES, UnitInfo);
    Set(t, 59, RES, EffectTypeInfo);
    Set(t, 255, RES, EffectImage);
    Set(t, 257, RES, UnitLoadReport);
    Set(t, 193, NTF, Routing);
    Set(t, 62, RES, SceneSlotStep);
    Set(t, 63, RES, SceneSlotStep);
    Set(t, 37, RES, ParamSlotSet);
    Set(t, 38, RES, SceneParam);
    Set(t, 39, RES, SceneParamList);
    Set(t, 40, RES, Echo2<RigSet_TxFswAssign>);
    Set(t, 42, RES, OnOffAssignChange);
    Set(t, 44, RES, OnOffAssignChange);
    Set(t, 28, RES, PatchInit);
    Set(t, 192, NTF, RigVolume);
    Set(t, 243, NTF, SceneVolume);
    Set(t, 195, RES, PedalAssign);
    Set(t, 196, RES, PedalAssign);
    Set(t, 197, RES, PedalVolRange);
    Set(t, 198, RES, PedalVolRange);
    Set(t, 206, RES, ManualStore);
    Set(t, 262, NTF, ListResult<EfxList_IrResult>);
    Set(t, 264, NTF, ListResult<EfxList_NamResult>);
    Set(t, 266, NTF, ListResult<EfxList_DazResult>);
    Set(t, 270, NTF, ListResult<EfxList_ApplyResult>);
    Set(t, 276, NTF, ListResult<EfxList_ChangeResult>);
    Set(t, 277, NTF, SyncResult);
    Set(t, 272, NTF, UsageDone);
    Set(t, 273, RES, UsageData);
    Set(t, 274, RES, RigSettings);
    Set(t, 278, RES, RigComment);
    Set(t, 199, RES, RoutingAssign);
    Set(t, 200, RES, RoutingAssign);
    Set(t, 204, NTF, PatchEditedChanged);
    Set(t, 205, RES, PatchEditedAnswer);
    Set(t, 23, RES, EffectTypeCount);
    Set(t, 24, RES, EffectTypeList);
    Set(t, 26, RES, PatchSelect);
    Set(t, 50, RES, WifiPower);
    Set(t, 54, NTF, WifiConnectResult);
    Set(t, 55, RES, WifiStatus);
    Set(t, 238, NTF, WifiEvent);
    Set(t, 259, RES, CloudCredential);
    Set(t, 260, NTF, CloudCredential);
    Set(t, 27, NTF, PatchChanged);
    Set(t, 29, RES, PatchUnitList);
    Set(t, 30, RES, PatchName);
    Set(t, 31, RES, PatchInfo);
    Set(t, 32, RES, Ignored);
    Set(t, 34, RES, CurrentScene);
    Set(t, 35, RES, SceneSelect);
    Set(t, 41, RES, SceneSlotMode);
    Set(t, 47, RES, Ignored);
    Set(t, 48, NTF, TunerResult);
    Set(t, 64, RES, PatchNameRead);
    Set(t, 65, RES, PatchList);
    Set(t, 189, NTF, FactoryResetDone);
    Set(t, 203, NTF, AllBypass);
    Set(t, 208, NTF, CloudConfirm);
    Set(t, 210, NTF, OtaInfo);
    Set(t, 212, NTF, OtaCheckResult);
    Set(t, 214, NTF, OtaProgress);
    Set(t, 217, NTF, Looper<0>);
    Set(t, 218, NTF, Looper<1>);
    Set(t, 219, NTF, Looper<2>);
    Set(t, 220, NTF, Looper<3>);
    Set(t, 221, NTF, BtOnResult);
    Set(t, 222, NTF, BusyEnd);
    Set(t, 223, NTF, Ignored);
    Set(t, 224, NTF, Ignored);
    Set(t, 228, NTF, MasterLevel);
    Set(t, 233, NTF, BtLocalName);
    Set(t, 237, NTF, BtStatus);
    Set(t, 239, RES, WifiHistory);
    Set(t, 267, NTF, EffectListChanged);
    Set(t, 268, NTF, NamCapture);
}
