// The fixed signal stages: fixed-point conditioning, conversions, gains,
// output stage, pitch detector and one whole period with the pass-through chain.
#include "support/fxcore/audio_model.h"

#include "fxcore/core/audio/io/alsa.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/feeds/dc_block.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/input_blend.h"
#include "fxcore/core/audio/dsp/pitch_detect.h"
#include "fxcore/core/base/q31.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/chain/module/fx_host_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using audio_model::HotLeft;
using audio_model::ToQ31;

namespace {

TEST(Q31, ProductsSumsAndNegation)
{
    struct Case {
        int32_t a, b, mul, add;
    };
    // The product is the 64-bit result shifted right by 31: 0x40000000 squared is 2^60, giving
    // 2^29 or 0x20000000. INT32_MAX squared lands just above 2^31 - 2, hence 0x7FFFFFFE. In the
    // last row -1 shifted right stays -1, since the shift rounds towards minus infinity.
    const Case cases[] = {
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN},    // -1 x -1 saturates
        {INT32_MAX, INT32_MAX, 0x7FFFFFFE, INT32_MAX},   // sum saturates
        {0x40000000, 0x40000000, 0x20000000, INT32_MAX}, // 0.5 x 0.5
        {0x40000000, -0x40000000, -0x20000000, 0},
        {-1, 1, -1, 0},                                   // arithmetic shift
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Q31_Mul(c.a, c.b), c.mul) << c.a << " " << c.b;
        EXPECT_EQ(Q31_Add(c.a, c.b), c.add) << c.a << " " << c.b;
    }
    // INT32_MIN has no positive counterpart in 32 bits, so its negation is held at INT32_MAX.
    EXPECT_EQ(Q31_Neg(INT32_MIN), INT32_MAX);
    EXPECT_EQ(Q31_Neg(5), -5);
    EXPECT_EQ(Q31_FromFloat(1.0f), INT32_MAX);
    EXPECT_EQ(Q31_FromFloat(-1.0f), INT32_MIN);
    EXPECT_EQ(Q31_FromFloat(0.5f), 0x40000000);
    // Converting NaN to an integer is undefined in C++, so the result is pinned to 0 for either
    // sign.
    EXPECT_EQ(Q31_FromFloat(std::nanf("")), 0);
    EXPECT_EQ(Q31_FromFloat(-std::nanf("")), 0);
    EXPECT_EQ(Q31_FromFloat(INFINITY), INT32_MAX);
}

// The two rms fields are roots of plain sums, not divided by the sample count, so only their ratio
// means anything. corr runs from -1 (inverted) to 1 (same polarity).
struct Stats {
    double rmsOut = 0, rmsRef = 0, corr = 0;
};

// Runs the conditioning of path 0 over blocks of generated input and compares
// its output (after the first skip samples) with a reference signal.
Stats Condition(const std::function<void(int, int32_t*, int32_t*)>& gen, const std::function<double(int)>& ref,
                int blocks, int skip)
{
    // Starting afresh lets one test call this several times without the filter and hold state of
    // one run reaching the next.
    InputBlend_Init();
    double so = 0, sr = 0, sx = 0;
    for (int b = 0; b < blocks; ++b) {
        int32_t l[64], r[64];
        for (int n = 0; n < 64; ++n)
            gen(b * 64 + n, &l[n], &r[n]);
        // Works in place: l and r go in as the two captured channels and come back holding the
        // same conditioned signal twice.
        InputBlend_Process(0, l, r);
        for (int n = 0; n < 64; ++n) {
            EXPECT_EQ(l[n], r[n]);
            const int i = b * 64 + n;
            // The first samples hold the settling of the filters. With 200 blocks and a skip of
            // 4800, 8000 of the 12800 samples are compared.
            if (i < skip)
                continue;
            const double o = l[n] / 2147483648.0, x = ref(i);
            so += o * o;
            sr += x * x;
            sx += o * x;
        }
    }
    // The tiny term keeps the division finite when either signal is silent.
    return {std::sqrt(so), std::sqrt(sr), sx / std::sqrt(so * sr + 1e-300)};
}

TEST(InputBlend, QuietLeftChannelAtUnityInverted)
{
    // Below the blend threshold the output is the hot left channel taken back
    // by -23.66 dB: the jack's signal at unity, inverted.
    auto s = [](int i) { return 0.02 * std::sin(2 * M_PI * 200.0 * i / 48000.0); };
    Stats st = Condition([&](int i, int32_t* l, int32_t* r) { *l = HotLeft(s(i)); *r = ToQ31(s(i)); }, s, 200, 4800);
    EXPECT_NEAR(st.rmsOut / st.rmsRef, 1.0, 0.01);
    EXPECT_LT(st.corr, -0.99);
    // Silence on the right does not matter below the threshold.
    Stats left = Condition([&](int i, int32_t* l, int32_t* r) { *l = HotLeft(s(i)); *r = 0; }, s, 200, 4800);
    EXPECT_NEAR(left.rmsOut / left.rmsRef, 1.0, 0.01);
    EXPECT_LT(left.corr, -0.99);
    // The bound is about 0.6 of full scale. The clipped input in the next test ends above
    // 0x60000000, which is 0.75.
    EXPECT_LT(InputBlend_GetHold(0), 0x4CAF56EC);
}

TEST(InputBlend, FullScaleLeftFollowsTheRightChannel)
{
    auto right = [](int i) { return 0.3 * std::sin(2 * M_PI * 200.0 * i / 48000.0); };
    // A symmetric 100 Hz square wave has only odd harmonics and so nothing at the right channel's
    // 200 Hz. Any of the left channel leaking through would therefore raise the level or weaken
    // the correlation.
    Stats st = Condition(
        [&](int i, int32_t* l, int32_t* r) {
            *l = (i / 240) % 2 ? INT32_MAX : INT32_MIN + 1;  // clipped square wave, 100 Hz
            *r = ToQ31(right(i));
        },
        right, 200, 4800);
    EXPECT_LT(st.corr, -0.99);
    // The limits are wider than for the quiet input, where the level must match within 1 per cent.
    EXPECT_GT(st.rmsOut / st.rmsRef, 0.85);
    EXPECT_LT(st.rmsOut / st.rmsRef, 1.02);
    EXPECT_GT(InputBlend_GetHold(0), 0x60000000);
}

TEST(InputBlend, ConstantLevelDecaysToZero)
{
    InputBlend_Init();
    int32_t first = 0, last = 0;
    // 2000 blocks are 128000 samples, about 2.7 s at 48 kHz, enough for a constant input to die
    // away.
    for (int b = 0; b < 2000; ++b) {
        int32_t l[64], r[64];
        for (int n = 0; n < 64; ++n) {
            l[n] = HotLeft(0.03);
            r[n] = ToQ31(0.03);
        }
        InputBlend_Process(0, l, r);
        // The starting level is read from the second block, once the first has gone through.
        if (b == 1)
            first = l[0];
        last = l[63];
    }
    // Magnitudes are compared because the sign of the output does not matter here.
    EXPECT_GT(std::abs(first), 1000000);
    EXPECT_LT(std::abs(static_cast<double>(last)), std::abs(static_cast<double>(first)) * 1e-3);
}

TEST(FloatStages, ConversionsGainsAndDcBlock)
{
    int32_t in[64];
    float out[64];
    // Steps of 2^24 out of 2^31 are 1/128 of full scale, so in[0] is -0.25 and in[63] is 31/128,
    // both exact in a float.
    for (int i = 0; i < 64; ++i)
        in[i] = (i - 32) * 0x01000000;
    Engine_S32ToFloat(in, out);
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ(out[i], (i - 32) / 128.0f);

    struct Case {
        uint32_t mode;
        float gain;
    };
    // Of the modes tried, 0 raises and 1 lowers the level, while 2 and 7 leave the block as it
    // was.
    for (const Case& c : {Case{0, 1.6788f}, Case{1, 0.59566355f}, Case{2, 1.0f}, Case{7, 1.0f}}) {
        float b[64];
        for (float& x : b)
            x = 0.5f;
        Engine_ApplyNominalGain(b, c.mode);
        EXPECT_NEAR(b[10], 0.5f * c.gain, 1e-6f) << c.mode;
    }
    // +4.5 dB in, -4.5 dB out: unity.
    EXPECT_NEAR(1.6788f * 0.59566355f, 1.0f, 1e-6f);

    // The state carries the filter from one block to the next; clearing it inside the loop would
    // restart the decay each time.
    DcBlockState st = {};
    float b[64];
    float firstOut = 0;
    for (int p = 0; p < 3000; ++p) {
        for (float& x : b)
            x = 0.25f;
        DcBlock(b, &st);
        if (p == 0)
            firstOut = b[0];
    }
    // From a zero state the first output is just the input times the filter's leading coefficient.
    EXPECT_NEAR(firstOut, 0.25f * 0.99999344f, 1e-6f);
    // The blocker is slow: after 3000 blocks, 4 s at 48 kHz, the test asks only that less than a
    // fifth of the constant remains.
    EXPECT_LT(std::fabs(b[63]), 0.25f * 0.2f);
}

// The engine lives in globals shared by all these tests, so each one begins by resetting them and
// filling the host table again.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Engine_Reset();
        FxHostTable_Fill();
    }
};

TEST_F(EngineTest, ResetValues)
{
    const float gains[kEngineGainWords] = {1, 0, 1, 0, 0.01f, 0.99f, 1, 1, 1, 1, 0, 0};
    for (uint32_t i = 0; i < kEngineGainWords; ++i)
        EXPECT_FLOAT_EQ(g_EngineGains[i], gains[i]) << "word " << i;
    // The output gains are Q31 integers that start closed, so a test that wants sound must open
    // them first. The master gain is a float and starts at unity.
    EXPECT_EQ(*Engine_GetOutputGainPtr(0), 0);
    EXPECT_EQ(*Engine_GetOutputGainPtr(1), 0);
    EXPECT_EQ(*Engine_GetMasterGainPtr(), 1.0f);
    EXPECT_EQ(*Engine_GetEqEnableGainPtr(), 0.0f);
    for (uint32_t u = 0; u < kFxUnitCount; ++u) {
        EXPECT_EQ(g_FxProcess[u].load(), &Engine_DoNothing);
        FxUnitCtx* ctx = FxUnitCtx_Get(u);
        EXPECT_EQ(ctx->unit, u);
        // The distance is taken in bytes because the slice size is in bytes: unit u's coefficients
        // start u slices after unit 0's.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->coe) - reinterpret_cast<uint8_t*>(FxUnitCtx_Get(0)->coe),
                  static_cast<std::ptrdiff_t>(u * kUnitSliceBytes));
        EXPECT_EQ(ctx->exram->size, kUnitExramBytes);
    }
    FxHostApi* api = FxHostApi_Get();
    EXPECT_EQ(api->dry, g_DryBuf);
    EXPECT_EQ(api->buffer, g_MainBuf);
    EXPECT_EQ(api->reserved, nullptr);
    const float* pd = PitchDetect_GetCoefs();
    EXPECT_FLOAT_EQ(pd[0], 0.999880075f);
    EXPECT_FLOAT_EQ(pd[3], 0.00527741294f);
}

TEST_F(EngineTest, UnitFadeWordsRampOver768Samples)
{
    // The fades are driven by hand here: 12 periods of 64 ticks make the 768 samples of a full
    // ramp.
    Smooth_Enable();
    FxUnitCtx* u0 = FxUnitCtx_Get(0);
    FxUnitCtx* u13 = FxUnitCtx_Get(13);
    u13->coe[3] = 1.0f;
    Engine_FadeInUnitWord4(u0);
    Engine_FadeOutUnitWord3(u13);
    FxUnitCtx beyond = *u0;
    beyond.unit = 14;  // ignored
    Engine_FadeInUnitWord0(&beyond);
    for (int p = 0; p < 12; ++p) {
        // The order of a period: Smooth_FloatProcess once, then one tick for each of its 64
        // samples.
        Smooth_FloatProcess();
        for (uint32_t n = 0; n < 64; ++n)
            Smooth_FloatTick(n);
        // Six periods are done, 384 of 768 samples, so the rising and the falling word both stand
        // at one half.
        if (p == 5) {
            EXPECT_NEAR(u0->coe[4], 0.5f, 1e-4f);
            EXPECT_NEAR(u13->coe[3], 0.5f, 1e-4f);
        }
    }
    // Compared exactly: a finished ramp must rest on its target with no rounding left over.
    EXPECT_EQ(u0->coe[4], 1.0f);
    EXPECT_EQ(u13->coe[3], 0.0f);
    // Unit 0's word 0 is still 0, so the fade asked for unit 14 did not land there.
    EXPECT_EQ(u0->coe[0], 0.0f);
    Smooth_Disable();
}

TEST_F(EngineTest, MainOutputClipsAndInverts)
{
    *Engine_GetOutputGainPtr(0) = INT32_MAX;
    // g_MainBuf holds both channels one after the other: left in 0 to 63, right in 64 to 127.
    for (int n = 0; n < 128; ++n)
        g_MainBuf[n] = 0.0f;
    g_MainBuf[10] = 2.0f;
    g_MainBuf[64 + 10] = -3.0f;
    // The clipping to -1..1 is written back to g_MainBuf, so it can be checked there as well as in
    // the converted output.
    Engine_MainOutput(0);
    EXPECT_EQ(g_MainBuf[10], 1.0f);
    EXPECT_EQ(g_MainBuf[64 + 10], -1.0f);
    // Full scale times a full-scale gain loses one step of the Q31 product.
    EXPECT_EQ(g_IoPair1[0][10], 0x7FFFFFFE);
    Engine_InvertOutputs();
    EXPECT_EQ(g_IoPair1[0][10], -0x7FFFFFFE);
    EXPECT_EQ(g_IoPair1[1][10], INT32_MAX);  // -(-1.0) saturates

    // Before the gain: 0x7FFFFFFF exactly; a gain of 0 silences the output.
    *Engine_GetOutputGainPtr(0) = 0;
    Engine_OutputInit();
    g_MainBuf[5] = 1.5f;
    Engine_MainOutput(0);
    EXPECT_EQ(g_IoPair1[0][5], 0);
}

TEST_F(EngineTest, PitchRingTimesOutWithoutSignal)
{
    for (float& x : g_DryBuf)
        x = 0.0f;
    // Read first because the test counts entries relative to wherever the ring index stands.
    const uint32_t start = PitchDetect_GetRingIndex();
    // 7203 / 64 + 1 is 113 periods, or 7232 samples: past three timeouts of 2401 samples (7203)
    // but short of a fourth (9604), so exactly three entries are due.
    int periods = (2401 * 3) / 64 + 1;
    for (int p = 0; p < periods; ++p)
        PitchDetect_Process();
    EXPECT_EQ(PitchDetect_GetRingIndex(), (start + 3) % kPitchRingSize);
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(PitchDetect_GetRing()[(start + k) % kPitchRingSize], kPitchNoSignal);
}

TEST_F(EngineTest, PitchRingCountsThePeriodOfATone)
{
    // The sample count runs on across periods, so the tone has no phase jump at block edges that
    // could be taken for a crossing.
    int i = 0;
    for (int p = 0; p < 300; ++p) {
        for (float& x : g_DryBuf)
            x = 0.3f * std::sin(2 * M_PI * 110.0 * (i++) / 48000.0);
        PitchDetect_Process();
    }
    EXPECT_GT(PitchDetect_GetEnvelope(), 0.1f);
    // The index points at the slot to be written next, so the newest entry is one behind it.
    // Adding the ring size before subtracting 1 keeps the unsigned sum from wrapping when the
    // index is 0.
    const uint32_t last = PitchDetect_GetRing()[(PitchDetect_GetRingIndex() + kPitchRingSize - 1) % kPitchRingSize];
    // One cycle of 110 Hz lasts 48000 / 110 = 436.4 samples.
    EXPECT_NEAR(static_cast<double>(last), 48000.0 / 110.0, 2.0);
}

// Feeds capture 0 with the front end's two channels of s and runs periods.
void FeedCapture0(const std::vector<double>& s, std::size_t from)
{
    // Each transfer block interleaves left (even) and right (odd). The period leaves its playback
    // in the same g_AlsaXfer blocks, so this must be called again before every
    // AudioProcess_RunPeriod. s must hold at least 64 samples from the given position.
    for (int n = 0; n < 64; ++n) {
        g_AlsaXfer[0][2 * n] = HotLeft(s[from + n]);
        g_AlsaXfer[0][2 * n + 1] = ToQ31(s[from + n]);
        g_AlsaXfer[1][2 * n] = 0;
        g_AlsaXfer[1][2 * n + 1] = 0;
    }
}

TEST_F(EngineTest, PassThroughPeriodIsUnityWithinTheFixedFilters)
{
    EngineGains_Init();
    *Engine_GetOutputGainPtr(0) = INT32_MAX;
    const std::vector<double> s = audio_model::Noise(64 * 400, 0.03);
    audio_model::Chain model;
    double err = 0, ref = 0, dot = 0;
    for (std::size_t b = 0; b < 400; ++b) {
        FeedCapture0(s, b * 64);
        AudioProcess_RunPeriod();
        for (int n = 0; n < 64; ++n) {
            // The model runs on every sample, the skipped ones included, so that its filters keep
            // step with the engine's.
            const double want = model.Run(s[b * 64 + n]);
            const double got = g_AlsaXfer[0][2 * n] / 2147483648.0;
            EXPECT_EQ(g_AlsaXfer[0][2 * n], g_AlsaXfer[0][2 * n + 1]);
            EXPECT_EQ(g_AlsaXfer[1][2 * n + 1], 0);
            // The first 640 samples are left out of the error while both sides settle.
            if (b < 10)
                continue;
            err += (got - want) * (got - want);
            ref += want * want;
            dot += got * want;
        }
    }
    // The difference between engine and model must stay under 1 per cent of the model's own level,
    // summed over the remaining 390 periods.
    EXPECT_LT(std::sqrt(err / ref), 0.01);
    EXPECT_GT(dot, 0.0);  // same polarity as the jack
}

// A send unit's stand-in: writes output 2 and converts it, as the loop units do.
void WriteOutput2(FxUnitCtx*, FxHostApi*)
{
    for (int n = 0; n < 64; ++n)
        g_Out2Float[n] = 0.25f;
    // The unit converts its own block: the float samples reach playback through this call, at
    // output 2's gain.
    Engine_MainOutput(1);
}

TEST_F(EngineTest, Output2IsClearedEachPeriodAndCarriesWhatAUnitWrites)
{
    EngineGains_Init();
    *Engine_GetOutputGainPtr(0) = INT32_MAX;
    *Engine_GetOutputGainPtr(1) = INT32_MAX;
    const std::vector<double> s(64, 0.0);
    // Stale output-2 blocks from an earlier period play nothing.
    for (int n = 0; n < 64; ++n) {
        // Non-zero values are planted in both the float and the converted block, so that a period
        // which failed to clear either would be heard below.
        g_Out2Float[n] = 0.9f;
        g_Out2Block[n] = 0x40000000;
    }
    FeedCapture0(s, 0);
    AudioProcess_RunPeriod();
    for (int n = 0; n < 64; ++n) {
        EXPECT_EQ(g_AlsaXfer[1][2 * n], 0) << n;
        EXPECT_EQ(g_AlsaXfer[1][2 * n + 1], 0) << n;
    }
    // A unit that feeds output 2: left of playback 1, inverted; right silent.
    Engine_SetUnitProcess(5, WriteOutput2);
    // The capture is filled again because the last period wrote its playback over it.
    FeedCapture0(s, 0);
    AudioProcess_RunPeriod();
    // 0.25 is 0x20000000 in Q31 and is inverted on the way out. Asking for half of that, on the
    // period's last sample, leaves room for the output stage to alter the level.
    EXPECT_LT(g_AlsaXfer[1][2 * 63], -0x10000000);
    EXPECT_EQ(g_AlsaXfer[1][2 * 63 + 1], 0);
    // With output 2's gain closed it is silent again.
    *Engine_GetOutputGainPtr(1) = 0;
    FeedCapture0(s, 0);
    AudioProcess_RunPeriod();
    EXPECT_EQ(g_AlsaXfer[1][2 * 63], 0);
}

TEST_F(EngineTest, SecondInputStaysOutWithoutALoopReturn)
{
    const std::vector<double> s = audio_model::Noise(64, 0.02);
    FeedCapture0(s, 0);
    // The second input gets a strong constant, 0.375 of full scale, so that any leak would be
    // obvious.
    for (int n = 0; n < 64; ++n)
        g_AlsaXfer[1][2 * n] = g_AlsaXfer[1][2 * n + 1] = 0x30000000;
    AudioProcess_RunPeriod();
    // The comparison is exact: even a trace of the second input in the bypass signal fails.
    for (int n = 0; n < 64; ++n)
        EXPECT_EQ(g_BypassBuf[n], g_DryBuf[n]);
}

TEST_F(EngineTest, InputStageGatesAndLevels)
{
    for (int n = 0; n < 64; ++n)
        g_MainBuf[n] = 0.5f;
    // With this word at 0 the input stage must silence both channels, whatever the other gains
    // are.
    g_EngineGains[kGainHardGate] = 0.0f;
    EngineGains_ApplyInputStage();
    EXPECT_EQ(g_MainBuf[63], 0.0f);
    EXPECT_EQ(g_MainBuf[64 + 63], 0.0f);
    // Level B glides in by the one-pole smoothing from state 0.
    Engine_Reset();
    FxHostTable_Fill();
    for (int n = 0; n < 64; ++n)
        g_MainBuf[n] = 1.0f;
    EngineGains_ApplyInputStage();
    EXPECT_NEAR(g_MainBuf[0], 0.01f, 1e-6f);
    EXPECT_NEAR(g_MainBuf[64], 0.01f, 1e-6f);
    // Each sample moves the level 1 per cent of the way to its target: 0.01 after the first, and 1
    // - 0.99^64, about 0.47, after the 64th.
    EXPECT_NEAR(g_MainBuf[63], 1.0f - std::pow(0.99f, 64.0f), 1e-4f);
    // After start-up's gains, levels A and B are at full scale and do not glide.
    EngineGains_Init();
    EXPECT_EQ(g_EngineGains[kGainLevelA], 1.0f);
    // The smoothing state already equals its target, which is why no glide is heard after
    // start-up.
    EXPECT_EQ(g_EngineGains[kGainStateA], 1.0f);
    EXPECT_EQ(EngineGains_GetLevelA(), 100u);
    // The bypass buffer has one channel of 64 samples, hence the modulo. It is silent here, so the
    // mix shows the main signal alone, which must pass at unity.
    for (int n = 0; n < 128; ++n) {
        g_MainBuf[n] = 0.5f;
        g_BypassBuf[n % 64] = 0.0f;
    }
    EngineGains_ApplyOutputMix();
    EXPECT_FLOAT_EQ(g_MainBuf[0], 0.5f);
    EXPECT_FLOAT_EQ(g_MainBuf[127], 0.5f);
}

}  // namespace
