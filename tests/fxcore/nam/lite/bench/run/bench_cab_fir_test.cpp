// Section G's data and methods: a reproducible FIR and signal, the impulse
// responses of the direct form and the 16-partition convolution, the FFTs
// against a double-precision DFT, and every compared method against the
// direct form at its delay (rounding) and off it (a whole sample).
#include "fxcore/nam/lite/bench/bench_state.h"
#include "fxcore/nam/lite/bench/bench_stats.h"
#include "fxcore/nam/lite/bench/run/bench_cab_fir.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <cstring>
#include <vector>

namespace nam_lite_fast {
namespace {

float H(int k)
{
    return fir_taps_rev[1023 - k];
}

TEST(CabFir, PrepareIsReproducible)
{
    fir_prepare();
    std::vector<float> taps(fir_taps_rev, fir_taps_rev + 1024), signal(fir_input, fir_input + 4096);
    fir_prepare();
    EXPECT_EQ(0, std::memcmp(taps.data(), fir_taps_rev, sizeof fir_taps_rev));
    EXPECT_EQ(0, std::memcmp(signal.data(), fir_input, sizeof fir_input));
    EXPECT_FLOAT_EQ(H(0), -0.07505032f);
    EXPECT_EQ(fir_ir2048[1023], 0.0f);
    EXPECT_EQ(fir_ir2048[2047], H(0));
    EXPECT_EQ(fir_taps_dup[2 * 1023 + 1], H(0));
}

TEST(CabFir, ImpulseResponses)
{
    fir_prepare();
    float impulse[64] = {1.0f}, zero[64] = {}, out[64];
    fir_direct(impulse, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], H(0));
    EXPECT_FLOAT_EQ(out[63], H(62));
    const int start = g_Upols16.slot;
    fir_upols16(impulse, out);
    for (int n = 0; n < 64; ++n) {
        ASSERT_NEAR(out[n], H(n), 1e-6f) << n;
    }
    fir_upols16(zero, out);
    for (int n = 0; n < 64; ++n) {
        ASSERT_NEAR(out[n], H(64 + n), 1e-6f) << n;
    }
    for (int b = 2; b < 16; ++b) {
        fir_upols16(zero, out);
    }
    EXPECT_EQ(g_Upols16.slot, start);
}

TEST(CabFir, TransformsAgainstADft)
{
    fir_prepare();
    float re[128], im[128];
    std::vector<std::complex<double>> x(128);
    for (int i = 0; i < 128; ++i) {
        re[i] = fir_input[i];
        im[i] = fir_input[200 + i];
        x[i] = {re[i], im[i]};
    }
    fir_fft128_forward(re, im);
    for (int k = 0; k < 128; ++k) {
        std::complex<double> X = 0;
        for (int n = 0; n < 128; ++n) {
            X += x[n] * std::polar(1.0, -2.0 * M_PI * k * n / 128.0);
        }
        ASSERT_NEAR(re[k], X.real(), 2e-5) << k;
        ASSERT_NEAR(im[k], X.imag(), 2e-5) << k;
    }
    fir_fft128_inverse(re, im);
    for (int n = 0; n < 128; ++n) {
        ASSERT_NEAR(re[n], x[n].real(), 1e-6) << n;
        ASSERT_NEAR(im[n], x[n].imag(), 1e-6) << n;
    }
    float out[64];
    fir_fft2(fir_input, out);
    for (int n = 0; n < 64; ++n) {
        ASSERT_NEAR(out[n], fir_input[n], 1e-6f) << n;
    }
}

// The largest difference from the direct form over blocks 20 to 63, in dB of
// the output's largest magnitude, with the method's output shifted by delay.
double DiffDb(const FirMethod& m, int delay)
{
    static float direct[4096], method[4096];
    fir_prepare();
    for (int b = 0; b < 64; ++b) {
        fir_direct(fir_input + 64 * b, direct + 64 * b);
        m.process(fir_input + 64 * b, method + 64 * b);
    }
    double ref = 0.0, diff = 0.0;
    for (int n = 1280; n < 4096; ++n) {
        ref = std::max(ref, static_cast<double>(std::fabs(direct[n])));
        diff = std::max(diff, static_cast<double>(std::fabs(direct[n] - method[n - delay])));
    }
    return 20.0 * std::log10(diff / ref);
}

TEST(CabFir, ComparedMethodsDifferOnlyByRounding)
{
    for (const FirMethod& m : g_FirMethods) {
        if (!m.compare) {
            continue;
        }
        SCOPED_TRACE(m.name);
        EXPECT_LT(DiffDb(m, m.delay), -80.0);
        EXPECT_GT(DiffDb(m, 1 - m.delay), -20.0); // one sample off
    }
}

// Two readings a run: the same value twice keeps it, two values exclude it.
// Every cold run of upols16 (the fourth method) is excluded.
std::int64_t g_calls = 0;
std::int64_t ColdUpols16Interrupted()
{
    const std::int64_t n = g_calls++;
    const std::int64_t run = n / 2;
    return run / 300 == 3 && run % 300 >= 200 ? n : run;
}

TEST(CabFir, SummaryOnlyForRowsWithBothMinima)
{
    testing::forget_prepare();
    (void)StdoutOf([] { bench_prepare(); });
    g_calls = 0;
    testing::script_context_switches(ColdUpols16Interrupted);
    const std::string out = StdoutOf([] { bench_cab_fir(); });
    testing::script_context_switches(nullptr);
    EXPECT_NE(out.find(" upols16  冷         -         -   100\n"), std::string::npos) << out;
    for (const char* name : {"neon    ", "upols32 ", "upolsP  ", "fft2    "}) {
        EXPECT_NE(out.find(std::string("   direct - ") + name + ": 温 "), std::string::npos) << name;
    }
    EXPECT_EQ(out.find("   direct - upols16 :"), std::string::npos);
    EXPECT_NE(out.find("   （% は 1 ブロックの許容時間に対する割合。"), std::string::npos);
}

} // namespace
} // namespace nam_lite_fast
