// Chain and parameter commands of channel 2.
#include "fxcore/link/api/chain/ipc_chain.h"

#include "fxcore/chain/registry/check_effect_overload.h"
#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/footswitch/on_off_assign.h"
#include "fxcore/chain/edit/parametr_edit.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/scene/scene_func.h"
#include "fxcore/chain/footswitch/special_fsw.h"
#include "fxcore/chain/footswitch/stomp_mode.h"
#include "fxcore/chain/module/type_change.h"
#include "fxcore/link/api/chain/api_chain.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "common/formats/ipc_cmd.h"
#include "fxcore/link/ipc/ipc_req.h"
#include "fxcore/chain/edit/fx_prm.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using ipc_req::Has;
using ipc_req::Word;

// The replies below read the current patch's units and the registry, which
// "Main" changes: they read under EfxListPatchLock and send after it.

// RES cmd {u32 unit, u32 read(unit)} to a request of a u32 unit.
void ReplyUnitWord(uint32_t cmd, const IpcMessage* m, uint32_t (*read)(uint32_t unit))
{
    if (!Has(m, 4))
        return;
    uint8_t p[8];
    // The unit is echoed unchecked, so an invalid one still gets a reply, with the 0 that the read
    // functions give for it.
    IpcMessage_WriteU32(p, Word(m, 0));
    {
        const EfxListPatchLock held;
        IpcMessage_WriteU32(p + 4, read(Word(m, 0)));
    }
    API_Ipc_SendRes(cmd, 0, p, sizeof p);
}

// ParamValueRec: unit, index, value, text[16] (byte 27 always 0).
void SendParamValue(uint32_t cmd, uint32_t unit, uint32_t index)
{
    uint8_t p[28] = {};
    IpcMessage_WriteU32(p, unit);
    IpcMessage_WriteU32(p + 4, index);
    {
        // One lock spans both reads, since API_ParamText fetches the value again; number and text
        // therefore match.
        const EfxListPatchLock held;
        IpcMessage_WriteU32(p + 8, API_ParamValue(unit, index));
        API_ParamText(unit, index, reinterpret_cast<char*>(p + 12), 16);
    }
    API_Ipc_SendRes(cmd, 0, p, sizeof p);
}

// A DSP load as a percent byte of the 705.0 budget; 255 from 1794.225 on.
uint8_t LoadPercent(float load)
{
    // 1794.225 is 254.5 percent of 705, where rounding reaches 255; larger results would not fit
    // the byte. Below it, a load of 352.5 gives 50.
    if (load >= 1794.225f)
        return 255;
    return static_cast<uint8_t>(std::lround(load * 0.14184397));
}

}  // namespace

void IpcChain_ParamReport(uint32_t unit, uint32_t index, bool step, uint32_t value)
{
    // Taken before the edit because a parameter edit can also switch the unit on or off; the
    // comparison below finds that out.
    const uint32_t before = API_EffectOnOffGet(unit);
    if (step)
        API_ParamStep(unit, index, static_cast<int32_t>(value));
    else
        API_ParamSet(unit, index, value);
    // Sends what is stored after the edit, not the requested number, so the panel sees any value
    // the edit changed or refused.
    SendParamValue(IPC_CMD_ParamValueStep, unit, index);
    // The unit check matters for the step command, which does not filter its unit.
    if (unit < kUnitCount && API_EffectOnOffGet(unit) != before)
        API_Ipc_NotifyUnitState(unit);
    // A sync switch changes how the other parameters read as text, so each of them is sent again;
    // the switch itself has just gone out.
    if (API_ParamIsSync(unit, index))
        for (uint32_t i = 0; i < API_ParamCount(unit); ++i)
            if (i != index)
                SendParamValue(IPC_CMD_ParamValueStep, unit, i);
}

void IpcChain_TypeChangeReport(uint32_t unit, uint32_t type)
{
    std::fflush(stdout);
    API_EffectTypeChange(unit, type);
    std::fflush(stdout);
    uint8_t p[16];
    IpcMessage_WriteU32(p, unit);
    IpcMessage_WriteU32(p + 4, API_ParamCount(unit));
    IpcMessage_WriteU32(p + 8, API_EffectOnOffGet(unit));
    // In stomp mode 1 the indicator is always 0; otherwise it tells whether the assignment is
    // engaged in the current scene.
    IpcMessage_WriteU32(p + 12, StompMode_Get() == 1 ? 0 : OnOffAssign_IsEngaged(GetCurSceneResolved(), 0));
    // The lock state is asked after the change, so the status reflects the new type.
    API_Ipc_SendRes(IPC_CMD_EffectTypeChange, TypeChange_IsLocked(unit) ? 1 : 0, p, sizeof p);
}

void IpcChain_OnOffSetReport(uint32_t unit, uint32_t on)
{
    // Released before the notification, so the lock is not held while sending. There is no unit
    // check here: both callers make it.
    FxEditLock_Lock("API_Function");
    ParametrEdit_SetOnOff(unit, on);
    FxEditLock_Unlock();
    API_Ipc_NotifyUnitState(unit);
}

void IpcChain_EffectTypeChange(const IpcMessage* m)
{
    // Has comes first, so no word is read from a request too short to hold it.
    if (!Has(m, 8) || Word(m, 0) >= kUnitCount)
        return;
    IpcChain_TypeChangeReport(Word(m, 0), Word(m, 1));
}

void IpcChain_ParamInfoGet(const IpcMessage* m)
{
    if (!Has(m, 8))
        return;
    uint8_t rec[kParamInfoRecBytes];
    const int32_t index = static_cast<int32_t>(Word(m, 1));
    bool found = false;
    // The index is signed on the wire: 0xFFFFFFFF is -1 and skips the lookup, which leads to the
    // status 2 reply below.
    if (index >= 0) {
        const EfxListPatchLock held;
        found = API_ParamInfo(Word(m, 0), static_cast<uint32_t>(index), rec) != 0;
    }
    if (!found) {
        API_Ipc_SendRes(IPC_CMD_ParamInfoGet, 2, nullptr, 0);
        return;
    }
    API_Ipc_SendRes(IPC_CMD_ParamInfoGet, 0, rec, sizeof rec);
}

void IpcChain_ParamCountGet(const IpcMessage* m)
{
    ReplyUnitWord(IPC_CMD_ParamCountGet, m, API_ParamCount);
}

void IpcChain_ParamValueSet(const IpcMessage* m)
{
    if (!Has(m, 12) || Word(m, 0) >= kUnitCount)
        return;
    IpcChain_ParamReport(Word(m, 0), Word(m, 1), false, Word(m, 2));
}

void IpcChain_ParamValueStep(const IpcMessage* m)
{
    if (!Has(m, 12))
        return;
    // An invalid unit is not dropped as in the set command: the edit ignores it and the reply
    // carries value 0 and an empty text.
    IpcChain_ParamReport(Word(m, 0), Word(m, 1), true, Word(m, 2));
}

void IpcChain_ParamValueGet(const IpcMessage* m)
{
    if (!Has(m, 8))
        return;
    SendParamValue(IPC_CMD_ParamValueGet, Word(m, 0), Word(m, 1));
}

void IpcChain_EffectChainMove(const IpcMessage* m)
{
    if (!Has(m, 8))
        return;
    const uint32_t from = Word(m, 0), to = Word(m, 1);
    const uint32_t r = API_ChainMove(from, to);
    // A position above 13 makes API_ChainMove return 3, which becomes code 2 here and is answered
    // with status 2.
    const uint32_t code = r <= 1 ? 0 : (r == 2 ? 1 : 2);
    uint8_t p[12];
    IpcMessage_WriteU32(p, code);
    IpcMessage_WriteU32(p + 4, from);
    IpcMessage_WriteU32(p + 8, to);
    API_Ipc_SendRes(IPC_CMD_EffectChainMove, code == 0 ? 0 : 2, p, sizeof p);
}

void IpcChain_EffectDelete(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    std::fflush(stdout);
    API_EffectDelete(Word(m, 0));
    // The start and end lines of the deletion have no newline, so a buffered stdout could hold
    // them back without this flush.
    std::fflush(stdout);
    uint8_t p[4];
    IpcMessage_WriteU32(p, Word(m, 0));
    API_Ipc_SendRes(IPC_CMD_EffectDelete, 0, p, sizeof p);
}

void IpcChain_EffectOnOffToggle(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    const uint32_t unit = Word(m, 0);
    // The range check guards the two kind lookups. When the toggle is skipped, the reply still
    // goes out and shows the unchanged state.
    if (unit < kUnitCount && !FxPrm_IsKind1(unit) && !FxPrm_IsKind3(unit))
        API_EffectOnOffToggle(unit);
    API_Ipc_SendUnitState(IPC_CMD_EffectOnOffToggle, unit);
}

void IpcChain_EffectFswPress(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    // The facade ignores an invalid unit, so the request is answered whether or not anything was
    // pressed.
    API_EffectFswPress(Word(m, 0));
    API_Ipc_SendUnitState(IPC_CMD_EffectFswPress, Word(m, 0));
}

void IpcChain_EffectFswRelease(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    API_EffectFswRelease(Word(m, 0));
    API_Ipc_SendUnitState(IPC_CMD_EffectFswRelease, Word(m, 0));
}

void IpcChain_EffectOnOffSet(const IpcMessage* m)
{
    if (!Has(m, 8) || Word(m, 0) >= kUnitCount)
        return;
    IpcChain_OnOffSetReport(Word(m, 0), Word(m, 1) != 0);
}

void IpcChain_UnitInfoGet(const IpcMessage* m)
{
    if (!Has(m, 4))
        return;
    const uint32_t unit = Word(m, 0);
    uint8_t p[70] = {};
    IpcMessage_WriteU32(p, unit);
    {
        // Both names are copied into the payload under the lock, so the returned pointers are not
        // used after it is released.
        const EfxListPatchLock held;
        // Two fields of 33 bytes, at 4 to 36 and 37 to 69, each with up to 32 characters and a
        // closing zero.
        std::snprintf(reinterpret_cast<char*>(p + 4), 33, "%s", API_UnitTypeName(unit));
        std::snprintf(reinterpret_cast<char*>(p + 37), 33, "%s", API_UnitShortName(unit));
    }
    API_Ipc_SendRes(IPC_CMD_UnitInfoGet, 0, p, sizeof p);
}

void IpcChain_UnitTypeGet(const IpcMessage* m)
{
    ReplyUnitWord(IPC_CMD_UnitTypeGet, m, API_UnitType);
}

void IpcChain_EffectLoadGet(const IpcMessage* m)
{
    // Without the argument skip is kUnitCount, which no unit in the loop equals, so none is left
    // out.
    const uint32_t skip = Has(m, 4) ? Word(m, 0) : kUnitCount;
    // Four head bytes, 14 records of 24 bytes and a closing word: 4 + 336 + 4 = 344.
    uint8_t p[344] = {};
    p[1] = 100;
    p[2] = static_cast<uint8_t>(skip);
    float total = 0.0f;
    {
        const EfxListPatchLock held;
        for (uint32_t u = 0; u < kUnitCount; ++u) {
            const float load = CheckEffectOverload_UnitLoad(u);
            // Written as a negation so that a NaN load is skipped too and cannot spoil the total.
            // The record of a skipped unit stays all 0, including its presence byte.
            if (u == skip || !(load > 0.0f))
                continue;
            total += load;
            // Records sit at fixed places by unit, with no packing: unit 2 starts at 4 + 48 = 52.
            uint8_t* rec = p + 4 + 24 * u;
            rec[0] = LoadPercent(load);
            rec[1] = 1;
            std::snprintf(reinterpret_cast<char*>(rec + 2), 22, "%s", API_UnitTypeName(u));
        }
    }
    // Rounded from the summed load, not from the unit percents: two units of 10.0 show 1 each, yet
    // the total of 20.0 shows 3.
    p[0] = LoadPercent(total);
    // The exact total in thousandths, which keeps what the percent byte rounds or caps: 352.5 is
    // sent as 352500.
    IpcMessage_WriteU32(p + 340, static_cast<uint32_t>(std::lround(static_cast<double>(total) * 1000.0)));
    API_Ipc_SendRes(IPC_CMD_EffectLoadGet, 0, p, sizeof p);
}
