#pragma once
// Cabinet filter of the model rig: a 1024-tap FIR run as a uniformly
// partitioned convolution (64-sample blocks, 128-point real transforms,
// 16 partitions). out[t] = sum over k of h[k]·x[t - 1 - k].
#include <cstdint>

constexpr uint32_t kCabFirTaps = 1024;
constexpr uint32_t kCabFirBlock = 64;
constexpr uint32_t kCabFirParts = 16;
constexpr uint32_t kCabFirBins = 65;
constexpr uint32_t kCabFirStride = 68;  // bins rounded up for vector loops

// Lives in the unit's external-RAM slice.
struct alignas(16) CabFirState {
    float hRe[kCabFirParts][kCabFirStride];  // partition spectra, scaled for unit gain
    float hIm[kCabFirParts][kCabFirStride];
    float xRe[kCabFirParts][kCabFirStride];  // spectra of the last 16 input frames (a ring)
    float xIm[kCabFirParts][kCabFirStride];
    float time[132];                         // 128 samples for the next transform plus one carried
    uint32_t index;                          // slot of the newest input spectrum
};

// A cabinet table holds h in reverse time order: table[1023 - k] = h[k].
extern const float CabFirDefaultTable[kCabFirTaps];

// Prepares the partition spectra from a table and resets the history.
void CabFir_SetIr(CabFirState* state, const float* table);
// Clears the history; the filter stays.
void CabFir_Reset(CabFirState* state);
// History as if the input had been level for ever.
void CabFir_Prime(CabFirState* state, float level);
// One block of 64 samples; in and out may be the same buffer.
void CabFir_Process(CabFirState* state, const float* in, float* out);
