// Master level table and master EQ: the table rows, the band set points and
// the EQ's response measured on rendered sines against the designed curves.
#include "fxcore/chain/settings/global.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/master_eq.h"
#include "fxcore/core/audio/engine/engine_master.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/chain/module/fx_host_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

namespace {

// Checks the master level table and the four-band master EQ from setting to sound. Settings go in
// through the Global setters and take effect only once an Engine_Apply call has run; the tests
// then read back gain, text, coefficients or rendered samples. The EQ is judged twice: DesignedDb
// computes the response from the active coefficients, and RenderedDb measures it on sines sent
// through MasterEq_Process in g_MainBuf. Settings, coefficients and buffer are global state, so
// the fixture restores a neutral start before each test.
constexpr double kFs = 48000.0;

// Neutral here means level row 60, which is 0.0 dB, and EQ setting 50, which gives 0 dB.
class MasterTest : public testing::Test {
protected:
    void SetUp() override
    {
        Engine_Reset();  // smoothing off: ramps land at once, hand-off copies directly
        FxHostTable_Fill();
        Global_SetMasterLvl(60);
        Global_SetMasterEqLow(50);
        Global_SetMasterEqLoMid(50);
        Global_SetMasterEqHiMid(50);
        Global_SetMasterEqHigh(50);
    }
};

TEST_F(MasterTest, LevelTableRows)
{
    // Gain is 10^(dB/20), so -20.0 dB gives 0.1. Row 200 lies past the last row, 127, and must
    // give that row's values.
    const struct {
        uint32_t row;
        float gain;
        const char* text;
    } cases[] = {
        {0, 0.0f, "MUTE"},         {1, 0.01f, "-40.0 dB"},     {3, 0.025119f, "-32.0 dB"},
        {4, 0.031623f, "-30.0 dB"}, {9, 0.1f, "-20.0 dB"},      {10, 0.112202f, "-19.0 dB"},
        {19, 0.316228f, "-10.0 dB"}, {21, 0.316228f, "-10.0 dB"}, {22, 0.354813f, "- 9.0 dB"},
        {26, 0.398107f, "- 8.0 dB"}, {33, 0.501187f, "- 6.0 dB"}, {42, 0.630957f, "- 4.0 dB"},
        {53, 0.794328f, "- 2.0 dB"}, {59, 0.891251f, "- 1.0 dB"}, {60, 1.0f, "  0.0 dB"},
        {67, 1.0f, "  0.0 dB"},     {68, 1.011579f, "+ 0.1 dB"}, {77, 1.122018f, "+ 1.0 dB"},
        {126, 1.972423f, "+ 5.9 dB"}, {127, 1.995262f, "+ 6.0 dB"}, {200, 1.995262f, "+ 6.0 dB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const MasterLevelRow* r = Engine_MasterLevelRow(c.row);
        EXPECT_FLOAT_EQ(r->gain, c.gain);
        EXPECT_STREQ(r->text, c.text);
        Global_SetMasterLvl(c.row);
        Engine_ApplyMasterLevel();
        EXPECT_FLOAT_EQ(*Engine_GetMasterGainPtr(), c.gain);
        EXPECT_STREQ(Engine_GetMasterLevelText(), c.text);
    }
    // The last case left the gain at 1.995262, so reading 1.0 here proves that the call changed
    // it.
    Engine_MasterGainToUnity();
    EXPECT_FLOAT_EQ(*Engine_GetMasterGainPtr(), 1.0f);
}

TEST_F(MasterTest, LevelTableIsMonotonicWithFullTexts)
{
    // Starts at 1 because each row is compared with the one before it, and because row 0's "MUTE"
    // has only 4 characters. Equal neighbours are allowed: rows 60 and 67 share gain 1.0.
    for (uint32_t r = 1; r < kMasterLevelRows; ++r) {
        EXPECT_GE(Engine_MasterLevelRow(r)->gain, Engine_MasterLevelRow(r - 1)->gain) << r;
        EXPECT_EQ(std::strlen(Engine_MasterLevelRow(r)->text), 8u) << r;
    }
}

TEST_F(MasterTest, BandSetPoints)
{
    // A setting can move frequency, Q and type as well as gain: band 0 goes from type 9 at 50 to
    // type 10 at 51.
    const struct {
        uint32_t band, setting;
        float gain, freq, q;
        uint32_t type;
    } cases[] = {
        {0, 0, -24, 50, 1.0f, 9},   {0, 40, -3, 150, 1.0f, 9},  {0, 50, 0, 100, 1.0f, 9},
        {0, 51, 0.2f, 100, 1.0f, 10}, {0, 100, 10, 100, 3.0f, 10}, {1, 0, -10, 400, 3.0f, 10},
        {1, 50, 0, 400, 1.0f, 10},  {1, 100, 10, 400, 3.0f, 10}, {2, 30, -4, 800, 1.5f, 10},
        {3, 0, -24, 3200, 1.0f, 8}, {3, 50, 0, 2000, 1.0f, 8},  {3, 100, 10, 2000, 3.0f, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.band << "/" << c.setting);
        const MasterEqBand b = Engine_MasterEqBandFor(c.band, c.setting);
        EXPECT_NEAR(b.gainDb, c.gain, 1e-4);
        EXPECT_NEAR(b.freqHz, c.freq, 1e-3);
        EXPECT_NEAR(b.q, c.q, 1e-5);
        EXPECT_EQ(b.type, c.type);
    }
}

double DesignedDb(double f)
{
    // The value of a one-sample delay at frequency f.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / kFs);
    std::complex<double> h = 1.0;
    for (uint32_t b = 0; b < 4; ++b) {
        const FxBiquadCoef& c = MasterEq_GetCoefs()[b];
        const std::complex<double> num = double(c.b0) + double(c.b1) * z1 + double(c.b2) * z1 * z1;
        // The feedback coefficients are stored with their sign already turned, to be added in the
        // recursion, hence the minus signs here.
        const std::complex<double> den = 1.0 - double(c.a1) * z1 - double(c.a2) * z1 * z1;
        // The bands run in series, so their responses multiply and their dB values add.
        h *= num / den;
    }
    return 20.0 * std::log10(std::abs(h));
}

// Renders one second of a sine through the EQ stage (after half a second to
// settle) and measures its level by correlation.
double RenderedDb(double f)
{
    // Correlating with both sine and cosine makes the result independent of the phase shift the
    // filters add.
    double s = 0.0, c = 0.0;
    // Counted in 64-sample periods: 375 to settle, 750 to measure. The 48000 measured samples hold
    // whole cycles of any whole-number frequency, so partial cycles do not skew the sums.
    const uint32_t settle = 24000 / 64, measure = 48000 / 64;
    uint64_t n = 0;
    for (uint32_t p = 0; p < settle + measure; ++p) {
        for (uint32_t i = 0; i < 64; ++i) {
            const float x = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * f * double(n + i) / kFs));
            g_MainBuf[i] = x;
            // The second channel's 64 samples follow the first's; equal input must come out
            // exactly equal.
            g_MainBuf[64 + i] = x;
        }
        MasterEq_Process();
        if (p >= settle) {
            for (uint32_t i = 0; i < 64; ++i) {
                const double ph = 2.0 * M_PI * f * double(n + i) / kFs;
                s += g_MainBuf[i] * std::sin(ph);
                c += g_MainBuf[i] * std::cos(ph);
                EXPECT_EQ(g_MainBuf[i], g_MainBuf[64 + i]);
            }
        }
        n += 64;
    }
    // A sine of amplitude A correlates to A * N / 2 over N samples, hence the factor 2. An output
    // amplitude of 0.25 equals the input and reads 0 dB.
    const double amp = 2.0 * std::sqrt(s * s + c * c) / double(measure * 64);
    return 20.0 * std::log10(amp / 0.25);
}

TEST_F(MasterTest, RenderedResponseFollowsDesignedCurves)
{
    const struct {
        uint32_t band, setting;
        double f, expectDb, tol;  // the set point the design must meet
    } cases[] = {
        {0, 40, 20, -3.0, 0.35},   {0, 50, 100, 0.0, 0.01},   {0, 51, 100, 0.2, 0.02},
        {0, 100, 100, 10.0, 0.05}, {0, 0, 20, -24.0, 1.5},    {1, 0, 400, -10.0, 0.05},
        {1, 100, 400, 10.0, 0.05}, {2, 100, 800, 10.0, 0.05}, {2, 20, 800, -6.0, 0.05},
        {3, 100, 2000, 10.0, 0.05}, {3, 40, 20000, -3.0, 0.5}, {3, 50, 5000, 0.0, 0.01},
    };
    // Indexed by band number, in the same order as the cases.
    void (*setters[4])(uint32_t) = {Global_SetMasterEqLow, Global_SetMasterEqLoMid, Global_SetMasterEqHiMid,
                                    Global_SetMasterEqHigh};
    const double probes[] = {20, 50, 100, 150, 300, 400, 800, 1200, 2000, 3200, 5000, 10000, 20000};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "band " << c.band << " setting " << c.setting);
        // SetUp runs once per test, not per case, so the engine is reset here to keep one case's
        // state out of the next.
        Engine_Reset();
        FxHostTable_Fill();
        for (uint32_t b = 0; b < 4; ++b)
            setters[b](b == c.band ? c.setting : 50);
        Engine_ApplyMasterEq();
        EXPECT_FLOAT_EQ(*Engine_GetEqEnableGainPtr(), 1.0f);
        EXPECT_EQ(Engine_GetMasterEqSetting(c.band), c.setting);
        EXPECT_NEAR(DesignedDb(c.f), c.expectDb, c.tol);
        for (double f : probes)
            EXPECT_NEAR(RenderedDb(f), DesignedDb(f), 0.03) << f << " Hz";
        // The tolerances add up: the design may miss the set point by tol, and the rendering may
        // miss the design by 0.03 dB.
        EXPECT_NEAR(RenderedDb(c.f), c.expectDb, c.tol + 0.03);
    }
}

// Applying a single band leaves the enable gain at 0, so the sine passes unchanged despite the +10
// dB setting. The fade then lands at once because smoothing is off.
TEST_F(MasterTest, EqIsBypassedUntilFadedIn)
{
    Global_SetMasterEqLow(100);
    Engine_ApplyMasterEqLow();
    EXPECT_FLOAT_EQ(*Engine_GetEqEnableGainPtr(), 0.0f);
    EXPECT_NEAR(RenderedDb(100), 0.0, 0.01);
    Engine_FadeMasterEqIn();
    EXPECT_NEAR(RenderedDb(100), 10.0, 0.08);
}

}  // namespace
