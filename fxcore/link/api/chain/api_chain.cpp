// The facade of the running chain and its parameters.
#include "fxcore/link/api/chain/api_chain.h"

#include "common/formats/ipc_message.h"

#include "fxcore/chain/edit/chain_edit.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/edit/effect_onf_handler.h"
#include "fxcore/chain/footswitch/exp_pedal.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/footswitch/on_off_assign.h"
#include "fxcore/chain/edit/parametr_edit.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/auto_save.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/scene/scene_func.h"
#include "fxcore/chain/scene/scene_state.h"
#include "fxcore/chain/footswitch/stomp_mode.h"
#include "fxcore/chain/module/type_change.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/link/midi/midi_efx.h"
#include "fxcore/chain/edit/fx_prm.h"

#include <cstdio>
#include <cstring>

namespace {

// The descriptor of a user parameter, or null.
const FxPrmDesc* Desc(uint32_t unit, uint32_t index, uint32_t* record = nullptr)
{
    // The unit is checked first because the count is looked up by unit.
    if (unit >= kUnitCount || index >= DllSystem_GetPrmInfoNum(unit))
        return nullptr;
    // The index of the link counts user parameters; values and descriptors are stored by record
    // number, and the two may differ. On a failed check the caller's record keeps its old value.
    const uint32_t r = ParametrEdit_UiToPrmIndex(unit, index);
    if (record)
        *record = r;
    return DllSystem_GetEffectPrmTbl(unit, r);
}

void PutText(char* buffer, std::size_t size, const char* text)
{
    // Cuts long text to size - 1 characters and ends it with a zero; a null text becomes an empty
    // one.
    if (buffer && size)
        std::snprintf(buffer, size, "%s", text ? text : "");
}

// A parameter edit of a valid unit under "API_Function".
template <typename V>
void Edit(uint32_t unit, uint32_t index, V v, void (*edit)(uint32_t, uint32_t, V))
{
    // Only the unit is checked here; the index goes to the edit function as it came. The lock
    // spans the single edit, so a caller that reads the value back does so after it is released.
    if (unit >= kUnitCount)
        return;
    FxEditLock_Lock("API_Function");
    edit(unit, index, v);
    FxEditLock_Unlock();
}

}  // namespace

void API_EffectTypeChange(uint32_t unit, uint32_t type)
{
    if (unit >= kUnitCount)
        return;
    TypeChange(unit, type);
    // These two types take no footswitch assignment, so whatever the unit had before the change is
    // dropped. This is a second locked section, entered after TypeChange has returned.
    if (type == kTypeSplitter || type == kTypeMixer) {
        FxEditLock_Lock("API_Function");
        OnOffAssign_RemoveAll(unit);
        StompMode_RemoveUnitAll(unit);
        FxEditLock_Unlock();
    }
    AutoSave();
}

void API_EffectDelete(uint32_t unit)
{
    if (unit >= kUnitCount)
        return;
    std::printf("=== EffectDelete Start === ");
    // The unit is emptied before its scene state, assignments and routing are cleared, and this
    // call is made before the edit lock is taken below.
    TypeChange(unit, 0);
    FxEditLock_Lock("API_Function");
    SceneState_ResetUnit(unit);
    OnOffAssign_RemoveAll(unit);
    StompMode_RemoveUnitAll(unit);
    Routing_OnUnitClear(unit);
    // Follows the clearing of the unit's position, so the new order is built without it.
    Routing_BuildOrder();
    FxEditLock_Unlock();
    std::printf("=== EffectDelete End === ");
    // Called after the lock is released, as in the type change.
    AutoSave();
}

void API_EffectOnOffToggle(uint32_t unit)
{
    if (unit < kUnitCount)
        EffectOnfHandler(unit);
}

void API_EffectFswPress(uint32_t unit)
{
    if (unit < kUnitCount)
        EffectOnfHandler_Special(static_cast<int32_t>(unit));
}

void API_EffectFswRelease(uint32_t unit)
{
    if (unit < kUnitCount)
        EffectOnfHandler_Release(static_cast<int32_t>(unit));
}

uint32_t API_ChainMove(uint32_t from, uint32_t to)
{
    // The command handler turns this 3 into its code 2, the same as for other refused moves.
    if (from >= kUnitCount || to >= kUnitCount)
        return 3;
    std::printf("=== Chain Start === ");
    const uint32_t r = ChainEdit(from, to);
    std::printf("=== Chian End (result=%d) === \n", static_cast<int>(r));
    return r;
}

void API_ParamSet(uint32_t unit, uint32_t index, uint32_t value)
{
    Edit(unit, index, value, ParametrEdit_SetValue);
}

void API_ParamStep(uint32_t unit, uint32_t index, int32_t delta)
{
    Edit(unit, index, delta, ParametrEdit_StepValue);
}

uint32_t API_ParamCount(uint32_t unit)
{
    return unit < kUnitCount ? DllSystem_GetPrmInfoNum(unit) : 0;
}

uint32_t API_ParamValue(uint32_t unit, uint32_t index)
{
    uint32_t record = 0;
    // The record number from Desc, not the index of the link, selects the stored value. A result
    // of 0 can therefore mean a stored 0 or an invalid parameter.
    return Desc(unit, index, &record) ? PatchData_GetUnitValue(unit, record) : 0;
}

void API_ParamText(uint32_t unit, uint32_t index, char* buffer, std::size_t size)
{
    uint32_t record = 0;
    if (!Desc(unit, index, &record)) {
        PutText(buffer, size, "");
        return;
    }
    // Formats the stored value through the same path as any other raw value, so both give the same
    // text for the same number.
    API_ParamValueText(unit, index, PatchData_GetUnitValue(unit, record), buffer, size);
}

uint32_t API_ParamValueText(uint32_t unit, uint32_t index, uint32_t raw, char* buffer, std::size_t size)
{
    const FxPrmDesc* d = Desc(unit, index);
    // Emptied before the checks, so the caller has a valid string even when 0 is returned. PutText
    // itself copes with a null buffer or size 0.
    PutText(buffer, size, "");
    if (!d || !buffer || size == 0)
        return 0;
    FxPrm_FormatValue(d, raw, buffer, static_cast<uint32_t>(size));
    return 1;
}

uint32_t API_ParamIsSync(uint32_t unit, uint32_t index)
{
    uint32_t record = 0;
    return Desc(unit, index, &record) && FxPrm_SyncMode(unit, record) != 0 ? 1 : 0;
}

const char* API_ParamLabel(uint32_t unit, uint32_t index)
{
    return unit < kUnitCount ? DllSystem_GetPrmLabel(unit, index) : "";
}

uint32_t API_ParamIsTapTarget(uint32_t unit, uint32_t index)
{
    const FxPrmDesc* d = Desc(unit, index);
    return d && (d->flags & kPrmFlagSpecialSelect) ? 1 : 0;
}

uint32_t API_ParamIsPedalTarget(uint32_t unit, uint32_t index)
{
    uint32_t record = 0;
    // The cheap checks come first; Desc also has to succeed before record is valid for the
    // comparison at the end.
    if (!Desc(unit, index, &record) || Routing_GetMode() != 1 || MidiEfx_UnitRestricted(unit))
        return 0;
    // The category-11 mask: the units whose category takes the pedal.
    if (!PatchData_IsInWordMask(3, unit))
        return 0;
    // The pedal target is a record number, so it is compared with record and not with index.
    return ExpPedal_FindTarget(unit) == record ? 1 : 0;
}

uint32_t API_ParamInfo(uint32_t unit, uint32_t index, uint8_t rec[kParamInfoRecBytes])
{
    // The index has to fit the single byte rec[0], hence the limit of 256.
    if (unit >= kUnitCount || index >= 256)
        return 0;
    // Entries are looked up directly by index, so one may exist at or beyond the parameter count;
    // its record then has label and numbers but no texts or flags.
    const UnitPrmInfoEntry* e = DllSystem_GetPrmInfo(unit, index);
    if (!e)
        return 0;
    // The wire record is packed: the words follow the label at 33 (the
    // in-memory entry has them aligned).
    std::memset(rec, 0, kParamInfoRecBytes);
    rec[0] = static_cast<uint8_t>(index);
    std::memcpy(rec + 1, e->label, sizeof e->label);
    // The entry's reserved word is what goes out as the minimum.
    const uint32_t min = e->reserved, max = e->max;
    IpcMessage_WriteU32(rec + 33, min);
    IpcMessage_WriteU32(rec + 37, max);
    IpcMessage_WriteU32(rec + 41, e->init);
    IpcMessage_WriteU32(rec + 45, e->delimiter);
    // The rest of the record is current text at 49 to 64, the number of value names at 65, the two
    // names at 66 to 81 and 82 to 97, and the target flags at 98 and 99. Bytes not filled stay 0.
    if (index < API_ParamCount(unit)) {
        API_ParamText(unit, index, reinterpret_cast<char*>(rec + 49), 16);
        const FxPrmDesc* d = Desc(unit, index);
        // Only a parameter with exactly two values and a text function sends both names: min 0 and
        // max 1 qualify, min 0 and max 2 leave byte 65 at 0.
        if (d && d->valueText && max - min == 1) {
            rec[65] = 2;
            API_ParamValueText(unit, index, min, reinterpret_cast<char*>(rec + 66), 16);
            API_ParamValueText(unit, index, max, reinterpret_cast<char*>(rec + 82), 16);
        }
        rec[98] = static_cast<uint8_t>(API_ParamIsTapTarget(unit, index));
        rec[99] = static_cast<uint8_t>(API_ParamIsPedalTarget(unit, index));
    }
    return 1;
}

uint32_t API_EffectOnOffGet(uint32_t unit)
{
    return unit < kUnitCount && UnitPrm_GetLiveOnOff(unit) ? 1 : 0;
}

uint32_t API_UnitType(uint32_t unit)
{
    return unit < kUnitCount ? PatchData_GetUnitType(unit) : 0;
}

const char* API_UnitTypeName(uint32_t unit)
{
    // The type is checked against the registry before its name is asked for. A null or empty name
    // is treated like an unregistered type.
    const char* name = unit < kUnitCount && DllSystem_IsRegistered(API_UnitType(unit))
                           ? DllSystem_GetTypeName(API_UnitType(unit))
                           : nullptr;
    return name && *name ? name : "Blank";
}

const char* API_UnitShortName(uint32_t unit)
{
    const char* name = unit < kUnitCount && DllSystem_IsRegistered(API_UnitType(unit))
                           ? DllSystem_GetShortName(API_UnitType(unit))
                           : nullptr;
    // Falls back through the full name, so an invalid unit or an empty one also ends as "Blank"
    // here.
    return name && *name ? name : API_UnitTypeName(unit);
}

void API_UnitListGet(ApiUnitList* out)
{
    if (!out)
        return;
    // Resolved once, so the scene modes of all units in the list belong to the same scene.
    const uint32_t scene = GetCurSceneResolved();
    for (uint32_t u = 0; u < kUnitListUnits; ++u) {
        // Gear kind and source flag are looked up by this type id, while the category is looked up
        // by unit.
        const uint32_t type = API_UnitType(u);
        out->category[u] = DllSystem_GetUnitCategory(u);
        out->onOff[u] = API_EffectOnOffGet(u);
        out->sceneMode[u] = SceneState_GetMode(u, scene);
        out->type[u] = type;
        out->state[u] = PatchData_IsMissingUnit(u) ? 1 : 3;
        out->gearKind[u] = DllSystem_GetGearKind(type);
        out->sourceFlag[u] = DllSystem_GetSourceFlag(type);
    }
}
