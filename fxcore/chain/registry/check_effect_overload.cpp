// Effect load budget.
#include "fxcore/chain/registry/check_effect_overload.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/patch/patch_data.h"

#include <cstdio>

namespace {

// Decides which of the 14 units of the current patch must be switched out to keep the summed load
// below kMaxFxLoad. A unit's type comes from g_CurPatch and its load from the DllSystem registry,
// and sums are taken over bit masks with bit n for unit n. CheckEffectOverload starts from a mask
// of candidates and takes units out until the rest fits. Nothing is stored here; the caller gets
// the resulting mask.
constexpr uint32_t kAllUnits = 0x3FFF;
constexpr uint32_t kCatExcluded = 11;

uint32_t TypeOf(uint32_t unit)
{
    return g_CurPatch.unit[0][unit].word[1];
}

bool IsEmpty(uint32_t unit)
{
    return TypeOf(unit) < 2;
}

uint32_t CategoryOf(uint32_t typeId)
{
    const uint32_t n = DllSystem_Count();
    for (uint32_t i = 0; i < n; ++i) {
        const DllEntry* e = DllSystem_GetEntry(i);
        if (e && e->typeId == typeId)
            return e->category;
    }
    // This value differs from kCatExcluded, so a unit whose type is not registered is still
    // counted.
    return 0xFFFFFFFFu;
}

bool IsCounted(uint32_t unit)
{
    if (PatchData_IsMissingUnit(unit) || PatchData_IsResetUnit(unit))
        return false;
    // A unit of the excluded category counts only when its bit is set in word mask 3.
    if (CategoryOf(TypeOf(unit)) == kCatExcluded && !PatchData_IsInWordMask(3, unit))
        return false;
    return true;
}

uint32_t EmptyMask(void)
{
    uint32_t m = 0;
    for (uint32_t u = 0; u < kUnitCount; ++u)
        if (IsEmpty(u))
            m |= 1u << u;
    return m;
}

void LogOver(float sum, uint32_t checked)
{
    std::printf("[CheckEffectOverload] OVERLOAD detected: sum=%.2f MAX_FX_LOAD=%.2f bitsChecked=0x%04X\n",
                static_cast<double>(sum), static_cast<double>(kMaxFxLoad), checked);
    std::fflush(stdout);
}

bool Has(uint32_t mask, uint32_t unit)
{
    // The range test comes first so that an out-of-range unit number never becomes a shift count.
    return unit < kUnitCount && ((mask >> unit) & 1u);
}

// Step 6: the unit to take out of checked, or kUnitCount when none.
uint32_t NextToRemove(const uint32_t* p, uint32_t checked, uint32_t prev)
{
    // Units already marked in prev go first, from the end of the priority list, which is the least
    // recently changed. Without any, the most recently changed unit still checked is taken. In
    // mode 1 checked starts without the prev units, so only the second search applies.
    if (checked & prev) {
        for (int i = static_cast<int>(kUnitCount) - 1; i >= 0; --i)
            if (Has(checked & prev, p[i]))
                return p[i];
    }
    for (uint32_t i = 0; i < kUnitCount; ++i)
        if (Has(checked, p[i]))
            return p[i];
    return kUnitCount;
}

}  // namespace

float CheckEffectOverload_UnitLoad(uint32_t unit)
{
    if (unit >= kUnitCount || IsEmpty(unit))
        return 0.0f;
    return DllSystem_GetLoad(TypeOf(unit));
}

float CheckEffectOverload_SumMask(uint32_t mask)
{
    float sum = 0.0f;
    for (uint32_t u = 0; u < kUnitCount; ++u)
        if (Has(mask, u) && IsCounted(u))
            sum += CheckEffectOverload_UnitLoad(u);
    return sum;
}

float CheckEffectOverload_SumExcept(uint32_t unit)
{
    float sum = 0.0f;
    for (uint32_t u = 0; u < kUnitCount; ++u)
        if (u != unit)
            sum += CheckEffectOverload_UnitLoad(u);
    return sum;
}

uint32_t CheckEffectOverload_IsOver(uint32_t mask)
{
    const float sum = CheckEffectOverload_SumMask(mask);
    // A sum of exactly 705.0 is already over.
    if (sum < kMaxFxLoad)
        return 0;
    LogOver(sum, mask & kAllUnits);
    return 1;
}

uint32_t CheckEffectOverload(const uint32_t* p, uint32_t prevMask, uint32_t mode)
{
    uint32_t checked = mode == 0 ? kAllUnits : (~prevMask & kAllUnits);
    for (;;) {
        const float sum = CheckEffectOverload_SumMask(checked);
        if (sum < kMaxFxLoad)
            break;
        LogOver(sum, checked);
        // Removing the most recently changed unit alone is tried first. With loads of 300 for unit
        // 2 in p[0], 250 and 200, the sum 750 drops to 450, so the result is 0x0004. With 100 for
        // unit 2, 400 for unit 5 and 350 for a previously marked unit 9, the trial still gives
        // 750; unit 9 is removed instead and the result is 0x0200.
        if (p[0] < kUnitCount) {
            const uint32_t without = checked & ~(1u << p[0]);
            const float trial = CheckEffectOverload_SumMask(without);
            if (trial < kMaxFxLoad) {
                checked = without;
                break;
            }
            LogOver(trial, without);
        }
        const uint32_t u = NextToRemove(p, checked, prevMask);
        if (u >= kUnitCount)
            break;
        // Each pass clears one set bit of checked, so the loop ends.
        checked &= ~(1u << u);
    }
    return ~checked & kAllUnits & ~EmptyMask();
}
