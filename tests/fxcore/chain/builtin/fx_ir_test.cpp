// The IR cabinet module in a unit, with a unit-impulse response: balance,
// volume, the high section on rendered sines and the delayed fade-in of the
// convolved signal.
#include "fxcore/core/base/dsp_math.h"
#include "fxcore/chain/ir_unit_rig.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace {

// Runs the module through a rig that loads a response file from a test board and processes
// 64-frame periods. Most signal tests call Ready, which sets the live records, installs the
// response and waits until the convolved signal is fully faded in. They then compare the output
// with a formula or with the level of a rendered sine. The two fade-in tests call Init directly,
// because they measure that wait. The package and text tests need neither board nor rig.
constexpr uint32_t kUnit = 5;
constexpr uint32_t kOnOff = 0, kHigh = 3, kBalance = 4, kVolume = 5;

// The impulse sits in the last of 2048 floats because the response is stored with its zero-delay
// tap at the end. The convolved signal is then the input times gain, with no latency to allow for.
std::string Identity(float gain)
{
    std::vector<float> c(2048, 0.0f);
    c[2047] = gain;
    return std::string(reinterpret_cast<const char*>(c.data()), 8192);
}

class FxIrTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The board and its response file must exist before a test calls Init.
        board_ = std::make_unique<TestBoard>("", false);
        board_->write("/usr/local/R382/ir_data/unit.kir", Identity(1.0f));
        rig_ = std::make_unique<IrUnitRig>(kUnit);
    }
    // Runs while rig_ still exists, so the shared smoothing slots are cleared before the unit goes
    // away.
    void TearDown() override { Smooth_ClearFloatSlots(); }
    // Installs with the given balance and volume and lets irGain settle.
    void Ready(uint32_t balance, uint32_t volume)
    {
        // Written before Init so that the unit starts with these values and needs no later ramp to
        // reach them.
        g_LiveUnitPrm[kUnit].word[kBalance] = balance;
        g_LiveUnitPrm[kUnit].word[kVolume] = volume;
        rig_->Init("unit.kir");
        // 80 periods are about 107 ms, longer than the 50 ms delay and the fade after it.
        rig_->Silence(80);
        ASSERT_EQ(rig_->Coe()->irGain, 1.0f);
    }
    // Steady-state gain (dB) of the left output for a sine on both inputs.
    double SineGainDb(double freq, float amp = 0.25f)
    {
        float l[64], r[64];
        double in2 = 0, out2 = 0;
        for (uint32_t p = 0; p < 200; ++p) {
            // The phase counter carries on from one call to the next, so repeated measurements at
            // one frequency continue the same sine.
            for (int n = 0; n < 64; ++n)
                l[n] = r[n] = float(amp * std::sin(2.0 * M_PI * freq * double(64 * phase_ + n) / 48000.0));
            ++phase_;
            rig_->Period(l, r);
            // The first 100 periods, about 133 ms, let filters and ramps settle and are left out
            // of the sums.
            if (p >= 100)
                for (int n = 0; n < 64; ++n) {
                    in2 += double(l[n]) * l[n];
                    out2 += double(rig_->buf[n]) * rig_->buf[n];
                }
        }
        // The sums are energies, so the factor is 10 and not 20.
        return 10.0 * std::log10(out2 / in2);
    }
    std::unique_ptr<TestBoard> board_;
    std::unique_ptr<IrUnitRig> rig_;
    uint64_t phase_ = 0;
};

// Gives the filter's theoretical gain at one frequency. The feedback coefficients are stored with
// the sign that adds them to the output, which is why the denominator subtracts them.
double ResponseDb(const FxBiquadCoef& c, double freq)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * freq / 48000.0);
    const std::complex<double> h = (double(c.b0) + double(c.b1) * z1 + double(c.b2) * z1 * z1) /
                                   (1.0 - double(c.a1) * z1 - double(c.a2) * z1 * z1);
    return 20.0 * std::log10(std::abs(h));
}

}  // namespace

TEST(FxIrPackage, DescribesSixRecords)
{
    FxPackage p{};
    FxIr_GetPackage(&p);
    ASSERT_EQ(p.count, 6u);
    // Expected values in record order. The constants kOnOff, kHigh, kBalance and kVolume index
    // these same positions.
    struct Row {
        uint32_t max, init, kind, flags;
        FxCallbackFn onChange;
    } want[6] = {{1, 0, 0, 0, FxIr_OnOff},          {0xFFFFFFFFu, 0, 1, 0, FxIr_Init},
                 {100, 50, 0, 0, FxIr_SetLow},      {100, 50, 0, 0, FxIr_SetHigh},
                 {200, 200, 0, 0, FxIr_SetBalance}, {510, 270, 0, kPrmFlagLast, FxIr_SetVolume}};
    for (uint32_t r = 0; r < 6; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(p.table[r].max, want[r].max);
        EXPECT_EQ(p.table[r].init, want[r].init);
        EXPECT_EQ(p.table[r].kind, want[r].kind);
        EXPECT_EQ(p.table[r].flags, want[r].flags);
        EXPECT_EQ(p.table[r].onChange, want[r].onChange);
    }
    EXPECT_EQ(p.table[1].process, FxIr_Process);
    EXPECT_EQ(p.table[4].valueText, FxIr_BalanceText);
    EXPECT_EQ(p.table[5].valueText, FxIr_VolumeText);
}

TEST(FxIrText, BalanceAndVolume)
{
    // Balance shows value - 100. Volume moves 0.2 dB per step from -60 dB up to 150 and 0.1 dB per
    // step above, so 270 is -30 + 12 = -18 dB.
    struct Case {
        FxValueTextFn fn;
        uint32_t value;
        const char* text;
    } cases[] = {
        {FxIr_BalanceText, 0, "-100"}, {FxIr_BalanceText, 100, "0"},       {FxIr_BalanceText, 200, "+100"},
        {FxIr_BalanceText, 99, "-1"},  {FxIr_VolumeText, 0, "-60.0dB"},    {FxIr_VolumeText, 150, "-30.0dB"},
        {FxIr_VolumeText, 151, "-29.9dB"}, {FxIr_VolumeText, 270, "-18.0dB"}, {FxIr_VolumeText, 269, "-18.1dB"},
        {FxIr_VolumeText, 450, "0.0dB"},   {FxIr_VolumeText, 451, "+0.1dB"},  {FxIr_VolumeText, 510, "+6.0dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buf[32];
        EXPECT_EQ(c.fn(c.value, buf, sizeof buf), std::strlen(c.text));
        EXPECT_STREQ(buf, c.text);
    }
    // A short destination keeps a NUL and the full length is still returned.
    char small[4];
    // The full text "-18.0dB" has 7 characters, of which only three fit beside the NUL.
    EXPECT_EQ(FxIr_VolumeText(270, small, sizeof small), 7u);
    EXPECT_STREQ(small, "-18");
}

TEST_F(FxIrTest, BalanceBlendsDryAndConvolvedSignals)
{
    struct Case {
        uint32_t balance;
        // The three points are dry only, convolved only, and convolved with inverted sign and no
        // dry part.
        float dry, wet;  // output = (wet·mono + dry·in)·volume
    } cases[] = {{100, 1.0f, 0.0f}, {200, 0.0f, 1.0f}, {0, 0.0f, -1.0f}};
    // Position 450 reads 0.0dB but applies +4 dB, a gain of about 1.585.
    const float volume = std::pow(10.0f, 4.0f / 20.0f);  // volume 450
    for (const Case& c : cases) {
        SCOPED_TRACE(c.balance);
        rig_ = std::make_unique<IrUnitRig>(kUnit);
        Ready(c.balance, 450);
        float l[64], r[64];
        for (uint32_t p = 0; p < 4; ++p) {
            for (int n = 0; n < 64; ++n) {
                l[n] = 0.3f * std::sin(0.05f * float(64 * p + n));
                r[n] = 0.2f * std::cos(0.031f * float(64 * p + n));
            }
            rig_->Period(l, r);
            for (int n = 0; n < 64; ++n) {
                // The convolver gets the average of both channels, while the dry part keeps left
                // and right apart.
                const float mono = 0.5f * (l[n] + r[n]);
                ASSERT_NEAR(rig_->buf[n], (c.wet * mono + c.dry * l[n]) * volume, 2e-4) << n;
                ASSERT_NEAR(rig_->buf[64 + n], (c.wet * mono + c.dry * r[n]) * volume, 2e-4) << n;
            }
        }
    }
}

TEST_F(FxIrTest, VolumeAppliesFourDecibelsAboveItsText)
{
    struct Case {
        uint32_t value;
        const char* text;
        double appliedDb;
    } cases[] = {{270, "-18.0dB", -14.0}, {450, "0.0dB", 4.0}, {151, "-29.9dB", -25.9}, {510, "+6.0dB", 10.0}};
    // Balance 100 passes only the dry signal, so the sine measures the volume alone.
    Ready(100, 270);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        char text[16];
        FxIr_VolumeText(c.value, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        rig_->Set(kVolume, c.value, FxIr_SetVolume);
        // Lets the volume ramp finish before the coefficient is read.
        rig_->Silence(20);
        EXPECT_NEAR(20.0 * std::log10(rig_->Coe()->volume), c.appliedDb, 1e-3);
        EXPECT_NEAR(SineGainDb(440.0), c.appliedDb, 1e-3);
    }
}

TEST_F(FxIrTest, HighBelowFiftyIsAShelfAndFromFiftyAPeak)
{
    // 410 is 40 steps of 0.1 dB below 450, so it reads -4 dB, and the extra 4 dB brings it to 0.
    Ready(200, 410);  // convolved only, 0 dB applied
    rig_->Set(kHigh, 49, FxIr_SetHigh);
    rig_->Silence(4);
    FxBiquadCoef shelf;
    const float highGain[11] = {-15.0f, -12.0f, -9.0f, -6.0f, -3.0f, 0.0f, 2.5f, 5.0f, 7.5f, 10.0f, 12.5f};
    // Eleven points cover 0 to 100 in tens, so 49 lies nine tenths of the way from -3 to 0, which
    // is -0.3 dB.
    const float gain = DspMath_TableInterp(101, 49, highGain, 11);
    EXPECT_NEAR(gain, -0.3f, 1e-5);
    DspMath_BiquadDefault(&shelf, 8, 4000.0f, gain, 0.0f, 0.6f);
    // The coefficients must match bit for bit, so the expected filter has to be built by the same
    // function from the same arguments.
    EXPECT_EQ(std::memcmp(&rig_->Coe()->high, &shelf, sizeof shelf), 0);
    EXPECT_NEAR(ResponseDb(shelf, 23900.0), -0.3, 0.03);
    for (double f : {100.0, 1000.0, 4000.0, 12000.0, 20000.0}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(SineGainDb(f), ResponseDb(shelf, f), 0.01);
    }
    EXPECT_NEAR(SineGainDb(100.0), 0.0, 0.02);
    EXPECT_NEAR(SineGainDb(20000.0), -0.3, 0.05);

    // From 50 the filter type changes. The table gain there is 0 dB, so the peak filter must leave
    // every tested frequency alone.
    rig_->Set(kHigh, 50, FxIr_SetHigh);
    rig_->Silence(4);
    FxBiquadCoef peak;
    DspMath_BiquadDefault(&peak, 10, 3200.0f, 0.0f, 0.0f, 0.6f);
    EXPECT_EQ(std::memcmp(&rig_->Coe()->high, &peak, sizeof peak), 0);
    for (double f : {100.0, 3200.0, 15000.0}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(SineGainDb(f), 0.0, 0.01);
    }
}

TEST_F(FxIrTest, ConvolvedSignalFadesInFiftyMillisecondsAfterOn)
{
    rig_->Init("unit.kir");
    // Armed with 50 ms: fires on the 14th tick (56 ms), tick every 3 periods.
    for (uint32_t p = 0; p < 41; ++p) {
        rig_->Silence(1);
        ASSERT_EQ(rig_->Coe()->irGain, 0.0f) << p;
    }
    // Reaches period 43, just after the call, when the ramp has started but not ended.
    rig_->Silence(2);
    EXPECT_GT(rig_->Coe()->irGain, 0.0f);
    EXPECT_LT(rig_->Coe()->irGain, 1.0f);
    // By period 56 the ramp must have landed on exactly 1.
    rig_->Silence(13);
    EXPECT_EQ(rig_->Coe()->irGain, 1.0f);
}

TEST_F(FxIrTest, OffAndOnWithinFiftyMillisecondsWaitsForTheRearmedCall)
{
    rig_->Init("unit.kir");
    rig_->Silence(15);  // 5 ticks, 20 ms
    rig_->Set(kOnOff, 0, FxIr_OnOff);
    // Switching off cancels the pending call, so the old deadline must not start the fade.
    EXPECT_EQ(QFunc_IsArmed(0, kUnit), 0u);
    rig_->Silence(6);   // 2 more ticks
    // Arms a new full delay at tick 7 instead of resuming the old one.
    rig_->Set(kOnOff, 1, FxIr_OnOff);
    EXPECT_EQ(QFunc_IsArmed(0, kUnit), 1u);
    // The first call would have fired at tick 14; the re-armed one fires 14 ticks after tick 7.
    for (uint32_t t = 7; t < 21; ++t) {
        rig_->Silence(3);
        ASSERT_EQ(rig_->Coe()->irGain, 0.0f) << t;
    }
    rig_->Silence(1);
    EXPECT_GT(rig_->Coe()->irGain, 0.0f);
    // The on/off mix is fully back by now, separately from the convolved signal, which has only
    // begun to fade in.
    EXPECT_EQ(rig_->Coe()->mix, 1.0f);
}
