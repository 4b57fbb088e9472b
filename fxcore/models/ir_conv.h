#pragma once
// Cabinet impulse-response convolution: 2048 taps applied to one mono signal,
// 64 samples at a time, as a uniformly partitioned overlap-save convolution
// (32 partitions, 128-point transforms, a ring of the last 32 input spectra).
// The output of a call already holds that call's own input: no extra latency.
#include <cstdint>

constexpr uint32_t kIrConvTaps = 2048;
constexpr uint32_t kIrConvBlock = 64;
constexpr uint32_t kIrConvParts = 32;
constexpr uint32_t kIrConvFft = 128;
constexpr uint32_t kIrConvRow = 68;  // bins 0..64, then three zeros: 17 vectors of four

struct IrConvTables {
    int32_t bitrev[128];  // i with its 7 bits reversed
    float cos[64];        // cos(2πk/128)
    float sin[64];        // -sin(2πk/128)
    int32_t built;        // 1 once filled
};

// Owned by the caller (the IR module keeps it in the unit's external RAM).
struct IrConvState {
    float irRe[kIrConvParts][kIrConvRow];  // row p: delays 64p .. 64p + 63
    float irIm[kIrConvParts][kIrConvRow];
    float ringRe[kIrConvParts][kIrConvRow];
    float ringIm[kIrConvParts][kIrConvRow];
    float prev[kIrConvBlock];  // the last call's input
    int32_t ring;              // row of the next input spectrum, 0..31
};
static_assert(sizeof(IrConvState) == 35076);

// Coefficients are stored last delay first: c[2047] is applied at delay 0.
void IrConv_Init(IrConvState* state, const float* coeffs);
// Audio thread. in and out must be distinct 64-float buffers.
void IrConv_Process(IrConvState* state, const float* in, float* out);
void IrConv_Reset(IrConvState* state);
void IrConv_BuildTables(void);
// In-place forward 128-point transform.
void IrConv_Fft128(float* re, float* im);
const IrConvTables* IrConv_Tables(void);
