// Section G: the cabinet FIR methods side by side. Every sum keeps its own
// order (no contraction; fused where the text of each method says so).
#include "fxcore/nam/lite/bench/run/bench_cab_fir.h"

#include "fxcore/chain/builtin/cab_fir.h"
#include "fxcore/models/ir_conv.h"
#include "fxcore/nam/lite/bench/bench_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace nam_lite_fast {

// Builds a decaying-noise FIR and a test signal from one seeded generator, runs the convolution
// routines over it in 64-sample blocks, and reports how far their output strays from the direct
// form and how long a block takes. fir_prepare has to run first: it fills the shared tap and input
// arrays, then derives spectra from them and resets the histories. The filtering routines keep
// history between calls, so blocks must be fed in order. bench_cab_fir compares outputs first and
// then times everything through g_FirMethods, whose first entry is the baseline.
float fir_taps_rev[1024];
float fir_taps_dup[2048];
float fir_ir2048[2048];
float fir_input[4096];
Upols16State g_Upols16;

namespace {

float s_OutDirect[4096];
float s_OutMethod[4096];
// 1024 past samples followed by the current block's 64, so block sample j sits at index 1024 + j.
float s_HistDirect[1088];
float s_HistNeon[1088];
std::int32_t s_Bitrev[128];
float s_Cos[64];
float s_Sin[64];
IrConvState s_Ir;
CabFirState s_Cab;

constexpr double kBudgetUs = 64.0 / 48000.0 * 1e6;

// The section's generator: one draw gives noise in [-0.5, 0.5).
struct Lcg
{
    std::uint32_t s;
    float next()
    {
        s = s * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly, so no draw rounds up to
        // 0.5.
        return static_cast<float>(s >> 8) * (1.0f / 16777216.0f) - 0.5f;
    }
};

void Shift(float* hist, const float* in)
{
    // Source and destination overlap by 960 samples, hence memmove; the slide must come before the
    // new block overwrites the tail.
    std::memmove(hist, hist + 64, sizeof(float) * 1024);
    std::memcpy(hist + 1024, in, sizeof(float) * 64);
}

} // namespace

void fir_prepare()
{
    Lcg g{19088743u};
    for (int k = 0; k < 1024; ++k) {
        const float noise = g.next();
        // Reversed storage lets the loops walk taps and history upwards together. The envelope
        // falls to about 0.37 at k = 150 and 0.001 at k = 1023.
        fir_taps_rev[1023 - k] = noise * 0.2f * std::exp(static_cast<float>(k) * (-1.0f / 150.0f));
    }
    // This response is reversed as well: the leading zeros are taps 2047 down to 1024, and the
    // last element is tap 0.
    std::fill(fir_ir2048, fir_ir2048 + 1024, 0.0f);
    std::copy(fir_taps_rev, fir_taps_rev + 1024, fir_ir2048 + 1024);
    for (int n = 0; n < 4096; ++n) {
        const float noise = g.next();
        fir_input[n] = 0.4f * std::sin(0.0577f * static_cast<float>(n)) + 0.1f * noise;
    }
    std::memset(s_HistDirect, 0, sizeof s_HistDirect);
    std::memset(s_HistNeon, 0, sizeof s_HistNeon);
    for (int i = 0; i < 1024; ++i) {
        // Each tap is stored twice in a row so that one two-lane load puts it in both lanes.
        fir_taps_dup[2 * i] = fir_taps_dup[2 * i + 1] = fir_taps_rev[i];
    }
    IrConv_Init(&s_Ir, fir_ir2048);
    fir_upols16_prepare();
    CabFir_SetIr(&s_Cab, fir_taps_rev);
}

// Output j sums fir_taps_rev[k] * history[j + k]. Tap 0 (k = 1023) meets index j + 1023, one
// before the block's own sample j, so the result lags the input by one sample.
void fir_direct(const float* in, float* out)
{
    Shift(s_HistDirect, in);
    for (int b = 0; b < 64; b += 4) {
        float s[4][4] = {};
        for (int k = 0; k < 1024; ++k) {
            for (int l = 0; l < 4; ++l) {
                // Products are dealt to four partial sums by k & 3, and the sums are then added in
                // a fixed order. Changing either changes the rounding of the reference output.
                s[k & 3][l] = std::fma(fir_taps_rev[k], s_HistDirect[b + l + k], s[k & 3][l]);
            }
        }
        for (int l = 0; l < 4; ++l) {
            out[b + l] = ((s[0][l] + s[1][l]) + s[2][l]) + s[3][l];
        }
    }
}

void fir_neon(const float* in, float* out)
{
    Shift(s_HistNeon, in);
    for (int b = 0; b < 64; b += 16) {
#if defined(__aarch64__)
        float32x2_t acc[8];
        for (auto& a : acc) {
            a = vdup_n_f32(0.0f);
        }
        for (int k = 0; k < 1024; ++k) {
            const float32x2_t t = vld1_f32(fir_taps_dup + 2 * k);
            for (int a = 0; a < 8; ++a) {
                // The history load moves one sample per k, so it is mostly unaligned. With b = 16,
                // a = 3, k = 10 it reads indices 32 and 33 for outputs 22 and 23.
                acc[a] = vfma_f32(acc[a], t, vld1_f32(s_HistNeon + b + 2 * a + k));
            }
        }
        for (int a = 0; a < 8; ++a) {
            vst1_f32(out + b + 2 * a, acc[a]);
        }
#else
        // Two lanes per accumulator, each one running sum over k.
        float acc[16] = {};
        for (int k = 0; k < 1024; ++k) {
            for (int j = 0; j < 16; ++j) {
                acc[j] = std::fma(fir_taps_dup[2 * k + (j & 1)], s_HistNeon[b + j + k], acc[j]);
            }
        }
        std::copy(acc, acc + 16, out + b);
#endif
    }
}

void fir_upols32(const float* in, float* out)
{
    IrConv_Process(&s_Ir, in, out);
}

void fir_upolsP(const float* in, float* out)
{
    CabFir_Process(&s_Cab, in, out);
}

void fir_fft128_forward(float* re, float* im)
{
    IrConv_Fft128(re, im);
}

void fir_fft128_inverse(float* re, float* im)
{
    for (int i = 0; i < 128; ++i) {
        const int r = s_Bitrev[i];
        // Swapping only when i < r exchanges each pair once; without the test the second visit
        // would undo the first.
        if (i < r) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    for (int m = 2; m <= 128; m <<= 1) {
        const int half = m / 2;
        for (int g = 0; g < 128; g += m) {
            for (int k = 0; k < half; ++k) {
                // Shorter stages stride through the same 64-entry tables: for m = 8 the step is
                // 16, so k = 3 uses entry 48.
                const int a = g + k, b = a + half, t = k * (128 / m);
                const float c = s_Cos[t], s = s_Sin[t];
                // Multiplies by c - i*s, the conjugate of the stored factor, which is what makes
                // this the inverse direction.
                const float tr = re[b] * c + im[b] * s;
                const float ti = im[b] * c - re[b] * s;
                const float ar = re[a], ai = im[a];
                re[a] = ar + tr;
                im[a] = ai + ti;
                re[b] = ar - tr;
                im[b] = ai - ti;
            }
        }
    }
    for (int i = 0; i < 128; ++i) {
        re[i] *= 0.0078125f;
        im[i] *= 0.0078125f;
    }
}

void fir_upols16_prepare()
{
    const IrConvTables* t = IrConv_Tables();
    IrConv_BuildTables();
    std::copy(t->bitrev, t->bitrev + 128, s_Bitrev);
    std::copy(t->cos, t->cos + 64, s_Cos);
    std::copy(t->sin, t->sin + 64, s_Sin);
    // Entry 0 is pinned to exactly 1 and 0, so butterflies with t = 0 bring in no error from the
    // table.
    s_Cos[0] = 1.0f;
    s_Sin[0] = 0.0f;
    // Besides clearing the history, this zeroes bins 65 to 71 of every spectrum. They are padding
    // that the eight-wide loop reads.
    std::memset(&g_Upols16, 0, sizeof g_Upols16);
    for (int p = 0; p < 16; ++p) {
        float re[128] = {}, im[128] = {};
        for (int i = 0; i < 64; ++i) {
            // Undoes the reversal: p = 1, i = 0 reads element 959, which is tap 64. The upper half
            // stays zero to leave room for the block convolution's tail.
            re[i] = fir_taps_rev[1023 - (64 * p + i)];
        }
        fir_fft128_forward(re, im);
        // The input is real, so bins 65 to 127 mirror these 65 and need not be kept.
        std::copy(re, re + 65, g_Upols16.h_re[p]);
        std::copy(im, im + 65, g_Upols16.h_im[p]);
    }
}

// Overlap-save: the previous and current blocks are transformed together, the spectrum enters a
// 16-slot ring, and each partition multiplies the spectrum from p blocks ago.
void fir_upols16(const float* in, float* out)
{
    Upols16State& u = g_Upols16;
    float re[128], im[128] = {};
    std::copy(u.prev, u.prev + 64, re);
    std::copy(in, in + 64, re + 64);
    fir_fft128_forward(re, im);
    const int s = u.slot;
    std::copy(re, re + 65, u.x_re[s]);
    std::copy(im, im + 65, u.x_im[s]);
    float yr[72], yi[72];
    for (int g = 0; g < 72; g += 8) {
        float ar[8] = {}, ai[8] = {};
        for (int p = 0; p < 16; ++p) {
            // The mask wraps negative differences round the ring: slot 2 with p = 5 gives 13.
            const int x = (s - p) & 15;
            for (int j = 0; j < 8; ++j) {
                const float xr = u.x_re[x][g + j], xi = u.x_im[x][g + j];
                const float hr = u.h_re[p][g + j], hi = u.h_im[p][g + j];
                ai[j] = std::fma(xr, hi, ai[j]);
                ar[j] = std::fma(xr, hr, ar[j]);
                ar[j] = std::fma(-xi, hi, ar[j]);
                ai[j] = std::fma(xi, hr, ai[j]);
            }
        }
        std::copy(ar, ar + 8, yr + g);
        std::copy(ai, ai + 8, yi + g);
    }
    std::copy(yr, yr + 65, re);
    std::copy(yi, yi + 65, im);
    // Restores the conjugate half that a real result needs; bins 0 and 64 are their own mirrors.
    for (int k = 1; k < 64; ++k) {
        re[128 - k] = re[k];
        im[128 - k] = -im[k];
    }
    fir_fft128_inverse(re, im);
    // The first 64 results contain circular wrap-around, so only the second half is output.
    std::copy(re + 64, re + 128, out);
    // The input is read again after out has been written, so the two buffers must not overlap.
    std::copy(in, in + 64, u.prev);
    u.slot = s == 15 ? 0 : s + 1;
}

// Filters nothing: it returns the input up to rounding and shows how much of a block's time the
// two transforms take.
void fir_fft2(const float* in, float* out)
{
    float re[128] = {}, im[128] = {};
    std::copy(in, in + 64, re + 64);
    fir_fft128_forward(re, im);
    fir_fft128_inverse(re, im);
    std::copy(re + 64, re + 128, out);
}

// "direct" must stay at index 0, because the closing summary subtracts every other row from it.
const FirMethod g_FirMethods[kFirMethods] = {
    {"direct", "今の直接形（製品の写し）", fir_direct, 0, false},
    {"neon", "直接形の NEON 版（.2s・出力 16 個ずつ）", fir_neon, 0, true},
    {"upols32", "IR の UPOLS そのまま（2048 タップ・32 分割）", fir_upols32, 1, true},
    {"upols16", "1024 タップ用 UPOLS（16 分割・積和はレジスタで .2s）", fir_upols16, 1, true},
    {"upolsP", "製品の UPOLS（cab_upols。実数 FFT・順に読む並び＋先読み。遅れは直接形と同じ）", fir_upolsP, 0, true},
    {"fft2", "FFT だけ（128 点の順・逆 1 回ずつ。UPOLS の 1 ブロック分）", fir_fft2, 0, false},
};

void bench_cab_fir()
{
    std::printf("\nG. DAZ DuroVor の cab FIR（%d タップ・%d サンプル）の処理方法の比較 [us]\n", 1024, 64);
    std::printf("   温 = 続けて呼んだとき（%d 回）、冷 = 毎回、呼ぶ前に 2MB を読み書きしてキャッシュから追い出したとき（%d 回）。"
                "許容時間は %.1f us\n",
                200, 100, kBudgetUs);
    for (const FirMethod& m : g_FirMethods) {
        std::printf("   %-8s = %s\n", m.name, m.description);
    }
    std::fflush(stdout);
    fir_prepare();
    for (const FirMethod& m : g_FirMethods) {
        if (!m.compare) {
            continue;
        }
        // Resets both sides to silence, so the reference and the method see the same history.
        fir_prepare();
        for (int b = 0; b < 64; ++b) {
            fir_direct(fir_input + 64 * b, s_OutDirect + 64 * b);
            m.process(fir_input + 64 * b, s_OutMethod + 64 * b);
        }
        double ref = 0.0, diff = 0.0;
        // Skips the first 20 blocks, by which time the 1024-sample history is full; the remaining
        // 2816 samples are the 44 blocks printed below.
        for (int n = 1280; n < 4096; ++n) {
            ref = std::max(ref, static_cast<double>(std::fabs(s_OutDirect[n])));
            diff = std::max(diff, static_cast<double>(std::fabs(s_OutDirect[n] - s_OutMethod[n - m.delay])));
        }
        // -999 stands for identical or silent output, where the logarithm has no finite value. A
        // ratio of 1e-6 gives -120 dB.
        const double db = diff > 0.0 && ref > 0.0 ? 20.0 * std::log10(diff / ref) : -999.0;
        std::printf("   出力の差 %-8s（今の直接形 n と n-%d、%d ブロック）: 最大 %.3g（出力の最大 %.3g に対して %.1f dB）\n",
                    m.name, m.delay, 44, diff, ref, db);
    }
    fir_prepare();
    bench_pmu_open(&g_BenchSamplesG.pmu, "G");
    std::puts(g_BenchSamplesG.pmu.counting & 1
                  ? " 処理     状態  最小(us)  中央(us)  除外  サイクル      命令   IPC  L1D ミス   L2 ミス  L1I ミス"
                  : " 処理     状態  最小(us)  中央(us)  除外");
    std::fflush(stdout);
    double warm[kFirMethods], cold[kFirMethods];
    for (int i = 0; i < kFirMethods; ++i) {
        const FirMethod& m = g_FirMethods[i];
        float out[64];
        bench_clear_samples(&g_BenchSamplesG);
        for (int r = 0; r < 200; ++r) {
            bench_record_run(g_BenchSamplesG, [&] { m.process(fir_input + 64 * (r % 64), out); });
        }
        warm[i] = bench_print_fir_row(m.name, false);
        bench_clear_samples(&g_BenchSamplesG);
        for (int r = 0; r < 100; ++r) {
            // Eviction happens outside the recorded lambda, so its cost is not part of the sample.
            bench_evict();
            bench_record_run(g_BenchSamplesG, [&] { m.process(fir_input + 64 * (r % 64), out); });
        }
        cold[i] = bench_print_fir_row(m.name, true);
    }
    bench_pmu_close(&g_BenchSamplesG.pmu);
    if (warm[0] > 0.0) {
        for (int k = 1; k < kFirMethods; ++k) {
            if (warm[k] > 0.0 && cold[0] > 0.0 && cold[k] > 0.0) {
                const double w = warm[0] - warm[k], c = cold[0] - cold[k];
                // One block lasts about 1333.3 us, so 1 us is 0.075 percent of it and a 10 us gain
                // prints as 0.75.
                std::printf("   direct - %-8s: 温 %7.2f us（%5.2f%%）、冷 %7.2f us（%5.2f%%）\n", g_FirMethods[k].name, w,
                            w * 0.075, c, c * 0.075);
            }
        }
    }
    std::printf("   （%% は 1 ブロックの許容時間に対する割合。実際の DAZ DuroVor の中では、温と冷の間になる）\n");
    std::fflush(stdout);
}

} // namespace nam_lite_fast
