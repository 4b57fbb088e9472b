// Partitioned overlap-save convolution of the IR cabinet. Transforms are full
// 128-point complex radix-2 transforms; the vector and scalar paths share
// one operation order (radix2.h and the multiply-add below), so they give
// the same samples.
#include "fxcore/models/ir_conv.h"

#include "fxcore/models/radix2.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Filters a signal 64 samples at a time by multiplying spectra instead of running the taps
// directly. IrConv_Init turns the coefficients into one spectrum per partition; a process call
// then puts its input spectrum in the ring, sums ring rows times partition rows, and transforms
// the sum back. The tables here are shared by all states, filled once under s_BuildLock and read
// without it afterwards. ProcessWith holds the one algorithm, and its template arguments choose
// vector or scalar kernels.
IrConvTables s_Tab;
// Per-stage contiguous copies of the twiddles: stage of half span h starts at h - 1.
float s_StageCos[127];
float s_StageSin[127];     // forward: -sin
float s_StageSinInv[127];  // inverse: +sin
std::mutex s_BuildLock;

// A forward and an inverse pass, both unscaled, multiply the signal by 128; this undoes it.
constexpr float kInvScale = 1.0f / 128.0f;

// The acquire load pairs with the release store in IrConv_BuildTables: a thread that reads 1 also
// sees the filled tables.
inline int Built(void) { return __atomic_load_n(&s_Tab.built, __ATOMIC_ACQUIRE); }

using StageFn = void (*)(float*, float*, int, int, const float*, const float*);

// Runs the seven stages, spans 2, 4 .. 128, on data already in bit-reversed order. The sine table
// alone decides the direction: s_StageSin is forward, s_StageSinInv is inverse.
template <StageFn Stage>
inline void Stages(float* re, float* im, const float* sinTable)
{
    for (int m = 2, h = 1; m <= 128; m <<= 1, h <<= 1)
        Stage(re, im, 128, m, s_StageCos + h - 1, sinTable + h - 1);
}

void Permute(float* re, float* im)
{
    for (int i = 0; i < 128; ++i) {
        const int r = s_Tab.bitrev[i];
        // Swapping only when r > i handles a pair once: 1 and 64 swap at i = 1 and are left alone
        // at i = 64, which would otherwise undo it.
        if (r > i) {
            const float tr = re[i], ti = im[i];
            re[i] = re[r];
            im[i] = im[r];
            re[r] = tr;
            im[r] = ti;
        }
    }
}

// Complex multiply-add of two 68-float rows into the accumulators.
inline void MacRowScalar(float* yr, float* yi, const float* xr, const float* xi, const float* hr, const float* hi)
{
    for (uint32_t k = 0; k < kIrConvRow; ++k) {
        yr[k] = yr[k] + (xr[k] * hr[k] - xi[k] * hi[k]);
        yi[k] = yi[k] + (xr[k] * hi[k] + xi[k] * hr[k]);
    }
}

inline void MacRow(float* yr, float* yi, const float* xr, const float* xi, const float* hr, const float* hi)
{
#if RADIX2_VECTORS
    // The row length is a multiple of four, so no scalar tail is needed.
    for (uint32_t k = 0; k < kIrConvRow; k += 4) {
        const Radix2_V4 a = Radix2_Load(xr + k), b = Radix2_Load(xi + k);
        const Radix2_V4 c = Radix2_Load(hr + k), d = Radix2_Load(hi + k);
        Radix2_Store(yr + k, Radix2_Add(Radix2_Load(yr + k), Radix2_Sub(Radix2_Mul(a, c), Radix2_Mul(b, d))));
        Radix2_Store(yi + k, Radix2_Add(Radix2_Load(yi + k), Radix2_Add(Radix2_Mul(a, d), Radix2_Mul(b, c))));
    }
#else
    MacRowScalar(yr, yi, xr, xi, hr, hi);
#endif
}

template <StageFn Stage, decltype(MacRow)* Mac>
void ProcessWith(IrConvState* s, const float* in, float* out)
{
    alignas(16) float re[128];
    alignas(16) float im[128];
    // 1. Previous block then the new one, placed in bit-reversed order.
    for (int i = 0; i < 64; ++i) {
        // Writing straight to the bit-reversed places saves a Permute pass: in[0] is sample 64,
        // which lands at index 1.
        re[s_Tab.bitrev[i]] = s->prev[i];
        re[s_Tab.bitrev[64 + i]] = in[i];
    }
    std::memset(im, 0, sizeof im);
    Stages<Stage>(re, im, s_StageSin);
    // 2. Into the ring.
    const int32_t r = s->ring;
    // The input is real, so bins 0..64 determine the rest; step 4 rebuilds the others by symmetry.
    std::memcpy(s->ringRe[r], re, sizeof(float) * 65);
    std::memcpy(s->ringIm[r], im, sizeof(float) * 65);
    // 3. Y = sum of H[p]·X[r - p].
    alignas(16) float yr[kIrConvRow] = {};
    alignas(16) float yi[kIrConvRow] = {};
    for (int32_t p = 0; p < int32_t(kIrConvParts); ++p) {
        // Partition p needs the spectrum from p blocks ago, and the mask wraps negative rows,
        // which works because 32 is a power of two: r = 2, p = 5 gives -3 & 31 = 29.
        const int32_t x = (r - p) & int32_t(kIrConvParts - 1);
        Mac(yr, yi, s->ringRe[x], s->ringIm[x], s->irRe[p], s->irIm[p]);
    }
    // 4. Hermitian extension, in bit-reversed order for the inverse.
    for (int k = 0; k <= 64; ++k) {
        const int d = s_Tab.bitrev[k];
        re[d] = yr[k];
        im[d] = yi[k];
    }
    // Bin k is the conjugate of bin 128 - k, so 65 copies 63 and 127 copies 1, with the imaginary
    // sign flipped.
    for (int k = 65; k < 128; ++k) {
        const int d = s_Tab.bitrev[k];
        re[d] = yr[128 - k];
        im[d] = -yi[128 - k];
    }
    // 5.-6. Inverse with the conjugate twiddles; the valid half, scaled.
    Stages<Stage>(re, im, s_StageSinInv);
    // The first 64 samples carry circular wrap-around and are dropped. out is written before in is
    // saved to prev, so a shared buffer would store output as history.
    for (int n = 0; n < 64; ++n)
        out[n] = re[64 + n] * kInvScale;
    // 7.-8.
    std::memcpy(s->prev, in, sizeof s->prev);
    s->ring = (r + 1) & int32_t(kIrConvParts - 1);
}

}  // namespace

void IrConv_BuildTables(void)
{
    if (Built())
        return;
    std::lock_guard<std::mutex> hold(s_BuildLock);
    // Another thread may have finished the build while this one waited for the lock.
    if (s_Tab.built)
        return;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 128; ++i) {
        int v = 0;
        for (int b = 0; b < 7; ++b)
            v |= ((i >> b) & 1) << (6 - b);
        s_Tab.bitrev[i] = v;
    }
    for (int k = 0; k < 64; ++k) {
        s_Tab.cos[k] = float(std::cos(2.0 * pi * k / 128.0));
        s_Tab.sin[k] = float(-std::sin(2.0 * pi * k / 128.0));
    }
    s_Tab.cos[0] = 1.0f;
    // Negating sin(0) gives minus zero; this stores plus zero.
    s_Tab.sin[0] = 0.0f;
    for (int h = 1; h <= 64; h <<= 1) {
        // Half span h needs angles 2πk/(2h), which is every (64 / h)th entry of the 128-point
        // table: h = 4 takes entries 0, 16, 32, 48 and stores them from index 3.
        const int stride = 64 / h;
        for (int k = 0; k < h; ++k) {
            s_StageCos[h - 1 + k] = s_Tab.cos[k * stride];
            s_StageSin[h - 1 + k] = s_Tab.sin[k * stride];
            s_StageSinInv[h - 1 + k] = -s_Tab.sin[k * stride];
        }
    }
    // Has to stay last: once it is visible, other threads use the tables without the lock.
    __atomic_store_n(&s_Tab.built, 1, __ATOMIC_RELEASE);
}

const IrConvTables* IrConv_Tables(void)
{
    return &s_Tab;
}

void IrConv_Fft128(float* re, float* im)
{
    IrConv_BuildTables();
    Permute(re, im);
    Stages<Radix2_Stage>(re, im, s_StageSin);
}

void IrConv_Fft128Scalar(float* re, float* im)
{
    IrConv_BuildTables();
    Permute(re, im);
    Stages<Radix2_StageScalar>(re, im, s_StageSin);
}

// Clears the input history but keeps the partition spectra, so the same response goes on as if
// after silence.
void IrConv_Reset(IrConvState* state)
{
    if (!state)
        return;
    std::memset(state->ringRe, 0, sizeof state->ringRe);
    std::memset(state->ringIm, 0, sizeof state->ringIm);
    std::memset(state->prev, 0, sizeof state->prev);
    state->ring = 0;
}

// A null argument leaves the state untouched. Otherwise the partitions are replaced and the
// history is cleared too.
void IrConv_Init(IrConvState* state, const float* coeffs)
{
    if (!state || !coeffs)
        return;
    IrConv_BuildTables();
    alignas(16) float re[128];
    alignas(16) float im[128];
    for (uint32_t p = 0; p < kIrConvParts; ++p) {
        // Reverses the stored order into delay order: partition 0 starts at coeffs[2047],
        // partition 1 at coeffs[1983], and partition 31 ends at coeffs[0].
        for (uint32_t n = 0; n < 64; ++n)
            re[n] = coeffs[kIrConvTaps - 1 - 64 * p - n];
        // Padding 64 taps with 64 zeros confines the wrap-around to the half that ProcessWith
        // drops.
        std::memset(re + 64, 0, sizeof(float) * 64);
        std::memset(im, 0, sizeof im);
        IrConv_Fft128(re, im);
        std::memset(state->irRe[p], 0, sizeof state->irRe[p]);
        std::memset(state->irIm[p], 0, sizeof state->irIm[p]);
        std::memcpy(state->irRe[p], re, sizeof(float) * 65);
        std::memcpy(state->irIm[p], im, sizeof(float) * 65);
    }
    IrConv_Reset(state);
    // Rows keep their three trailing zeros.
}

// Requires an earlier IrConv_Init: this path neither builds the tables nor checks its pointers.
void IrConv_Process(IrConvState* state, const float* in, float* out)
{
    ProcessWith<Radix2_Stage, MacRow>(state, in, out);
}

void IrConv_ProcessScalar(IrConvState* state, const float* in, float* out)
{
    ProcessWith<Radix2_StageScalar, MacRowScalar>(state, in, out);
}

int IrConv_HasVectors(void)
{
    return RADIX2_VECTORS;
}
