#pragma once
// Section G of the benchmark: six ways of running the model rig's 1024-tap
// cabinet FIR on 64-sample blocks, checked against the direct form and timed
// warm and cold. The FIR and the signal come from a fixed seed.
#include <cstdint>

namespace nam_lite_fast {

struct FirMethod
{
    const char* name;
    const char* description;
    void (*process)(const float* in, float* out);
    std::int32_t delay; // samples the output is ahead of the direct form's
    bool compare;
};

constexpr int kFirMethods = 6;
extern const FirMethod g_FirMethods[kFirMethods];

extern float fir_taps_rev[1024]; // element i = tap 1023 - i
extern float fir_taps_dup[2048];
extern float fir_ir2048[2048];
extern float fir_input[4096];

struct Upols16State
{
    float h_re[16][72];
    float h_im[16][72];
    float x_re[16][72];
    float x_im[16][72];
    float prev[64];
    std::int32_t slot;
};
extern Upols16State g_Upols16;

// Builds the FIR, the signal and every method's state from scratch.
void fir_prepare();
void fir_upols16_prepare();
void fir_direct(const float* in, float* out);
void fir_neon(const float* in, float* out);
void fir_upols32(const float* in, float* out);
void fir_upols16(const float* in, float* out);
void fir_upolsP(const float* in, float* out);
void fir_fft2(const float* in, float* out);
// In-place 128-point transforms on separate arrays; the inverse scales by 1/128.
void fir_fft128_forward(float* re, float* im);
void fir_fft128_inverse(float* re, float* im);

// Prints section G (needs the work area).
void bench_cab_fir();

} // namespace nam_lite_fast
