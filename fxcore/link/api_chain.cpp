// The facade of the running chain and its parameters.
#include "fxcore/link/api_chain.h"

#include "fxcore/chain/chain_edit.h"
#include "fxcore/chain/dll_system.h"
#include "fxcore/chain/exp_pedal.h"
#include "fxcore/chain/fx_edit_lock.h"
#include "fxcore/chain/on_off_assign.h"
#include "fxcore/chain/parametr_edit.h"
#include "fxcore/chain/patch_data.h"
#include "fxcore/chain/patch_store.h"
#include "fxcore/chain/stomp_mode.h"
#include "fxcore/chain/type_change.h"
#include "fxcore/core/routing.h"
#include "fxcore/link/midi_efx.h"

#include <cstdio>
#include <cstring>

namespace {

// The descriptor of a user parameter, or null.
const FxPrmDesc* Desc(uint32_t unit, uint32_t index, uint32_t* record = nullptr)
{
    // The unit is tested first, so the parameter count is asked for a valid unit only.
    if (unit >= kUnitCount || index >= DllSystem_GetPrmInfoNum(unit))
        return nullptr;
    // The index is the position the user sees; the record is the position in the descriptor table
    // and the patch data. Callers that read a value need the record, so it is handed back too.
    const uint32_t r = ParametrEdit_UiToPrmIndex(unit, index);
    if (record)
        *record = r;
    return DllSystem_GetEffectPrmTbl(unit, r);
}

// Cuts the text to size - 1 characters and terminates it. A null text counts as empty, and a null
// buffer or a size of 0 writes nothing.
void PutText(char* buffer, std::size_t size, const char* text)
{
    if (buffer && size)
        std::snprintf(buffer, size, "%s", text ? text : "");
}

// A parameter edit of a valid unit under "API_Function".
template <typename V>
void Edit(uint32_t unit, uint32_t index, V v, void (*edit)(uint32_t, uint32_t, V))
{
    if (unit >= kUnitCount)
        return;
    // The unit check comes first, so an invalid call never waits for the lock. The function passed
    // in runs with the lock held.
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
    // TypeChange has returned by now, so its own lock and this one are not nested by this
    // function. Both removals share one hold of the lock.
    if (type == kTypeSplitter || type == kTypeMixer) {
        FxEditLock_Lock("API_Function");
        OnOffAssign_RemoveAll(unit);
        StompMode_RemoveUnitAll(unit);
        FxEditLock_Unlock();
    }
    // Comes last, after the assignments are gone and the lock is released, so the step follows the
    // complete change.
    AutoSave();
}

uint32_t API_ChainMove(uint32_t from, uint32_t to)
{
    // Leaves before the first console line, so a start line is followed by its end line once the
    // move returns.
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
    // Desc runs first and fills record before it is used. An invalid parameter reads 0 just like a
    // real 0; API_ParamCount tells them apart.
    return Desc(unit, index, &record) ? PatchData_GetUnitValue(unit, record) : 0;
}

void API_ParamText(uint32_t unit, uint32_t index, char* buffer, std::size_t size)
{
    uint32_t record = 0;
    if (!Desc(unit, index, &record)) {
        PutText(buffer, size, "");
        return;
    }
    // Passes the index on, not the record, because the callee does its own lookup from the index.
    API_ParamValueText(unit, index, PatchData_GetUnitValue(unit, record), buffer, size);
}

uint32_t API_ParamValueText(uint32_t unit, uint32_t index, uint32_t raw, char* buffer, std::size_t size)
{
    const FxPrmDesc* d = Desc(unit, index);
    // Emptied before the checks, so a caller that ignores the result still finds a terminated
    // text.
    PutText(buffer, size, "");
    if (!d || !buffer || size == 0)
        return 0;
    FxPrm_FormatValue(d, raw, buffer, static_cast<uint32_t>(size));
    return 1;
}

uint32_t API_ParamIsSync(uint32_t unit, uint32_t index)
{
    const FxPrmDesc* d = Desc(unit, index);
    return d && (d->flags & (kPrmFlagSync3Way | kPrmFlagSync2Way)) ? 1 : 0;
}

uint32_t API_ParamIsTapTarget(uint32_t unit, uint32_t index)
{
    const FxPrmDesc* d = Desc(unit, index);
    return d && (d->flags & kPrmFlagSpecialSelect) ? 1 : 0;
}

uint32_t API_ParamIsPedalTarget(uint32_t unit, uint32_t index)
{
    uint32_t record = 0;
    if (!Desc(unit, index, &record) || Routing_GetMode() != 1 || MidiEfx_UnitRestricted(unit))
        return 0;
    // The category-11 mask: the units whose category takes the pedal.
    if (!PatchData_IsInWordMask(3, unit))
        return 0;
    // The pedal's target is a record number, so it is compared with the record and not with the
    // index.
    return ExpPedal_FindTarget(unit) == record ? 1 : 0;
}

uint32_t API_ParamInfo(uint32_t unit, uint32_t index, uint8_t rec[kParamInfoRecBytes])
{
    // The index goes into a single byte of the record, hence the limit of 256. It may lie beyond
    // the parameter count; such an entry is still returned, with its tail left at zero.
    if (unit >= kUnitCount || index >= 256)
        return 0;
    const UnitPrmInfoEntry* e = DllSystem_GetPrmInfo(unit, index);
    if (!e)
        return 0;
    // Takes the whole entry, then replaces byte 0 and clears the last 51 bytes, so only bytes 1 to
    // 48 stay as the table has them.
    std::memcpy(rec, e, kParamInfoRecBytes);
    rec[0] = static_cast<uint8_t>(index);
    std::memset(rec + 49, 0, kParamInfoRecBytes - 49);
    if (index < API_ParamCount(unit)) {
        // The tail is laid out without gaps: value text at 49 to 64, a count at 65, two texts at
        // 66 to 81 and 82 to 97, then the flags at 98 and 99.
        API_ParamText(unit, index, reinterpret_cast<char*>(rec + 49), 16);
        const FxPrmDesc* d = Desc(unit, index);
        uint32_t min = 0, max = 0;
        // Copied bytewise because offsets 33 and 37 are not aligned for a 32-bit read.
        std::memcpy(&min, rec + 33, 4);
        std::memcpy(&max, rec + 37, 4);
        // Only a parameter with exactly two values and a text function gets both texts: 0 to 1
        // does, 0 to 2 leaves the count at 0.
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
    const char* name = unit < kUnitCount && DllSystem_IsRegistered(API_UnitType(unit))
                           ? DllSystem_GetTypeName(API_UnitType(unit))
                           : nullptr;
    // A null and an empty name are treated alike.
    return name && *name ? name : "Blank";
}

const char* API_UnitShortName(uint32_t unit)
{
    const char* name = unit < kUnitCount && DllSystem_IsRegistered(API_UnitType(unit))
                           ? DllSystem_GetShortName(API_UnitType(unit))
                           : nullptr;
    // The fallback has its own fallback, so the result is never null or empty.
    return name && *name ? name : API_UnitTypeName(unit);
}
