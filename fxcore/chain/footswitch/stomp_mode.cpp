// Stomp mode and its footswitch masks.
#include "fxcore/chain/footswitch/stomp_mode.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/edit/effect_onf_handler.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/scene/scene_func.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/audio/dsp/qfunc.h"
#include "fxcore/models/daz/daz_prm.h"

namespace {

// Maps each footswitch to a unit through a mask in the patch, and passes presses and releases to
// the on/off handler for the lowest unit in that mask. StompMode_AssignUnit leaves a single unit
// in the chosen mask and removes that unit from the others. StompMode_Set changes the mode itself
// and loads the matching block while the output is faded out and the gate is closed.
constexpr uint32_t kMasks = 4;

void SetMask(uint32_t n, uint32_t mask)
{
    const uint32_t wasEdited = IsPatchEdited();
    PatchData_SetStompMask(n, mask);
    PatchData_NoteEdited(wasEdited);
}

void Footswitch(uint32_t n, bool press)
{
    const uint32_t unit = StompMode_GetUnit(n);
    // An empty mask gives 0xFFFFFFFF, which this test also catches.
    if (unit >= kUnitCount)
        return;
    FxEditLock_Lock("StompMode");
    if (press)
        EffectOnfHandler_Special(static_cast<int32_t>(unit));
    else
        EffectOnfHandler_Release(static_cast<int32_t>(unit));
    FxEditLock_Unlock();
}

}  // namespace

uint32_t StompMode_Get(void)
{
    return PatchData_GetStompMode();
}

uint32_t StompMode_IsOn(void)
{
    return StompMode_Get() == 1 ? 1u : 0u;
}

void StompMode_Set(uint32_t on)
{
    on = on ? 1u : 0u;
    // Setting the current mode again returns before any fade or reload.
    if (StompMode_Get() == on)
        return;
    FxEditLock_Lock("StompMode");
    // The flag, fade and gate are undone in reverse order at the end, so the units and the block
    // change only while the output is down.
    Engine_SetFlags(kEngineFlagReinitAll);
    Output_FadeOut();
    EngineGains_CloseGate();
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        QFunc_ClearUnit(FxUnitCtx_Get(u), nullptr);
        DazPrm_RefreshUnit(u);
    }
    const uint32_t wasEdited = IsPatchEdited();
    PatchData_SetStompMode(on);
    PatchData_NoteEdited(wasEdited);
    if (on) {
        SceneFunc(kStompBlock);
    } else {
        // Leaving stomp mode returns to the scene the patch stores, or to scene 0 when that word
        // is out of range.
        const uint32_t stored = PatchData_GetSceneWord();
        SceneFunc(stored < kSceneCount ? stored : 0);
    }
    AudioProcess_RequestResync();
    EngineGains_OpenGate();
    Output_FadeIn();
    Engine_ClearFlags(kEngineFlagReinitAll);
    FxEditLock_Unlock();
}

void StompMode_AssignUnit(uint32_t n, uint32_t unit)
{
    if (n >= kMasks || unit >= kUnitCount || PatchData_IsUnitEmpty(unit))
        return;
    const uint32_t type = PatchData_GetUnitType(unit);
    // Splitter and mixer units cannot be put on a footswitch.
    if (type == kTypeSplitter || type == kTypeMixer)
        return;
    // Only masks that hold the unit are rewritten. Moving unit 5 from mask 0 to mask 2 clears 0x20
    // in mask 0 and makes mask 2 exactly 0x20, dropping what it held before.
    for (uint32_t m = 0; m < kMasks; ++m)
        if (m != n && (PatchData_GetStompMask(m) & (1u << unit)))
            SetMask(m, PatchData_GetStompMask(m) & ~(1u << unit));
    SetMask(n, 1u << unit);
}

void StompMode_RemoveUnit(uint32_t n, uint32_t unit)
{
    if (n < kMasks && unit < 32)
        SetMask(n, PatchData_GetStompMask(n) & ~(1u << unit));
}

void StompMode_ClearMask(uint32_t n)
{
    if (n < kMasks)
        SetMask(n, 0);
}

uint32_t StompMode_GetMask(uint32_t n)
{
    return PatchData_GetStompMask(n);
}

uint32_t StompMode_GetUnit(uint32_t n)
{
    const uint32_t mask = PatchData_GetStompMask(n);
    for (uint32_t u = 0; u < kUnitCount; ++u)
        if (mask & (1u << u))
            return u;
    return 0xFFFFFFFFu;
}

void StompMode_RemoveUnitAll(uint32_t unit)
{
    for (uint32_t n = 0; n < kMasks; ++n)
        StompMode_RemoveUnit(n, unit);
}

void StompMode_SwapUnits(uint32_t a, uint32_t b)
{
    if (a >= kUnitCount || b >= kUnitCount || a == b)
        return;
    const uint32_t ba = 1u << a, bb = 1u << b;
    for (uint32_t n = 0; n < kMasks; ++n) {
        const uint32_t mask = PatchData_GetStompMask(n);
        const bool hasA = (mask & ba) != 0, hasB = (mask & bb) != 0;
        // With both units or neither in the mask, a swap changes nothing. For a = 1 and b = 3,
        // mask 0010 becomes 1000.
        if (hasA != hasB)
            PatchData_SetStompMask(n, (mask & ~(ba | bb)) | (hasA ? bb : ba));
    }
}

void StompMode_Press(uint32_t n)
{
    Footswitch(n, true);
}

void StompMode_Release(uint32_t n)
{
    Footswitch(n, false);
}
