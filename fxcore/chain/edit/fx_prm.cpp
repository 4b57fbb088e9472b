// Queries of a unit's parameter descriptors: flags, tempo sync, the special
// footswitch list and the value texts.
#include "fxcore/chain/edit/fx_prm.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/patch/patch_data.h"

#include <cstdio>

namespace {

// Answers questions about a unit's parameter records by reading the flags in its package's
// descriptors. The special footswitch kind is found in steps: a flagged record supplies a patch
// value, that value picks an entry of the package's list, and FxPrm_ActedKind then folds in the
// toggle flag. The remaining functions find the tempo-sync switch and turn values into text.
constexpr uint32_t kSpecialFlags = kPrmFlagSpecialFs | kPrmFlagSpecialList | kPrmFlagSpecialToggle;

const FxSpecialList* List(uint32_t unit)
{
    const FxPackage* pkg = DllSystem_GetUnitPackage(unit);
    return pkg ? pkg->special : nullptr;
}

}  // namespace

uint32_t FxPrm_Flags(uint32_t unit, uint32_t record)
{
    const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(unit, record);
    return d ? d->flags : 0;
}

uint32_t FxPrm_FindSyncSwitch(uint32_t unit, bool* threeWay)
{
    const uint32_t count = DllSystem_GetPrmRecNum(unit);
    // Records 0 and 1 are skipped, which lets 0 stand for no switch.
    for (uint32_t r = 2; r < count && r < kFxMaxPrmRecords; ++r) {
        const uint32_t f = FxPrm_Flags(unit, r);
        if (f & (kPrmFlagSync3Way | kPrmFlagSync2Way)) {
            *threeWay = (f & kPrmFlagSync3Way) != 0;
            return r;
        }
        if (f & kPrmFlagLast)
            break;
    }
    return 0;
}

int32_t FxPrm_ActedKind(uint32_t unit)
{
    const int32_t k = FxPrm_SpecialKind(unit);
    // The toggle flag turns other kinds into 2, including the -1 of a unit without a list, while
    // 0, 1 and 3 keep their meaning.
    if ((FxPrm_Flags(unit, 0) & kPrmFlagSpecialToggle) && k != 0 && k != 1 && k != 3)
        return 2;
    return k;
}

int8_t FxPrm_SpecialKind(uint32_t unit)
{
    if (!(FxPrm_Flags(unit, 0) & kPrmFlagSpecialList))
        return -1;
    const FxSpecialList* list = List(unit);
    if (!list || !list->kinds || list->count <= 0)
        return -1;
    // Uses the value stored in the patch, not the live one. If no record is flagged,
    // FxPrm_FindTapIndex gives 0 and the value of record 0 picks the entry.
    return static_cast<int8_t>(FxPrm_GetListValue(unit, PatchData_GetUnitValue(unit, FxPrm_FindTapIndex(unit))));
}

int32_t FxPrm_GetListValue(uint32_t unit, uint32_t n)
{
    const FxSpecialList* list = List(unit);
    if (!list || !list->kinds || list->count <= 0)
        return -1;
    const uint32_t count = static_cast<uint32_t>(list->count);
    // An index past the end takes the last entry: with 3 kinds, n = 7 reads kinds[2]. The count
    // test above keeps count - 1 from wrapping.
    return list->kinds[n < count ? n : count - 1];
}

uint32_t FxPrm_FindTapIndex(uint32_t unit)
{
    const uint32_t count = DllSystem_GetPrmRecNum(unit);
    for (uint32_t r = 0; r < count && r < kFxMaxPrmRecords; ++r)
        if (FxPrm_Flags(unit, r) & kPrmFlagSpecialSelect)
            return r;
    return 0;
}

uint32_t FxPrm_HasSpecial(uint32_t unit)
{
    return (FxPrm_Flags(unit, 0) & kSpecialFlags) ? 1u : 0u;
}

uint32_t FxPrm_IsKind1(uint32_t unit)
{
    return FxPrm_ActedKind(unit) == 1 ? 1u : 0u;
}

uint32_t FxPrm_IsKind3(uint32_t unit)
{
    return FxPrm_ActedKind(unit) == 3 ? 1u : 0u;
}

uint32_t FxPrm_IsSpecialToggle(uint32_t unit)
{
    const int32_t k = FxPrm_ActedKind(unit);
    // The flag alone is enough, even for kind 1, so callers that treat kinds 1 and 3 differently
    // must test those first.
    return (FxPrm_Flags(unit, 0) & kPrmFlagSpecialToggle) || k == 2 || k == 3 ? 1u : 0u;
}

uint32_t FxPrm_SyncMode(uint32_t unit, uint32_t record)
{
    const FxPrmDesc* d = unit < kUnitCount ? DllSystem_GetEffectPrmTbl(unit, record) : nullptr;
    if (!d)
        return 0;
    // The three-way flag wins if both are set, as in FxPrm_FindSyncSwitch.
    return (d->flags & kPrmFlagSync3Way) ? 3u : (d->flags & kPrmFlagSync2Way) ? 2u : 0u;
}

uint32_t FxPrm_SyncSource(uint32_t unit, uint32_t record)
{
    if (unit >= kUnitCount || !(FxPrm_Flags(unit, record) & kPrmFlagSyncRange))
        return 0;
    bool threeWay = false;
    return FxPrm_FindSyncSwitch(unit, &threeWay);
}

uint32_t FxPrm_HasList(uint32_t unit)
{
    return unit < kUnitCount && (FxPrm_Flags(unit, 0) & kPrmFlagSpecialList) ? 1u : 0u;
}

uint32_t FxPrm_FormatValue(const FxPrmDesc* desc, uint32_t value, char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return 0;
    // A descriptor's own text function takes over completely, including the returned length; the
    // plain number is the fallback, also for a null descriptor.
    if (desc && desc->valueText)
        return desc->valueText(value, buffer, size);
    const int n = std::snprintf(buffer, size, "%d", static_cast<int>(value));
    // Returns the characters stored, not those wanted: 12345 with size 4 leaves "123" and gives 3.
    return n < 0 ? 0u : (static_cast<uint32_t>(n) < size ? static_cast<uint32_t>(n) : size - 1);
}

uint32_t FxPrm_FormatCurrent(uint32_t unit, uint32_t record, char* buffer, uint32_t size)
{
    return FxPrm_FormatValue(DllSystem_GetEffectPrmTbl(unit, record), PatchData_GetUnitValue(unit, record), buffer,
                             size);
}
