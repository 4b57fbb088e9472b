// Parameter edits.
#include "fxcore/chain/edit/parametr_edit.h"
#include "fxcore/chain/edit/fx_prm.h"
#include "fxcore/chain/edit/unit_prm.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/module/unit_standin.h"
#include "fxcore/core/audio/engine/engine_units.h"

#include <cmath>
#include <cstdio>

namespace {

// Turns a UI parameter index plus a value or step into a limited record value, and stores it in
// both the current patch and the live unit record. Edit is the shared path: it maps the index to a
// record, limits the value, writes it, rescales the tempo-synced records when a sync switch
// changed, then informs the scene state and the special footswitch code. Record 0 is the unit's
// on/off and parameters start at record 2. A scene number out of range falls back to block 0.
uint32_t Scene(void)
{
    return g_CurScene < kUnitBlockCount ? g_CurScene : 0;
}

// The delimiter in effect: the parameter information's for a synced record
// (the only one it keeps), else the descriptor's.
uint32_t Delimiter(uint32_t unit, uint32_t record)
{
    // Zero for a record without the sync flag, which skips the loop and leaves the descriptor's
    // delimiter.
    const uint32_t n = (FxPrm_Flags(unit, record) & kPrmFlagSyncRange) ? DllSystem_GetPrmInfoNum(unit) : 0;
    for (uint32_t i = 0; i < n; ++i) {
        const UnitPrmInfoEntry* e = DllSystem_GetPrmInfo(unit, i);
        if (e && e->id + 2u == record)
            return e->delimiter;
    }
    const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(unit, record);
    return d ? d->delimiter : 0;
}

struct Range {
    uint32_t lo, hi;
};

// Picks the part of a record's values that belongs to switch state s. With delimiter 10 and
// maximum 30, a two-way switch gives 0..10 and 11..30. A three-way switch with its own delimiter
// at 5 gives 0..5, 6..10 and 11..30. Other states give 0..0.
Range SyncRange(uint32_t unit, uint32_t record, uint32_t sw, bool threeWay, uint32_t s)
{
    const uint32_t rd = Delimiter(unit, record), rmax = DllSystem_GetPrmMax(unit, record);
    if (!threeWay) {
        if (s == 0)
            return {0, rd};
        if (s == 1)
            return {rd + 1, rmax};
        return {0, 0};
    }
    const uint32_t sd = Delimiter(unit, sw);
    if (s == 0)
        return {0, sd};
    if (s == 1)
        return {sd + 1, rd};
    if (s == 2)
        return {rd + 1, rmax};
    return {0, 0};
}

// Moves each synced record to the same relative place in the new state's range. A value of 5 in
// 0..10 is t = 0.5, so in 11..30 it becomes floor(9.5 + 11 + 0.5) = 21.
void Rescale(uint32_t unit, uint32_t sw, bool threeWay, uint32_t sOld, uint32_t sNew)
{
    const uint32_t count = DllSystem_GetPrmRecNum(unit);
    if (count <= 2 || sNew == sOld || sNew > (threeWay ? 2u : 1u))
        return;
    // Edit already holds this lock when it gets here, so the two calls nest.
    FxEditLock_LockUnknown();
    for (uint32_t r = 2; r < count && r < kFxMaxPrmRecords; ++r) {
        if (!(FxPrm_Flags(unit, r) & kPrmFlagSyncRange))
            continue;
        const Range o = SyncRange(unit, r, sw, threeWay, sOld);
        const Range n = SyncRange(unit, r, sw, threeWay, sNew);
        const double span = static_cast<double>(o.hi) - static_cast<double>(o.lo);
        // An empty old range has no relative place, so the value goes to the start of the new
        // range.
        const double t = span != 0.0 ? (static_cast<double>(UnitPrm_GetLive(unit, r)) - o.lo) / span : 0.0;
        double v = std::floor((static_cast<double>(n.hi) - n.lo) * t + n.lo + 0.5);
        // A live value outside the old range pushes t outside 0..1; the limits come before the
        // cast because converting a negative double to unsigned is undefined.
        if (v > n.hi)
            v = n.hi;
        if (v < 0)
            v = 0;
        const uint32_t nv = static_cast<uint32_t>(v);
        ParametrEdit_WritePatchValue(unit, r, nv);
        UnitPrm_SetLive(unit, r, nv, 1);
        SceneState_StoreValue(unit, r, nv);
    }
    ParametrEdit_WritePatchValue(unit, sw, sNew);
    // Edit has already run the switch's on-change, so this write asks for no call.
    UnitPrm_SetLive(unit, sw, sNew, 0);
    FxEditLock_Unlock();
}

void Edit(uint32_t unit, uint32_t index, bool step, int32_t delta, uint32_t value)
{
    if (unit >= kUnitCount)
        return;
    if (index >= DllSystem_GetPrmInfoNum(unit)) {
        std::printf("[ParametrEdit] ParameterIdx out of range ");
        return;
    }
    FxEditLock_LockUnknown();
    const uint32_t record = ParametrEdit_UiToPrmIndex(unit, index);
    const uint32_t old = PatchData_GetUnitValue(unit, record);
    // The sum is unsigned, so it wraps without undefined behaviour, and is then read as signed: 3
    // stepped by -5 gives -2, which is limited to the lower bound below.
    const int32_t raw = step ? static_cast<int32_t>(old + static_cast<uint32_t>(delta)) : static_cast<int32_t>(value);
    bool threeWay = false;
    const uint32_t sw = FxPrm_FindSyncSwitch(unit, &threeWay);
    const uint32_t flags = FxPrm_Flags(unit, record);
    uint32_t nv;
    if ((flags & kPrmFlagSyncRange) && sw) {
        // The live switch state confines the value, so a step stops at the range's edge instead of
        // crossing into the next state's values.
        const Range r = SyncRange(unit, record, sw, threeWay, UnitPrm_GetLive(unit, sw));
        nv = raw < 0 || static_cast<uint32_t>(raw) < r.lo ? r.lo : (static_cast<uint32_t>(raw) < r.hi ? raw : r.hi);
    } else {
        const uint32_t max = DllSystem_GetPrmMax(unit, record);
        nv = raw < 0 ? 0u : (static_cast<uint32_t>(raw) < max ? static_cast<uint32_t>(raw) : max);
    }
    // An edit that ends on the old value runs no callback and leaves an active special state
    // alone.
    if (nv != old) {
        ParametrEdit_WritePatchValue(unit, record, nv);
        UnitPrm_SetLive(unit, record, nv, 1);
        // The edited record is itself the switch here, so old and nv are its two states.
        if (flags & (kPrmFlagSync3Way | kPrmFlagSync2Way))
            Rescale(unit, record, (flags & kPrmFlagSync3Way) != 0, old, nv);
        SceneState_StoreValue(unit, record, nv);
        if (flags & kPrmFlagSpecialSelect)
            SpecialFsw_OnTapChange(unit, (FxPrm_Flags(unit, 0) & kPrmFlagSpecialList) != 0, old);
        SpecialFsw_Check(unit);
    }
    FxEditLock_Unlock();
}

}  // namespace

void ParametrEdit_SetValue(uint32_t unit, uint32_t index, uint32_t value)
{
    Edit(unit, index, false, 0, value);
}

void ParametrEdit_StepValue(uint32_t unit, uint32_t index, int32_t delta)
{
    Edit(unit, index, true, delta, 0);
}

uint32_t ParametrEdit_UiToPrmIndex(uint32_t unit, uint32_t index)
{
    const UnitPrmInfoEntry* e = index < DllSystem_GetPrmInfoNum(unit) ? DllSystem_GetPrmInfo(unit, index) : nullptr;
    // An index out of range yields record 2, not an error, so callers that need to reject it must
    // test first, as Edit does.
    return e ? e->id + 2u : 2u;
}

uint32_t ParametrEdit_WritePatchValue(uint32_t unit, uint32_t record, uint32_t value)
{
    if (unit >= kUnitCount || record >= kUnitPrmWords)
        return value;
    uint32_t& w = g_CurPatch.unit[Scene()][unit].word[record];
    // Record 0 is written and noted even when unchanged; other records return early.
    if (record != 0 && w == value)
        return value;
    // Sampled before the write, because PatchData_NoteEdited needs the state from before the
    // change.
    const uint32_t was = IsPatchEdited();
    w = value;
    PatchData_NoteEdited(was);
    return value;
}

void ParametrEdit_SetOnOff(uint32_t unit, uint32_t on)
{
    if (unit >= kUnitCount)
        return;
    on = on ? 1u : 0u;
    ParametrEdit_WritePatchValue(unit, 0, on);
    UnitPrm_SetLive(unit, 0, on, 1);
}

void ParametrEdit_SetLiveOnOff(uint32_t unit, uint32_t on)
{
    UnitPrm_SetLive(unit, 0, on ? 1u : 0u, 1);
}

int32_t ParametrEdit_StepWrap(int32_t value, int32_t min, int32_t max, uint32_t)
{
    return value < min ? min : (value > max ? max : value);
}
