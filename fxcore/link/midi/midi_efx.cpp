// MIDI-side tests of the chain.
#include "fxcore/link/midi/midi_efx.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/edit/parametr_edit.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/footswitch/special_fsw.h"
#include "fxcore/chain/module/type_change.h"

#include <cstring>
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/chain/edit/fx_prm.h"

namespace {

// TotalSetting words holding the category-11, -31 and -30 units.
constexpr uint32_t kCat11Word = 3;
constexpr uint32_t kCat31Word = 5;
constexpr uint32_t kCat30Word = 6;

// Gives 1 only when the type belongs to the category and the unit is absent from that word's mask;
// a type of any other category gives 0.
uint32_t s_Misplaced(uint32_t unit, uint32_t type, int category, uint32_t word)
{
    return FxCategory_OfType(type) == category && !PatchData_IsInWordMask(word, unit) ? 1u : 0u;
}

}  // namespace

uint32_t MidiEfx_UnitRestricted(uint32_t unit)
{
    // The same rules, in the same order, as the lock against type changes.
    return TypeChange_IsLocked(unit);
}

int MidiEfx_ReadPrmInfo(uint32_t unit, EffectPrmInfo* out)
{
    // Cleared before the range check, so after -1 the caller still sees recordCount 0 and an empty
    // name.
    std::memset(out, 0, sizeof *out);
    if (unit >= kUnitCount)
        return -1;
    FxEditLock_Lock("MidiEfxPrmInfoReadLoaded");
    const char* file = DllSystem_GetFileName(DllSystem_GetUnitType(unit));
    if (file)
        std::strncpy(out->fileName, file, sizeof out->fileName - 1);
    if (FxPrm_HasList(unit)) {
        const uint32_t tap = FxPrm_FindTapIndex(unit);
        const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(unit, tap);
        // listMask has 8 bits, so no more than 8 list values are looked at.
        const uint32_t n = d ? (d->max + 1 < 8 ? d->max + 1 : 8) : 0;
        for (uint32_t k = 0; k < n; ++k) {
            const int32_t v = FxPrm_GetListValue(unit, k);
            // Values 1 and 2 set the bit of their position: a list of 1, 0, 2 gives mask 5.
            if (v == 1 || v == 2)
                out->listMask = static_cast<uint8_t>(out->listMask | 1u << k);
        }
    }
    uint32_t count = DllSystem_GetPrmRecNum(unit);
    if (count > kEffectPrmInfoRecords)
        count = kEffectPrmInfoRecords;
    uint32_t k = 0;
    // Stops at the first missing descriptor, so recordCount covers an unbroken run from 0 and
    // callers can use it as an index limit.
    for (; k < count; ++k) {
        const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(unit, k);
        if (!d)
            break;
        out->record[k][0] = d->max;
        out->record[k][1] = d->init;
        out->record[k][2] = d->delimiter;
        out->record[k][3] = d->flags;
    }
    out->recordCount = k;
    FxEditLock_Unlock();
    return 0;
}
uint32_t MidiEfx_Cat11Misplaced(uint32_t unit, uint32_t type) { return s_Misplaced(unit, type, 11, kCat11Word); }
uint32_t MidiEfx_Cat30Misplaced(uint32_t unit, uint32_t type) { return s_Misplaced(unit, type, 30, kCat30Word); }
uint32_t MidiEfx_Cat31Misplaced(uint32_t unit, uint32_t type) { return s_Misplaced(unit, type, 31, kCat31Word); }

// Leaves out the category-11 placement test but keeps those for 30 and 31, along with the
// overload, missing and reset states.
uint32_t MidiEfx_UnitRestrictedNoCat11(uint32_t unit)
{
    const uint32_t type = PatchData_GetUnitType(unit);
    return MidiEfx_Cat30Misplaced(unit, type) || MidiEfx_Cat31Misplaced(unit, type) ||
           PatchData_IsOverloadUnit(unit) || PatchData_IsMissingUnit(unit) || PatchData_IsResetUnit(unit);
}

// Of the placement tests only category 11 counts here, and an overloaded unit is not reported.
uint32_t MidiEfx_UnitRestrictedCat11Only(uint32_t unit)
{
    return MidiEfx_Cat11Misplaced(unit, PatchData_GetUnitType(unit)) || PatchData_IsMissingUnit(unit) ||
           PatchData_IsResetUnit(unit);
}

uint32_t MidiEfx_UnitOverDelimiter(uint32_t unit)
{
    if (unit >= kUnitCount)
        return 0;
    const uint32_t count = DllSystem_GetPrmRecNum(unit);
    // Records 0 and 1 are skipped, and the second limit bounds the walk whatever count the module
    // reports.
    for (uint32_t k = 2; k < count && k < kFxMaxPrmRecords; ++k) {
        const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(unit, k);
        // Only flagged parameters count, and the value must be strictly above the delimiter: with
        // delimiter 100, a value of 100 passes and 101 returns 1.
        if (d && (d->flags & kPrmFlagNoteAboveDelim) && PatchData_GetUnitValue(unit, k) > d->delimiter)
            return 1;
    }
    return 0;
}
