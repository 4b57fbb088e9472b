// The expression pedal.
#include "fxcore/chain/footswitch/exp_pedal.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/chain/edit/unit_prm.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/chain/module/type_change.h"

#include <atomic>

namespace {

// Applies a pedal position under the edit lock. Mode 1 writes the pedal parameter of the eligible
// units, mode 2 sets level B and mode 3 level A through the heel-to-toe span; tuner bypass outside
// mode 3 drives level A over 0..100 instead. The enable flag is tested before the lock is taken,
// so disabling does not stop a call already past that test.
std::atomic<uint32_t> s_Enabled{1};

// Heel-to-toe span: h at value 0, t at value 127, limited to 0..100.
uint32_t Span(uint32_t value, uint32_t h, uint32_t t)
{
    // Two branches keep the subtraction unsigned when heel is above toe. At 64, 20 to 80 gives 20
    // + 30 = 50 and 80 to 20 gives 20 + 29 = 49.
    uint32_t v = h <= t ? h + value * (t - h) / 127u : t + (127u - value) * (h - t) / 127u;
    return v > 100u ? 100u : v;
}

// Mode 1: the pedal parameter of every pedal-type unit that may be edited.
void DriveTargets(uint32_t value)
{
    const uint32_t used = PatchData_GetUsedUnit();
    for (uint32_t u = 0; u < used && u < kUnitCount; ++u) {
        // Restricted as for a type change (what the MIDI editor also uses).
        if (TypeChange_IsLocked(u) || !PatchData_IsInWordMask(3, u))
            continue;
        const uint32_t idx = ExpPedal_FindTarget(u);
        if (idx == 0)
            continue;
        const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(u, idx);
        if (!d)
            continue;
        // A nonzero delimiter ends the travel there, so toe down gives the delimiter and not the
        // maximum.
        const uint32_t range = d->delimiter ? d->delimiter : d->max;
        // Only the live record moves; the patch keeps its stored value.
        UnitPrm_SetLive(u, idx, static_cast<uint32_t>(static_cast<uint64_t>(range) * value / 127u), 1);
    }
}

}  // namespace

void ExpPedal_Enable(void)
{
    s_Enabled.store(1);
}

void ExpPedal_Disable(void)
{
    s_Enabled.store(0);
}

uint32_t ExpPedal_IsEnabled(void)
{
    return s_Enabled.load();
}

uint32_t ExpPedal_FindTarget(uint32_t unit)
{
    const uint32_t n = DllSystem_GetPrmRecNum(unit);
    for (uint32_t idx = 2; idx < n; ++idx) {
        const FxPrmDesc* d = DllSystem_GetEffectPrmTbl(unit, idx);
        if (!d)
            break;
        // Tested before the last-record flag, so the last record can be the target too.
        if (d->flags & kPrmFlagPedalTarget)
            return idx;
        if (d->flags & kPrmFlagLast)
            break;
    }
    return 0;
}

void ExpPedal_Apply(uint8_t value, uint32_t)
{
    if (!s_Enabled.load())
        return;
    // Keeps 127 - value in Span from wrapping below zero.
    const uint32_t v = value > 127 ? 127u : value;
    FxEditLock_Lock("RTM");
    const uint32_t mode = Routing_GetMode();  // above 4 reads as 1
    const uint32_t h = PatchData_GetPedalHeel(1);
    const uint32_t t = PatchData_GetPedalToe(1);
    if (Routing_IsTunerBypass() && mode != 3) {
        const uint32_t a = v * 100u / 127u;
        EngineGains_SetAndApplyLevelA(a > 100u ? 100u : a);
    } else if (mode == 1) {
        DriveTargets(v);
    } else if (mode == 2) {
        EngineGains_SetAndApplyLevelB(Span(v, h, t));
    } else if (mode == 3) {
        EngineGains_SetAndApplyLevelA(Span(v, h, t));
    }
    FxEditLock_Unlock();
}
