// NAM amp unit rig.
#include "nam_unit_rig.h"

#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"
#include "fxcore/core/audio/engine/smooth.h"

#include <cmath>
#include <cstring>

namespace {

// Connects a NAM unit to a host table built by hand. The constructor enters each rig here under
// its unit number, because the table's live-value callback is a plain function that gets only a
// unit and a record. Entries are raw pointers, so a rig has to outlive the lookups of its unit.
// Construct a rig, call Init, then alternate NamRig_Service and Period.
NamUnitRig* s_Rigs[14];

uint32_t Live(uint32_t unit, uint32_t record)
{
    return unit < 14 && s_Rigs[unit] && record < 18 ? s_Rigs[unit]->prm[record] : 0;
}
void FloatTime(float* t, float v, float samples, uint32_t wait) { Smooth_FloatTime(t, v, samples, wait); }
float Div(float a, float b) { return a / b; }
float FromInt(int32_t x) { return float(x); }

}  // namespace

NamUnitRig::NamUnitRig(uint32_t unit)
{
    std::memset(coe, 0, sizeof coe);
    std::memset(data, 0, sizeof data);
    std::memset(buf, 0, sizeof buf);
    ctx = {unit, 0, coe, data, nullptr, &word, &pitch};
    std::memset(&api, 0, sizeof api);
    api.buffer = buf;
    api.smoothFloatTime = FloatTime;
    api.smoothFloatTick = Smooth_FloatTick;
    api.handoffCopy32 = Handoff_Copy32;
    api.unitPrmGetLive = Live;
    api.fDiv = Div;
    api.fFromInt = FromInt;
    FxPackage pkg{};
    FxNam_GetPackage(&pkg);
    // Package defaults first, so that a test sets only the records it varies.
    for (uint32_t r = 0; r < 18; ++r)
        prm[r] = pkg.table[r].init;
    prm[0] = 1;
    s_Rigs[unit] = this;
}

void NamUnitRig::Init()
{
    // Remembered so that Init leaves the shared smoothing setting as it found it.
    const int smoothing = Smooth_IsEnabled();
    Smooth_Disable();
    Engine_SetDirectWrites();
    FxNam_Init(&ctx, &api);
    FxNam_OnOff(&ctx, &api);
    Engine_ClearDirectWrites();
    if (smoothing)
        Smooth_Enable();
}

void NamUnitRig::Set(uint32_t record, uint32_t value, void (*onChange)(FxUnitCtx*, FxHostApi*))
{
    prm[record] = value;
    onChange(&ctx, &api);
}

void NamRig_Service(void)
{
    Smooth_FloatProcess();
    Handoff_Service32();
}

void NamUnitRig::Period(const float* left, const float* right)
{
    // Left fills buf[0..63] and right buf[64..127]; the unit works in place.
    std::memcpy(buf, left, 64 * sizeof(float));
    std::memcpy(buf + 64, right, 64 * sizeof(float));
    FxNam_Process(&ctx, &api);
}
