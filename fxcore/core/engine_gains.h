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

// Per-period stages (audio thread).
void EngineGains_ApplyInputStage(void);
void EngineGains_ApplyOutputMix(void);
