// Scene and footswitch commands of channel 2.
#include "fxcore/link/api/scene/ipc_scene.h"

#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/link/api/chain/api_chain.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/api/patch/api_patch.h"
#include "fxcore/link/api/scene/api_scene.h"
#include "common/formats/ipc_cmd.h"
#include "fxcore/link/ipc/ipc_req.h"

#include <cstring>

namespace {

using ipc_req::Has;
using ipc_req::ReplyWords;
using ipc_req::Word;

// Decodes scene and footswitch commands, runs them through the API functions and sends the
// answers. Handlers that need arguments first check with Has that the payload holds them, then
// read them with Word; a short payload ends the command without an answer, except for
// StompModeSet. Setters that report a mode, mask, name or level read it back after the change, so
// a refused value shows up as the old one. Answers go out through ReplyWords, or as a byte block
// built in place where names or a notification are sent.
constexpr uint32_t kStompSwitches = 4;

void NotifySceneVolume(uint32_t scene)
{
    uint8_t p[8];
    IpcMessage_WriteU32(p, scene);
    IpcMessage_WriteU32(p + 4, API_SceneVolumeGet(scene));
    API_Ipc_SendNtf(IPC_CMD_SceneVolumeChanged, p, sizeof p);
}

// The on/off-assign indicator of the current scene's bank (0 in stomp mode).
uint32_t Indicator(uint32_t flag)
{
    // The current scene's number doubles as the bank number: in scene 2, bank 2 is compared.
    return API_StompModeGet() == 0 ? API_OnOffAssignBankDiffers(API_CurrentSceneGet(), flag) : 0;
}

// A program edit of two scenes, answered {1, src, dst}.
void ProgramEdit(uint32_t cmd, const IpcMessage* m, void (*edit)(uint32_t, uint32_t))
{
    if (!Has(m, 8))
        return;
    // Copy and move share this path because both take two scene numbers; the reply repeats them
    // from the request.
    edit(Word(m, 0), Word(m, 1));
    ReplyWords(cmd, 0, {1, Word(m, 0), Word(m, 1)});
}

}  // namespace

void IpcScene_CurrentSceneGet(const IpcMessage*)
{
    ReplyWords(IPC_CMD_CurrentSceneGet, 0, {API_CurrentSceneGet()});
}

void IpcScene_SceneStateIndexSet(const IpcMessage* m)
{
    // Has must come first: the short circuit keeps Word from reading an index that was not sent.
    if (Has(m, 4) && Word(m, 0) < 3)
        API_SceneStateIndexSet(Word(m, 0));
}

void IpcScene_SceneUnitModeSet(const IpcMessage* m)
{
    if (!Has(m, 12))
        return;
    const uint32_t unit = Word(m, 0), scene = Word(m, 1), mode = Word(m, 2);
    if (unit < kUnitCount && scene < kSceneCount && mode <= 2) {
        // Taken before the edit, because a new mode can switch the unit at once. Only a real
        // change of on/off sends the unit state, and it goes out ahead of the reply.
        const uint32_t before = API_EffectOnOffGet(unit);
        API_SceneUnitModeSet(unit, scene, mode);
        if (API_EffectOnOffGet(unit) != before)
            API_Ipc_NotifyUnitState(unit);
    }
    // Sent for refused values too: a mode of 3 changes nothing and the answer carries the mode
    // still stored.
    ReplyWords(IPC_CMD_SceneUnitModeSet, 0, {unit, scene, API_SceneUnitModeGet(unit, scene)});
}

void IpcScene_SceneUnitModeGet(const IpcMessage* m)
{
    if (!Has(m, 8))
        return;
    const uint32_t unit = Word(m, 0), scene = Word(m, 1);
    const uint32_t mode = unit < kUnitCount && scene <= kSceneCount ? API_SceneUnitModeGet(unit, scene) : 0xFFFFFFFFu;
    ReplyWords(IPC_CMD_SceneUnitModeGet, 0, {unit, mode});
}

void IpcScene_SceneUnitModeListGet(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    const uint32_t unit = Word(m, 0);
    ReplyWords(IPC_CMD_SceneUnitModeListGet, 0,
               {unit, API_SceneUnitModeGet(unit, 0), API_SceneUnitModeGet(unit, 1), API_SceneUnitModeGet(unit, 2),
                API_SceneUnitModeGet(unit, 3)});
}

void IpcScene_SceneNameListGet(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    const uint32_t patch = Word(m, 0);
    // Two words and four names of 33 bytes make 140, so the name of scene 2 starts at 8 + 66 = 74.
    // The block is zeroed because a patch number out of range skips the loop but still gets a
    // reply, with empty names.
    uint8_t p[140] = {};
    IpcMessage_WriteU32(p, patch);
    IpcMessage_WriteU32(p + 4, kSceneCount);
    for (uint32_t s = 0; s < kSceneCount && patch < kPatchCount; ++s) {
        char name[33] = {};
        API_SceneNameGet(patch, s, name);
        std::memcpy(p + 8 + 33 * s, name, sizeof name);
    }
    API_Ipc_SendRes(IPC_CMD_SceneNameListGet, 0, p, sizeof p);
}

void IpcScene_ProgramCopy(const IpcMessage* m)
{
    ProgramEdit(IPC_CMD_ProgramCopy, m, API_ProgramCopy);
}

void IpcScene_ProgramMove(const IpcMessage* m)
{
    ProgramEdit(IPC_CMD_ProgramMove, m, API_ProgramMove);
}

void IpcScene_ProgramNameSet(const IpcMessage* m)
{
    if (!Has(m, 37))
        return;
    const uint32_t scene = Word(m, 0);
    char name[33];
    std::memcpy(name, m->data + 4, 32);
    // The 32 bytes sent may be filled to the end without a terminator, so the 33rd byte supplies
    // it.
    name[32] = '\0';
    API_ProgramNameSet(scene, name);
    // Two words and a name field of 64 bytes make 72. At most 33 bytes of the field are filled
    // below; the rest stays zero.
    uint8_t p[72] = {};
    IpcMessage_WriteU32(p, 1);
    IpcMessage_WriteU32(p + 4, scene);
    if (scene < kSceneCount) {
        char stored[33] = {};
        // Reads the name back from the current patch instead of echoing the request. A scene out
        // of range skips this and answers with an empty name.
        API_SceneNameGet(API_CurrentPatchGet(), scene, stored);
        std::memcpy(p + 8, stored, sizeof stored);
    }
    API_Ipc_SendRes(IPC_CMD_ProgramNameSet, 0, p, sizeof p);
}

void IpcScene_SceneVolumeSet(const IpcMessage* m)
{
    if (!Has(m, 8))
        return;
    API_SceneVolumeSet(Word(m, 0), Word(m, 1));
    // Sent even when nothing changed, with the level read back: a request of 150 is reported as
    // 120, and scene 9 as 100.
    NotifySceneVolume(Word(m, 0));
}

void IpcScene_SceneVolumeGet(const IpcMessage* m)
{
    if (Has(m, 8))
        NotifySceneVolume(Word(m, 0));
}

void IpcScene_SceneSlotModeSet(const IpcMessage* m)
{
    if (!Has(m, 8))
        return;
    const uint32_t slot = Word(m, 0), mode = Word(m, 1);
    // Slots 0 to 3 and modes 0 to 4 pass. A mode of 5 leaves the slot alone, and the reply shows
    // the mode it still has.
    if (slot < 4 && mode < 5)
        API_SceneSlotModeSet(slot, mode);
    ReplyWords(IPC_CMD_SceneSlotModeSet, 0, {slot, API_SceneSlotModeGet(slot)});
}

void IpcScene_SceneSlotModeGet(const IpcMessage* m)
{
    if (Has(m, 4))
        ReplyWords(IPC_CMD_SceneSlotModeGet, 0, {Word(m, 0), API_SceneSlotModeGet(Word(m, 0))});
}

void IpcScene_SceneFswPress(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    const uint32_t slot = Word(m, 0);
    // Must be read before the press, which can change the current scene. If slot 2 is pressed
    // while scene 2 is current, the indicator is asked with flag 1, otherwise with 0.
    const uint32_t previous = API_CurrentSceneGet();
    API_SceneSlotPress(slot);
    ReplyWords(IPC_CMD_SceneFswPress, 0, {API_CurrentSceneGet(), Indicator(previous == slot ? 1 : 0)});
}

void IpcScene_SceneFswRelease(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    API_SceneSlotRelease(Word(m, 0));
    ReplyWords(IPC_CMD_SceneFswRelease, 0, {API_CurrentSceneGet(), Indicator(0)});
}

void IpcScene_OnOffAssignSet(const IpcMessage* m)
{
    if (!Has(m, 8))
        return;
    const uint32_t bank = Word(m, 0), unit = Word(m, 1);
    // Acts as a toggle: with mask 0x20, unit 5 is removed and unit 3 is added. The range test
    // stands before the shift so that a large unit number from the message is not used as a shift
    // count.
    if (unit < kUnitCount && (API_OnOffAssignGet(bank) & (1u << unit)))
        API_OnOffAssignRemove(bank, unit);
    else
        API_OnOffAssignSet(bank, unit);
    ReplyWords(IPC_CMD_OnOffAssignSet, 0, {bank, unit, API_OnOffAssignGet(bank)});
}

void IpcScene_OnOffAssignGet(const IpcMessage* m)
{
    if (Has(m, 4))
        ReplyWords(IPC_CMD_OnOffAssignGet, 0, {API_OnOffAssignGet(Word(m, 0))});
}

void IpcScene_OnOffAssignRemove(const IpcMessage* m)
{
    if (!Has(m, 8))
        return;
    // Only removes, where OnOffAssignSet toggles.
    API_OnOffAssignRemove(Word(m, 0), Word(m, 1));
    ReplyWords(IPC_CMD_OnOffAssignRemove, 0, {Word(m, 0), Word(m, 1), API_OnOffAssignGet(Word(m, 0))});
}

void IpcScene_OnOffAssignPress(const IpcMessage* m)
{
    if (Has(m, 4))
        API_OnOffAssignPress(Word(m, 0));
}

void IpcScene_OnOffAssignRelease(const IpcMessage* m)
{
    if (Has(m, 4))
        API_OnOffAssignRelease(Word(m, 0));
}

void IpcScene_StompModeSet(const IpcMessage* m)
{
    // Without a mode in the payload nothing is changed, and the command just reports the current
    // mode.
    if (Has(m, 4))
        API_StompModeSet(Word(m, 0));
    ReplyWords(IPC_CMD_StompModeSet, 0, {API_StompModeGet()});
}

void IpcScene_StompModeGet(const IpcMessage*)
{
    ReplyWords(IPC_CMD_StompModeGet, 0, {API_StompModeGet()});
}

void IpcScene_StompAssignSet(const IpcMessage* m)
{
    if (!Has(m, 8))
        return;
    const uint32_t fsw = Word(m, 0), unit = Word(m, 1);
    // All masks are noted first, because assigning a unit to one footswitch can change the mask of
    // another.
    uint32_t before[kStompSwitches];
    for (uint32_t f = 0; f < kStompSwitches; ++f)
        before[f] = API_StompMaskGet(f);
    API_StompAssignSet(fsw, unit);
    // The addressed footswitch is answered first, changed or not; the others follow only if their
    // mask moved. If assigning to footswitch 1 takes footswitch 3 from 0x20 to 0, a second reply
    // carries 3 and 0.
    ReplyWords(IPC_CMD_StompAssignSet, 0, {fsw, API_StompMaskGet(fsw)});
    for (uint32_t f = 0; f < kStompSwitches; ++f)
        if (f != fsw && API_StompMaskGet(f) != before[f])
            ReplyWords(IPC_CMD_StompAssignSet, 0, {f, API_StompMaskGet(f)});
}

void IpcScene_StompAssignGet(const IpcMessage* m)
{
    if (Has(m, 4))
        ReplyWords(IPC_CMD_StompAssignGet, 0, {Word(m, 0), API_StompMaskGet(Word(m, 0))});
}

void IpcScene_StompAssignClear(const IpcMessage* m)
{
    if (!Has(m, 8))
        return;
    API_StompAssignClear(Word(m, 0), Word(m, 1));
    ReplyWords(IPC_CMD_StompAssignClear, 0, {Word(m, 0), API_StompMaskGet(Word(m, 0))});
}
