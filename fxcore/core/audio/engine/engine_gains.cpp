// Engine gain words and the input and output gain stages.
#include "fxcore/core/audio/engine/engine_gains.h"

#include "fxcore/core/base/dsp_math.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/feeds/usb_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/core/audio/engine/smooth.h"

#include <atomic>

// One shared array of gain words links the control calls to the two per-period stages. Most
// setters only store a setting; the matching apply call turns it into a gain and starts a ramp or
// stores the word. Levels A and B have no ramp: the stages glide towards them with a one-pole
// filter whose states also live in the array. The input stage scales the main buffer by level B
// and the hard gate, and the output mix then blends chain and bypass under level A and the soft
// gate.
float g_EngineGains[kEngineGainWords];

namespace {
std::atomic<uint32_t> s_LevelA{100};
std::atomic<uint32_t> s_LevelB{100};
// The chain's values behind the level and USB words.
std::atomic<uint32_t> s_PatchLevel{0};
// Patch and scene levels both start at 0, so applying either before it has been set ramps the
// chain's gain down to zero.
std::atomic<uint32_t> s_SceneLevel{0};
std::atomic<uint32_t> s_UsbRecGain{0};
std::atomic<uint32_t> s_Volume{50};
float s_SmoothA[kEngineBlock];
}  // namespace

void EngineGains_Reset(void)
{
    // The values follow the order of the word enum. Level A and its state are 0, so the output mix
    // is silent until level A is applied or EngineGains_Init runs. The smoothing pair 0.01 and
    // 0.99 adds up to 1, which makes the filter settle exactly on the level.
    static const float kReset[kEngineGainWords] = {1.0f, 0.0f, 1.0f, 0.0f, 0.01f, 0.99f,
                                                   1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < kEngineGainWords; ++i)
        SharedWord_Store(&g_EngineGains[i], kReset[i]);
}

void EngineGains_Init(void)
{
    const bool bulk = (Engine_GetFlags() & kEngineFlagReinitAll) != 0;
    // The gates hide the jumps of the path words below, also at start-up,
    // where the outputs are open before smoothing is enabled.
    if (!bulk) {
        Smooth_FloatRamp(&g_EngineGains[kGainHardGate], 0.0f, 768.0f, 1);
        Smooth_FloatRamp(&g_EngineGains[kGainSoftGate], 0.0f, 768.0f, 1);
    }
    s_LevelA.store(100);
    s_LevelB.store(100);
    // States and levels are set to the same 1.0, so the filters have no distance left to glide
    // when the gates open again.
    SharedWord_Store(&g_EngineGains[kGainStateA], 1.0f);
    SharedWord_Store(&g_EngineGains[kGainStateB], 1.0f);
    SharedWord_Store(&g_EngineGains[kGainLevelA], 1.0f);
    SharedWord_Store(&g_EngineGains[kGainLevelB], 1.0f);
    if (!bulk) {
        Smooth_FloatRamp(&g_EngineGains[kGainHardGate], 1.0f, 768.0f, 1);
        Smooth_FloatRamp(&g_EngineGains[kGainSoftGate], 1.0f, 768.0f, 1);
    }
}

void EngineGains_SetLevelA(uint32_t value)
{
    s_LevelA.store(value);
}

void EngineGains_SetLevelB(uint32_t value)
{
    s_LevelB.store(value);
}

uint32_t EngineGains_GetLevelA(void)
{
    return s_LevelA.load();
}

uint32_t EngineGains_GetLevelB(void)
{
    return s_LevelB.load();
}

namespace {

void Ramp(uint32_t word, float value, uint32_t wait)
{
    Smooth_FloatTime(&g_EngineGains[word], value, 768.0f, wait);
}

// Stores the filter's target, capped at 100; for example 50 gives 0.25. Normally the audio stage
// glides there, but in a bulk re-initialisation the state is stored too, so the level is reached
// without a glide.
void ApplyLevel(uint32_t value, uint32_t word, uint32_t state)
{
    if (value > 100)
        value = 100;
    const float g = DspMath_CurveValue(101, 1, static_cast<int32_t>(value), 1.0f, 0.0f);
    SharedWord_Store(&g_EngineGains[word], g);
    if (Engine_GetFlags() & kEngineFlagReinitAll)
        SharedWord_Store(&g_EngineGains[state], g);
}

// Level 120 gives 1.2, so patch and scene can boost as well as cut; with both at the top the chain
// is scaled by 1.44.
float Level120(uint32_t level)
{
    if (level > 120)
        level = 120;
    return DspMath_CurveValue(121, 0, static_cast<int32_t>(level), 1.2f, 0.0f);
}

}  // namespace

void EngineGains_ApplyLevelA(void)
{
    ApplyLevel(s_LevelA.load(), kGainLevelA, kGainStateA);
}

void EngineGains_ApplyLevelB(void)
{
    ApplyLevel(s_LevelB.load(), kGainLevelB, kGainStateB);
}

void EngineGains_SetPatchLevel(uint32_t level)
{
    s_PatchLevel.store(level);
}

void EngineGains_SetSceneLevel(uint32_t level)
{
    s_SceneLevel.store(level);
}

uint32_t EngineGains_GetPatchLevel(void)
{
    return s_PatchLevel.load();
}

uint32_t EngineGains_GetSceneLevel(void)
{
    return s_SceneLevel.load();
}

void EngineGains_ApplyPatchLevel(void)
{
    Ramp(kGainPatch, Level120(s_PatchLevel.load()), 0);
}

void EngineGains_ApplySceneLevel(void)
{
    Ramp(kGainScene, Level120(s_SceneLevel.load()), 0);
}

// The bypass ramp starts without waiting, so it overlaps the effect ramp as a crossfade. Only the
// effect ramp is waited for, and the hard gate then cuts the chain's input once the effect path is
// already faded out.
void EngineGains_MuteToBypass(void)
{
    Ramp(kGainBypass, 1.0f, 0);
    Ramp(kGainEffect, 0.0f, 1);
    SharedWord_Store(&g_EngineGains[kGainHardGate], 0.0f);
}

// Reverse order of the mute: the chain gets input again before its output is ramped up, and
// neither ramp holds up the caller.
void EngineGains_UnmuteFromBypass(void)
{
    SharedWord_Store(&g_EngineGains[kGainHardGate], 1.0f);
    Ramp(kGainEffect, 1.0f, 0);
    Ramp(kGainBypass, 0.0f, 0);
}

void EngineGains_MuteAll(void)
{
    Ramp(kGainBypass, 0.0f, 0);
    Ramp(kGainEffect, 0.0f, 1);
    SharedWord_Store(&g_EngineGains[kGainHardGate], 0.0f);
}

// The soft gate scales chain and bypass together in the output mix, so both are faded when this
// returns. 432 samples are 6.75 periods.
void EngineGains_FadeOutGate(void)
{
    Smooth_FloatTime(&g_EngineGains[kGainSoftGate], 0.0f, 432.0f, 1);
}

void EngineGains_FadeInGate(void)
{
    Smooth_FloatTime(&g_EngineGains[kGainSoftGate], 1.0f, 240.0f, 1);
}

// A plain store with no ramp, so the input stage steps to zero at the next sample that reads the
// word.
void EngineGains_CloseGate(void)
{
    SharedWord_Store(&g_EngineGains[kGainHardGate], 0.0f);
}

void EngineGains_OpenGate(void)
{
    SharedWord_Store(&g_EngineGains[kGainHardGate], 1.0f);
}

void Engine_SetUsbRecGainSetting(uint32_t value)
{
    s_UsbRecGain.store(value);
}

void Engine_SetVolumeSetting(uint32_t value)
{
    s_Volume.store(value);
}

void Engine_ApplyUsbRecGain(void)
{
    // The setting is offset by 15: 15 is 0 dB, and 0 is -15 dB (a gain of about 0.18), not mute.
    // The cast to signed comes before the subtraction so that settings below 15 turn negative.
    const float db = static_cast<float>(static_cast<int32_t>(s_UsbRecGain.load()) - 15);
    Smooth_FloatTime(&UsbGains_Get()[0], DbToGain(db), 768.0f, 0);
}

void Engine_SetUsbPlayGain(int16_t v)
{
    float g;
    // Values of -10240 (-40 dB) and below become true silence and positive ones are held at unity,
    // so this gain never boosts. In between, -1536 is -6 dB, a gain of about 0.5.
    if (v < -10239)
        g = 0.0f;
    else if (v > 0)
        g = 1.0f;
    else
        g = DbToGain(static_cast<float>(v) / 256.0f);
    Smooth_FloatTime(&UsbGains_Get()[1], g, 768.0f, 0);
}

void Engine_ApplyVolume(void)
{
    uint32_t m = s_Volume.load();
    if (m > 100)
        m = 100;
    // The volume works as a balance in which one side stays full while the other drops. At 50 both
    // are 50 (full); 30 gives usb 30 and inst 50; 80 gives usb 50 and inst 20.
    const uint32_t usb = m < 50 ? m : 50;
    const uint32_t inst = m <= 50 ? 50 : 100 - m;
    float* u = UsbGains_Get();
    Smooth_FloatTime(&u[2], DspMath_CurveValue(51, 0, static_cast<int32_t>(usb), 1.0f, 0.0f), 768.0f, 0);
    Smooth_FloatTime(&u[3], DspMath_CurveValue(51, 0, static_cast<int32_t>(inst), 1.0f, 0.0f), 768.0f, 0);
}

void Engine_ApplyUsbLevels(void)
{
    Engine_ApplyUsbRecGain();
    Engine_ApplyVolume();
    // Puts the playback gain back to unity, replacing whatever Engine_SetUsbPlayGain last set.
    Smooth_FloatTime(&UsbGains_Get()[1], 1.0f, 768.0f, 0);
}

void EngineGains_ApplyInputStage(void)
{
    float* g = g_EngineGains;
    float s = SharedWord_Load(&g[kGainStateB]);
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        Smooth_FloatTick(n);
        // One-pole glide: from 0 towards 1 it gives 0.01, then 0.0199, and about 0.47 after one
        // 64-sample period.
        s = SharedWord_Load(&g[kGainSmoothA]) * SharedWord_Load(&g[kGainLevelB]) +
            SharedWord_Load(&g[kGainSmoothB]) * s;
        const float v = SharedWord_Load(&g[kGainHardGate]) * s * g_MainBuf[n];
        // The chain's input is mono: the scaled left sample goes to both halves, and what the
        // right half held is lost.
        g_MainBuf[n] = v;
        g_MainBuf[kEngineBlock + n] = v;
    }
    SharedWord_Store(&g[kGainStateB], s);
}

void EngineGains_ApplyOutputMix(void)
{
    float* g = g_EngineGains;
    float s = SharedWord_Load(&g[kGainStateA]);
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        Smooth_FloatTick(n);
        s = SharedWord_Load(&g[kGainSmoothA]) * SharedWord_Load(&g[kGainLevelA]) +
            SharedWord_Load(&g[kGainSmoothB]) * s;
        // The glide is worked out once and kept for both channels; running the filter inside the
        // channel loop would advance it twice per period and give left and right different gains.
        s_SmoothA[n] = s;
    }
    SharedWord_Store(&g[kGainStateA], s);
    for (uint32_t h = 0; h < 2; ++h) {
        float* buf = g_MainBuf + h * kEngineBlock;
        for (uint32_t n = 0; n < kEngineBlock; ++n) {
            Smooth_FloatTick(n);
            const float level = SharedWord_Load(&g[kGainPatch]) * SharedWord_Load(&g[kGainScene]);
            // Patch and scene levels scale only the chain, so the bypass signal keeps its loudness
            // whatever they are. Level A and the soft gate cover the sum, and the same mono bypass
            // block is added to both channels.
            buf[n] = s_SmoothA[n] * SharedWord_Load(&g[kGainSoftGate]) *
                     (buf[n] * SharedWord_Load(&g[kGainEffect]) * level +
                      g_BypassBuf[n] * SharedWord_Load(&g[kGainBypass]));
        }
    }
}

void EngineGains_SetAndApplyLevelA(uint32_t value)
{
    EngineGains_SetLevelA(value);
    EngineGains_ApplyLevelA();
}

void EngineGains_SetAndApplyLevelB(uint32_t value)
{
    EngineGains_SetLevelB(value);
    EngineGains_ApplyLevelB();
}
