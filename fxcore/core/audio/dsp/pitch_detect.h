#pragma once
// The tuner's front end: filtered zero-crossing intervals of the dry input,
// written into a 64-entry ring that the tuner analysis reads.
#include <cstdint>

constexpr uint32_t kPitchRingSize = 64;
constexpr uint32_t kPitchNoSignal = 65535;

// Loads the coefficient set of the machine type (0 or 1), then resets.
void PitchDetect_Init(uint32_t machine_type);
void PitchDetect_Reset(void);
// One period of g_DryBuf.
void PitchDetect_Process(void);
float PitchDetect_GetEnvelope(void);
// The ring, its next write index and the coefficient set (16 words).
const uint32_t* PitchDetect_GetRing(void);
uint32_t PitchDetect_GetRingIndex(void);
const float* PitchDetect_GetCoefs(void);
