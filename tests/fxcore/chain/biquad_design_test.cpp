// Both biquad designers against the analogue prototypes that their bilinear
// designs map: the response at a few frequencies per type.
#include "fxcore/core/base/dsp_math.h"
#include "fxcore/models/biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>

namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// Response of a section in added-feedback form at frequency f.
cd Response(const float* c, double f, double fs)
{
    // One sample of delay, z^-1, evaluated on the unit circle.
    const cd z1 = std::polar(1.0, -2.0 * kPi * f / fs);
    const cd num = double(c[0]) + double(c[1]) * z1 + double(c[2]) * z1 * z1;
    // The section computes y = b0·x + b1·x1 + b2·x2 + a1·y1 + a2·y2, so moving the feedback to the
    // left side turns both a terms negative in the denominator.
    const cd den = 1.0 - double(c[3]) * z1 - double(c[4]) * z1 * z1;
    return num / den;
}

cd Response(const FxBiquadCoef& c, double f, double fs)
{
    // Reads five floats starting at b0, so it relies on FxBiquadCoef holding b0, b1, b2, a1 and a2
    // next to each other in that order.
    return Response(&c.b0, f, fs);
}

void ExpectClose(cd got, cd want, const char* what, double f)
{
    // Relative to the wanted value above magnitude 1 and absolute below it. A purely relative
    // limit would shrink to nothing near the zero of the notch.
    const double tol = 2e-3 * std::max(1.0, std::abs(want));
    EXPECT_LT(std::abs(got - want), tol) << what << " at " << f << " Hz: got " << got << " want " << want;
}

// Analogue prototype H(s) in units of the (pre-warped) corner.
using Proto = std::function<cd(cd s)>;

struct HostCase {
    const char* name;
    uint32_t type;
    float gainDb;
    Proto proto;
    bool cornerShift;  // first-order shelves move their corner for cuts
};

TEST(HostBiquad, TypesMatchTheirPrototypes)
{
    const double f0 = 1000.0, q = 0.8;
    const float outDb = -3.0f;
    // The output gain scales every type alike: -3 dB gives about 0.708, which multiplies each
    // prototype below.
    const double g = std::pow(10.0, outDb / 20.0);
    auto V = [](float db) { return std::pow(10.0, db / 20.0); };
    // A peak cut is the reciprocal of the equal boost, so its gain moves to the denominator. At
    // the corner, s = j, the +6 case gives V = 1.995 and the -6 case 1/1.995 = 0.501, both before
    // the output gain.
    const HostCase cases[] = {
        {"low-pass 1", 0, 0.0f, [](cd s) { return 1.0 / (s + 1.0); }, false},
        {"high-pass 1", 1, 0.0f, [](cd s) { return s / (s + 1.0); }, false},
        {"low-pass 2", 2, 0.0f, [&](cd s) { return 1.0 / (s * s + s / q + 1.0); }, false},
        {"low-pass 2 (4)", 4, 0.0f, [&](cd s) { return 1.0 / (s * s + s / q + 1.0); }, false},
        {"high-pass 2", 3, 0.0f, [&](cd s) { return s * s / (s * s + s / q + 1.0); }, false},
        {"high-pass 2 (5)", 5, 0.0f, [&](cd s) { return s * s / (s * s + s / q + 1.0); }, false},
        {"band-pass", 6, 0.0f, [&](cd s) { return (s / q) / (s * s + s / q + 1.0); }, false},
        {"notch", 7, 0.0f, [&](cd s) { return (s * s + 1.0) / (s * s + s / q + 1.0); }, false},
        {"high shelf +6", 8, 6.0f, [&](cd s) { return (1.0 + V(6.0f) * s) / (1.0 + s); }, false},
        {"high shelf -6", 8, -6.0f, [&](cd s) { return (1.0 + V(-6.0f) * s) / (1.0 + s); }, true},
        {"low shelf +6", 9, 6.0f, [&](cd s) { return (V(6.0f) + s) / (1.0 + s); }, false},
        {"low shelf -6", 9, -6.0f, [&](cd s) { return (V(-6.0f) + s) / (1.0 + s); }, true},
        {"peak +6", 10, 6.0f,
         [&](cd s) { return (s * s + V(6.0f) * s / q + 1.0) / (s * s + s / q + 1.0); }, false},
        {"peak -6", 10, -6.0f,
         [&](cd s) { return (s * s + s / q + 1.0) / (s * s + V(6.0f) * s / q + 1.0); }, false},
        {"peak 0", 10, 0.0f, [](cd) { return cd(1.0); }, false},
    };
    for (int mult : {1, 2}) {
        const double fs = 48000.0 * mult;
        for (const HostCase& c : cases) {
            FxBiquadCoef coef{};
            DspMath_BiquadDesign(&coef, c.type, mult, float(f0), c.gainDb, outDb, float(q));
            double corner = f0;
            // For a cut the pole moves so that the zero stays near f0. At -6 dB V is 0.501: the
            // high shelf has its pole at about 501 Hz and the low shelf at about 1995 Hz, and in
            // both the zero lands close to 1000 Hz.
            if (c.cornerShift)
                corner = c.type == 8 ? f0 * V(c.gainDb) : f0 / V(c.gainDb);
            // The bilinear transform maps f to tan(pi·f/fs). Dividing by the same tangent at the
            // corner makes s equal to j there, so the comparison holds up to 15 kHz and not only
            // at low frequencies.
            const double K = std::tan(kPi * corner / fs);
            for (double f : {50.0, 700.0, 1000.0, 3000.0, 15000.0}) {
                const cd s(0.0, std::tan(kPi * f / fs) / K);
                ExpectClose(Response(coef, f, fs), g * c.proto(s), c.name, f);
            }
        }
    }
}

TEST(HostBiquad, DefaultIsRateOne)
{
    FxBiquadCoef a{}, b{};
    DspMath_BiquadDefault(&a, 10, 2500.0f, 4.5f, 1.0f, 2.0f);
    DspMath_BiquadDesign(&b, 10, 1, 2500.0f, 4.5f, 1.0f, 2.0f);
    // A bitwise comparison, so the default call has to take the same arithmetic path as the design
    // at multiplier 1 and not merely come close.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(HostBiquad, FlatPeakIsTheDenominatorScaled)
{
    FxBiquadCoef c{};
    DspMath_BiquadDesign(&c, 10, 1, 800.0f, 0.0f, 6.0f, 1.2f);
    // This is about 1.995, the same as 10^(6/20), so only the output gain is left when the peak
    // gain is 0 dB.
    const float g = std::exp(6.0f * 0.115129255f);
    EXPECT_FLOAT_EQ(c.b0, g);
    // The denominator is 1 - a1·z^-1 - a2·z^-2. Scaled by g it gives b1 = -g·a1 and b2 = -g·a2,
    // and the section then cancels to the plain factor g.
    EXPECT_FLOAT_EQ(c.b1, -g * c.a1);
    EXPECT_FLOAT_EQ(c.b2, -g * c.a2);
}

TEST(HostBiquad, TypesAboveTenRescaleTheNumerator)
{
    FxBiquadCoef c{0.5f, -0.25f, 0.125f, 0.3f, -0.2f};
    // The existing contents of c are the input here, so they must be set before the call. The
    // output gain of 6.02 dB doubles b0 from 0.5 to 1.0, while the 12 dB band gain has no effect.
    DspMath_BiquadDesign(&c, 11, 1, 1000.0f, 12.0f, 20.0f * std::log10(2.0f), 0.7f);
    EXPECT_FLOAT_EQ(c.b0, 1.0f);
    EXPECT_FLOAT_EQ(c.b1, -0.5f);
    EXPECT_FLOAT_EQ(c.b2, 0.25f);
    // Exact comparison, because the feedback terms must not be touched at all.
    EXPECT_EQ(c.a1, 0.3f);
    EXPECT_EQ(c.a2, -0.2f);
    DspMath_BiquadDesign(nullptr, 2, 1, 1000.0f, 0.0f, 0.0f, 0.7f);  // no target: nothing
}

struct HostSection {
    const char* name;
    int32_t type;
    float gainDb;
    float q;
};

// Cookbook prototypes, slope-1 shelves (1/Q = √2).
cd Cookbook(int32_t type, double gainDb, double q, cd s)
{
    // A is the square root of the linear gain, since numerator and denominator each carry one
    // factor of it. At +9 dB A is 1.679, and the peak at s = j reaches A² = 2.818.
    const double A = std::pow(10.0, gainDb / 40.0);
    // The shelves take their slope from this term alone and ignore q.
    const double r = std::sqrt(A) * std::sqrt(2.0);
    switch (type) {
    case 0: return (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0);
    case 1: return A * (s * s + r * s + A) / (A * s * s + r * s + 1.0);
    default: return A * (A * s * s + r * s + 1.0) / (s * s + r * s + A);
    }
}

TEST(ModelBiquad, TypesMatchTheirPrototypes)
{
    const HostSection cases[] = {
        {"peak +9", 0, 9.0f, 1.5f}, {"peak -3", 0, -3.0f, 0.7f},   {"low shelf +12", 1, 12.0f, 0.707f},
        {"low shelf -20", 1, -20.0f, 0.707f}, {"high shelf +6", 2, 6.0f, 0.707f},
        {"high shelf -10", 2, -10.0f, 0.707f},
    };
    for (double fs : {48000.0, 44100.0}) {
        for (const HostSection& c : cases) {
            // 425 Hz is also one of the probe frequencies, so the response is checked right at the
            // corner.
            const double f0 = 425.0;
            float coef[5];
            Biquad_Design(coef, c.type, float(f0), c.q, c.gainDb, float(fs));
            const double t0 = std::tan(kPi * f0 / fs);
            for (double f : {30.0, 200.0, 425.0, 1800.0, 12000.0}) {
                const cd s(0.0, std::tan(kPi * f / fs) / t0);
                ExpectClose(Response(coef, f, fs), Cookbook(c.type, c.gainDb, c.q, s), c.name, f);
            }
        }
    }
}

TEST(ModelBiquad, LimitsAndPassThrough)
{
    float a[5], b[5];
    // 0.49 · 48000 is 23520 Hz, so both calls must give the same section.
    Biquad_Design(a, 0, 30000.0f, 1.0f, 6.0f, 48000.0f);  // held to 0.49·fs
    Biquad_Design(b, 0, 23520.0f, 1.0f, 6.0f, 48000.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(a[i], b[i]);
    Biquad_Design(a, 0, 0.0f, 1.0f, 6.0f, 48000.0f);  // held to 1 Hz
    Biquad_Design(b, 0, 1.0f, 1.0f, 6.0f, 48000.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(a[i], b[i]);
    Biquad_Design(a, 0, 1000.0f, 0.0f, 6.0f, 48000.0f);  // q 0 reads as 0.001
    Biquad_Design(b, 0, 1000.0f, 0.001f, 6.0f, 48000.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(a[i], b[i]);

    const float pass[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // Types outside 0 to 2 and sample rates of zero or below fall back to the pass-through
    // section.
    struct {
        int32_t type;
        float fs;
    } flat[] = {{3, 48000.0f}, {-1, 48000.0f}, {0, 0.0f}, {1, -48000.0f}};
    for (auto [type, fs] : flat) {
        // Filled with 9 so that a call which returns without writing is caught. All five values
        // have to be overwritten.
        float c[5] = {9, 9, 9, 9, 9};
        Biquad_Design(c, type, 1000.0f, 0.7f, 6.0f, fs);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(c[i], pass[i]) << type << " " << fs;
    }
    float c[5] = {9, 9, 9, 9, 9};
    Biquad_Reset(c);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c[i], pass[i]);
    // Null targets are accepted by both calls. The test passes by returning from them.
    Biquad_Design(nullptr, 0, 1000.0f, 0.7f, 6.0f, 48000.0f);
    Biquad_Reset(nullptr);
}

}  // namespace
