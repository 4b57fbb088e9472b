// Scene footswitch modes and the footswitch press and release.
#include "fxcore/chain/scene/scene_slot.h"

#include "fxcore/chain/footswitch/on_off_assign.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_part.h"
#include "fxcore/chain/scene/scene_func.h"
#include "fxcore/chain/footswitch/stomp_mode.h"
#include "fxcore/chain/footswitch/tap_tempo.h"
#include "fxcore/core/audio/engine/mute.h"

#include <atomic>

namespace {

// Keeps one mode for each scene footswitch and turns presses and releases into the action that
// mode selects. The load and store callbacks, registered when the part is enabled, carry the modes
// between the patch and a working table, and both return early until the enable flag is set.
// Changing or clearing a mode touches the working table alone, so the patch sees it at the next
// store.
constexpr uint32_t kSlots = 4;
constexpr uint32_t kModeMax = 4;

uint32_t s_Mode[kSlots];
std::atomic<uint32_t> s_Enabled{0};

}  // namespace

void SceneSlot_Enable(void)
{
    // Set before the registration, so a callback run from then on is not turned away by the flag
    // check.
    s_Enabled.store(1);
    static const PatchPart kPart = {SceneSlot_Load, SceneSlot_Store};
    PatchPart_Register(kPatchPartSceneSlot, &kPart);
}

void SceneSlot_Load(void)
{
    if (!s_Enabled.load())
        return;
    const uint32_t* modes = PatchData_GetSceneSlotModes();
    for (uint32_t n = 0; n < kSlots; ++n)
        s_Mode[n] = modes[n];
}

void SceneSlot_Store(void)
{
    if (!s_Enabled.load())
        return;
    PatchData_StoreSceneSlotModes(s_Mode);
}

void SceneSlot_SetMode(uint32_t n, uint32_t mode)
{
    if (n < kSlots && mode <= kModeMax)
        s_Mode[n] = mode;
}

uint32_t SceneSlot_GetMode(uint32_t n)
{
    return n < kSlots ? s_Mode[n] : 0u;
}

void SceneSlot_Clear(uint32_t n)
{
    if (n < kSlots)
        s_Mode[n] = kSceneSlotScene;
}

void SceneSlot_Press(uint32_t n)
{
    if (n >= kSlots)
        return;
    switch (s_Mode[n]) {
    // Stomp mode takes precedence. Otherwise the current scene's own switch works its on/off
    // assignment and another switch changes scene: with scene 1 current, switch 1 reaches
    // OnOffAssign_Press and switch 2 calls SceneFunc(2).
    case kSceneSlotScene:
        if (StompMode_IsOn())
            StompMode_Press(n);
        else if (n == g_CurScene)
            OnOffAssign_Press(n);
        else
            SceneFunc(n);
        break;
    case kSceneSlotTapTempo:
        TapTempo();
        break;
    case kSceneSlotBypass:
        Mute_Set(Mute_IsOn() ? 0u : 1u);
        break;
    default:
        break;
    }
}

void SceneSlot_Release(uint32_t n)
{
    if (n >= kSlots || s_Mode[n] != kSceneSlotScene)
        return;
    if (StompMode_IsOn())
        StompMode_Release(n);
    else if (n == g_CurScene)
        OnOffAssign_Release(n);
}
