// Alias suppression: pass-through while the side signal is low-dominated,
// a fade to the high-passed copy with a 100 ms time constant while it is
// high-dominated, and back with 50 ms.
#include "fxcore/chain/builtin/fx_alias_sup.h"
#include "fxcore/core/base/dsp_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> Sine(double hz, int n, double amp = 0.5, int start = 0)
{
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = float(amp * std::sin(2.0 * kPi * hz * (start + i) / 48000.0));
    return v;
}

struct Filter {
    FxAliasSupParams p{};
    FxAliasSupState s{};
    explicit Filter(int enable) { FxAliasSup_Init(&p, &s, enable); }
    // Runs a side signal in 64-frame blocks over a copy of buf; returns the output.
    std::vector<float> Run(std::vector<float> buf, const std::vector<float>& side)
    {
        for (size_t i = 0; i < buf.size(); i += 64)
            FxAliasSup_Process(&p, &s, buf.data() + i, side.data() + i, int32_t(std::min<size_t>(64, buf.size() - i)));
        return buf;
    }
};

TEST(AliasSup, InitWritesTheParameters)
{
    Filter f(1);
    FxBiquadCoef hp{};
    DspMath_BiquadDefault(&hp, 3, 1000.0f, 0.0f, 0.0f, 0.7071068f);
    EXPECT_EQ(f.p.hp.b0, hp.b0);
    EXPECT_EQ(f.p.hp.a2, hp.a2);
    EXPECT_EQ(f.p.enable, 1u);
    EXPECT_FLOAT_EQ(f.p.lpB0, f.p.lpB1);
    EXPECT_NEAR(f.p.lpA1, (1.0 - std::tan(kPi / 48.0)) / (1.0 + std::tan(kPi / 48.0)), 1e-6);
    EXPECT_EQ(f.s.g, 1.0f);
    EXPECT_EQ(f.s.pAll, 0.0f);
    Filter off(0);
    EXPECT_EQ(off.p.enable, 0u);
    FxAliasSup_Init(nullptr, &f.s, 1);
    FxAliasSup_Init(&f.p, nullptr, 1);
}

TEST(AliasSup, DisabledLeavesTheBufferAlone)
{
    Filter f(0);
    const std::vector<float> in = Sine(3000.0, 4800);
    EXPECT_EQ(f.Run(in, Sine(5000.0, 4800)), in);
}

TEST(AliasSup, LowSidePassesTheModelOutput)
{
    // Silence (both powers 0) keeps g at 1 exactly.
    Filter quiet(1);
    const std::vector<float> in = Sine(3000.0, 9600, 0.3);
    EXPECT_EQ(quiet.Run(in, std::vector<float>(9600, 0.0f)), in);
    EXPECT_EQ(quiet.s.g, 1.0f);
    quiet.s.g = 0.5f;
    quiet.Run(std::vector<float>(2400, 0.0f), std::vector<float>(2400, 0.0f));
    EXPECT_NEAR(quiet.s.g, 1.0 - 0.5 * std::exp(-1.0), 0.01);

    // A 200 Hz tone: its onset dips g by well under 1 %, after which g only
    // rises (until single precision stops it a hair below 1) and the output is
    // the input.
    Filter f(1);
    const int n = 48000;
    const std::vector<float> side = Sine(200.0, 2 * n);
    const std::vector<float> x = Sine(3000.0, 2 * n, 0.3);
    std::vector<float> buf = x;
    float lowest = 1.0f, prev = 0.0f;
    bool fell = false;
    for (int i = 0; i < 2 * n; i += 64) {
        FxAliasSup_Process(&f.p, &f.s, buf.data() + i, side.data() + i, 64);
        lowest = std::min(lowest, f.s.g);
        if (i >= 4800 && f.s.g < prev)
            fell = true;
        prev = f.s.g;
    }
    EXPECT_GT(lowest, 0.99f);
    EXPECT_FALSE(fell);
    EXPECT_GT(f.s.g, 0.9999f);
    for (int i = n; i < 2 * n; ++i)
        ASSERT_NEAR(buf[i], x[i], 3e-5) << i;
}

TEST(AliasSup, HighSideFadesToTheHighPassedCopy)
{
    Filter f(1);
    const int tc = 4800;  // 100 ms
    std::vector<float> side = Sine(5000.0, tc);
    f.Run(std::vector<float>(tc, 0.0f), side);
    // g falls as e^(-t / 100 ms), a few ms late for the power detector.
    EXPECT_NEAR(f.s.g, std::exp(-1.0), 0.03);

    // After a second the output is the 1 kHz high-passed input.
    Filter h(1);
    const int n = 48000;
    const std::vector<float> in = Sine(300.0, n, 0.4);
    const std::vector<float> out = h.Run(in, Sine(5000.0, n));
    const FxBiquadCoef& c = h.p.hp;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, worst = 0;
    for (int i = 0; i < n; ++i) {
        const double y = c.b0 * in[i] + c.b1 * x1 + c.b2 * x2 + c.a1 * y1 + c.a2 * y2;
        x2 = x1, x1 = in[i], y2 = y1, y1 = y;
        if (i >= n - 480)
            worst = std::max(worst, std::fabs(out[i] - y));
    }
    EXPECT_LT(h.s.g, 1e-3);
    EXPECT_LT(worst, 2e-3);
}

TEST(AliasSup, ReturnsWithFiftyMilliseconds)
{
    Filter f(1);
    f.Run(std::vector<float>(48000, 0.0f), Sine(5000.0, 48000));
    ASSERT_LT(f.s.g, 1e-3f);
    const float g0 = f.s.g;
    f.Run(std::vector<float>(2400, 0.0f), Sine(200.0, 2400));
    const double expect = 1.0 - (1.0 - g0) * std::exp(-1.0);
    EXPECT_NEAR(f.s.g, expect, 0.03);
}

TEST(AliasSup, SwitchRestartsTheFilter)
{
    Filter f(1);
    f.Run(std::vector<float>(9600, 0.1f), Sine(5000.0, 9600));
    ASSERT_LT(f.s.g, 0.5f);
    FxAliasSup_SetEnable(&f.p, &f.s, 0);
    EXPECT_EQ(f.p.enable, 0u);
    EXPECT_EQ(f.s.g, 1.0f);
    EXPECT_EQ(f.s.pAll, 0.0f);
    EXPECT_EQ(f.s.hy1, 0.0f);
    f.s.g = 0.25f;
    FxAliasSup_SetEnable(&f.p, &f.s, 7);
    EXPECT_EQ(f.p.enable, 1u);
    EXPECT_EQ(f.s.g, 1.0f);
    FxAliasSup_SetEnable(nullptr, &f.s, 0);
    FxAliasSup_SetEnable(&f.p, nullptr, 0);
    EXPECT_EQ(f.p.enable, 1u);
}

TEST(AliasSup, EmptyBlocksChangeNothing)
{
    Filter f(1);
    float x = 0.5f, s = 0.9f;
    FxAliasSup_Process(&f.p, &f.s, &x, &s, 0);
    FxAliasSup_Process(&f.p, &f.s, &x, &s, -3);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(f.s.sPrev, 0.0f);
}

}  // namespace
