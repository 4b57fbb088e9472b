#pragma once
// The master section: the 128-step master level and the four-band master EQ,
// both from the global settings, which the chain gives to the engine as they change.
#include <cstdint>

constexpr uint32_t kMasterLevelRows = 128;
constexpr uint32_t kMasterLevelTextSize = 9;  // "-40.0 dB" and its terminator

struct MasterLevelRow {
    float gain;
    char text[kMasterLevelTextSize];
};
// Row n of the table; rows above 127 read row 127.
const MasterLevelRow* Engine_MasterLevelRow(uint32_t n);

// The settings masterLvl and the four band settings (0 low .. 3 high) as last given.
void Engine_SetMasterLvlSetting(uint32_t value);
void Engine_SetMasterEqBandSetting(uint32_t band, uint32_t value);

void Engine_ApplyMasterLevel(void);   // ramps to the row of masterLvl, no wait
void Engine_MasterGainToUnity(void);
const char* Engine_GetMasterLevelText(void);

void Engine_ApplyMasterEqLow(void);
void Engine_ApplyMasterEqLoMid(void);
void Engine_ApplyMasterEqHiMid(void);
void Engine_ApplyMasterEqHigh(void);
// The four bands, then the enable gain ramps to 1.0.
void Engine_ApplyMasterEq(void);
void Engine_FadeMasterEqIn(void);

// Gain (dB), frequency (Hz), Q and designer type of a band (0 low .. 3 high) at a setting.
struct MasterEqBand {
    float gainDb, freqHz, q;
    uint32_t type;
};
MasterEqBand Engine_MasterEqBandFor(uint32_t band, uint32_t setting);
// The band settings as last applied.
uint32_t Engine_GetMasterEqSetting(uint32_t band);
