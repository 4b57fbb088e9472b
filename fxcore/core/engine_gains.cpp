// Engine gain words and the input and output gain stages.
#include "fxcore/core/engine_gains.h"

#include "fxcore/core/engine.h"
#include "fxcore/core/fx_unit.h"
#include "fxcore/core/shared_word.h"
#include "fxcore/core/smooth.h"

#include <atomic>

// Holds the engine's gain words and applies them to each audio block at the input and at the
// output. Both stages call Smooth_FloatTick and read the words afresh for each sample, so a word
// may change within a block. The words are shared between threads and go through SharedWord.
float g_EngineGains[kEngineGainWords];

namespace {
std::atomic<uint32_t> s_LevelA{100};
std::atomic<uint32_t> s_LevelB{100};
float s_SmoothA[kEngineBlock];
}  // namespace

void EngineGains_Reset(void)
{
    // In the order of the enum. Level A and state A are both 0, so the output mix is silent until
    // one of them is raised.
    static const float kReset[kEngineGainWords] = {1.0f, 0.0f, 1.0f, 0.0f, 0.01f, 0.99f,
                                                   1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < kEngineGainWords; ++i)
        SharedWord_Store(&g_EngineGains[i], kReset[i]);
}

void EngineGains_Init(void)
{
    const bool bulk = (Engine_GetFlags() & kEngineFlagReinitAll) != 0;
    if (!bulk) {
        Smooth_FloatTime(&g_EngineGains[kGainHardGate], 0.0f, 768.0f, 1);
        Smooth_FloatTime(&g_EngineGains[kGainSoftGate], 0.0f, 768.0f, 1);
    }
    s_LevelA.store(100);
    s_LevelB.store(100);
    // Each state starts equal to its level, so the smoothing is settled at once: 0.01 * 1 + 0.99 *
    // 1 = 1.
    SharedWord_Store(&g_EngineGains[kGainStateA], 1.0f);
    SharedWord_Store(&g_EngineGains[kGainStateB], 1.0f);
    SharedWord_Store(&g_EngineGains[kGainLevelA], 1.0f);
    SharedWord_Store(&g_EngineGains[kGainLevelB], 1.0f);
    if (!bulk) {
        Smooth_FloatTime(&g_EngineGains[kGainHardGate], 1.0f, 768.0f, 1);
        Smooth_FloatTime(&g_EngineGains[kGainSoftGate], 1.0f, 768.0f, 1);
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

void EngineGains_ApplyInputStage(void)
{
    float* g = g_EngineGains;
    float s = SharedWord_Load(&g[kGainStateB]);
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        Smooth_FloatTick(n);
        // One-pole smoothing: from state 0 towards level 1 with 0.01 and 0.99, s runs 0.01, 0.0199
        // and so on.
        s = SharedWord_Load(&g[kGainSmoothA]) * SharedWord_Load(&g[kGainLevelB]) +
            SharedWord_Load(&g[kGainSmoothB]) * s;
        const float v = SharedWord_Load(&g[kGainHardGate]) * s * g_MainBuf[n];
        g_MainBuf[n] = v;
        // The second half gets the same samples as the first.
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
        // Kept per sample so that both halves below get the same level curve.
        s_SmoothA[n] = s;
    }
    SharedWord_Store(&g[kGainStateA], s);
    for (uint32_t h = 0; h < 2; ++h) {
        float* buf = g_MainBuf + h * kEngineBlock;
        for (uint32_t n = 0; n < kEngineBlock; ++n) {
            Smooth_FloatTick(n);
            const float level = SharedWord_Load(&g[kGainPatch]) * SharedWord_Load(&g[kGainScene]);
            // Patch and scene gains scale only the effect signal; the bypass signal gets just its
            // own gain, the soft gate and level A.
            buf[n] = s_SmoothA[n] * SharedWord_Load(&g[kGainSoftGate]) *
                     (buf[n] * SharedWord_Load(&g[kGainEffect]) * level +
                      g_BypassBuf[n] * SharedWord_Load(&g[kGainBypass]));
        }
    }
}
