#pragma once
// The engine-wide gain words that the fixed stages apply.
#include <cstdint>

enum : uint32_t {
    kGainEffect = 0,
    kGainBypass = 1,
    kGainPatch = 2,
    kGainLevelA = 3,
    kGainSmoothA = 4,
    kGainSmoothB = 5,
    kGainLevelB = 6,
    kGainHardGate = 7,
    kGainSoftGate = 8,
    kGainScene = 9,
    kGainStateA = 10,
    kGainStateB = 11,
    kEngineGainWords = 12,
};

extern float g_EngineGains[kEngineGainWords];

void EngineGains_Reset(void);
// Start-up: closes both gates, sets levels A and B to full, opens the gates.
void EngineGains_Init(void);
void EngineGains_SetLevelA(uint32_t value);
void EngineGains_SetLevelB(uint32_t value);
uint32_t EngineGains_GetLevelA(void);
uint32_t EngineGains_GetLevelB(void);
// Words 3 and 6 from the level values ((value / 100)^2); during a bulk
// re-initialisation the smoothing states jump with them.
void EngineGains_ApplyLevelA(void);
void EngineGains_ApplyLevelB(void);
// Sets the path level and applies it at once.
void EngineGains_SetAndApplyLevelA(uint32_t value);
void EngineGains_SetAndApplyLevelB(uint32_t value);
// The patch level and the current scene's output level (0..120) as the chain
// last gave them; they take effect with the applies below.
void EngineGains_SetPatchLevel(uint32_t level);
void EngineGains_SetSceneLevel(uint32_t level);
uint32_t EngineGains_GetPatchLevel(void);
uint32_t EngineGains_GetSceneLevel(void);
// Words 2 and 9 from the patch level and the current scene's output level.
void EngineGains_ApplyPatchLevel(void);
void EngineGains_ApplySceneLevel(void);

// Mute and bypass (ramps of 768 samples).
void EngineGains_MuteToBypass(void);
void EngineGains_UnmuteFromBypass(void);
void EngineGains_MuteAll(void);
// The gates around chain edits: the soft gate fades (waiting), the hard gate switches.
void EngineGains_FadeOutGate(void);
void EngineGains_FadeInGate(void);
void EngineGains_CloseGate(void);
void EngineGains_OpenGate(void);

// The global settings usbRecGain and the unsaved volume word, as the chain last gave them.
void Engine_SetUsbRecGainSetting(uint32_t value);
void Engine_SetVolumeSetting(uint32_t value);
// USB gains (ramps of 768 samples, not waiting).
void Engine_ApplyUsbRecGain(void);
void Engine_SetUsbPlayGain(int16_t v);  // 1/256 dB
void Engine_ApplyVolume(void);
void Engine_ApplyUsbLevels(void);

// Per-period stages (audio thread).
void EngineGains_ApplyInputStage(void);
void EngineGains_ApplyOutputMix(void);
