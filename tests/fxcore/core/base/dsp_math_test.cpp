// Plain signal maths: curves, interpolation and loop lengths at a tempo.
#include "fxcore/core/base/dsp_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct CurveCase {
    int32_t curve;
    uint32_t steps;
    int32_t index;
    float end, start, expect;
};

TEST(DspMathCurve, ValueAtEdgesAndInside)
{
    const CurveCase cases[] = {
        // Every curve starts at startValue and ends at endValue.
        {0, 101, 0, 7.0f, -3.0f, -3.0f},   {0, 101, 100, 7.0f, -3.0f, 7.0f},
        {1, 101, 0, 0.3f, 0.7f, 0.7f},     {1, 101, 100, 0.3f, 0.7f, 0.3f},
        {2, 11, 0, 1.0f, 0.0f, 0.0f},      {2, 11, 10, 1.0f, 0.0f, 1.0f},
        {3, 11, 10, 20.0f, 10.0f, 20.0f},  {4, 11, 10, 20.0f, 10.0f, 20.0f},
        {5, 11, 10, 20.0f, 10.0f, 20.0f},  {6, 11, 10, 20.0f, 10.0f, 20.0f},
        {7, 11, 0, 20.0f, 10.0f, 10.0f},   {7, 11, 10, 20.0f, 10.0f, 20.0f},
        // Shapes inside the range.
        {0, 5, 1, 1.0f, 0.0f, 0.25f},      {1, 5, 2, 1.0f, 0.0f, 0.25f},
        {2, 5, 2, 1.0f, 0.0f, 0.65f},      {2, 5, 3, 1.0f, 0.0f, 0.825f},
        {3, 5, 1, 1.0f, 0.0f, 0.5f},       {4, 5, 2, 1.0f, 0.0f, 1.2732395f * std::atan(0.5f)},
        {5, 5, 2, 1.0f, 0.0f, std::pow(0.5f, 1.41f)}, {6, 5, 2, 1.0f, 0.0f, 0.125f},
        {7, 5, 2, 2.0f, 1.0f, 1.0f + std::pow(0.5f, 3.506f)},
        // Unknown curves give 0, not startValue.
        {8, 101, 0, 1.0f, 5.0f, 0.0f},     {-1, 101, 50, 1.0f, 5.0f, 0.0f},
    };
    for (const CurveCase& c : cases)
        EXPECT_FLOAT_EQ(DspMath_CurveValue(c.steps, c.curve, c.index, c.end, c.start), c.expect)
            << "curve " << c.curve << " index " << c.index;
}

struct CurveIntCase {
    int32_t curve;
    uint32_t steps;
    int32_t index;
    int32_t end, start, expect;
};

TEST(DspMathCurve, IntegerTwin)
{
    const CurveIntCase cases[] = {
        {0, 101, 100, 100, 0, 99},   // a rising range ends one below its end
        {0, 101, 100, 0, 100, 0},    // a falling range reaches its end
        {0, 101, 0, 100, 7, 7},
        {0, 101, 50, 100, 0, 50},
        {1, 101, 50, 100, 0, 25},
        {2, 101, 50, 100, 0, 64},    // 1.3·2^31 in single precision is a little low
        {3, 101, 25, 100, 0, 50},
        {4, 101, 100, 100, 0, 99},
        {5, 101, 100, 1000, 500, 999},  // curve 5 adds startValue like the others
        {6, 101, 50, 1000, 0, 125},
        {7, 101, 50, 100, 0, 0},     // not offered
        {-2, 101, 50, 100, 3, 0},
        {0, 101, 100, 0x7FFFFFFF, int32_t(0x80000000), 0x7FFFFFFD},  // full range stays in 32 bits
    };
    for (const CurveIntCase& c : cases)
        EXPECT_EQ(DspMath_CurveInt(c.end, c.start, c.steps, c.curve, c.index), c.expect)
            << "curve " << c.curve << " index " << c.index;
}

// Tempo 0 reads as 120.
TEST(DspMathTempo, LoopLengths)
{
    for (uint32_t bpm : {0u, 120u}) {
        EXPECT_EQ(DspMath_TempoToSamples(bpm, 1, 2000), 4u * 24000 + 3);
        EXPECT_EQ(DspMath_TempoToShift(bpm, 1, 2000), 2);
        EXPECT_EQ(DspMath_TempoToSamples(bpm, 3, 2000), 72000u);  // already long enough
        EXPECT_EQ(DspMath_TempoToShift(bpm, 3, 2000), 0);
        EXPECT_EQ(DspMath_TempoToSamples(bpm, 64, 2000), 96000u);  // halved four times
        EXPECT_EQ(DspMath_TempoToShift(bpm, 64, 2000), -4);
        EXPECT_EQ(DspMath_TempoToSamples(bpm, 0, 2000), 0u);
        EXPECT_EQ(DspMath_TempoToShift(bpm, 0, 2000), 0);
    }
}

TEST(DspMathTempo, FitBeatsCountsWholeBeats)
{
    struct Case {
        uint32_t bpm, ms, samples, beats;
    } cases[] = {
        {0, 1000, 48000, 2},       // tempo 0 reads as 120
        {120, 400, 0, 0},          // one beat does not fit
        {120, 1799, 72000, 3},
        {100, 45000, 28800 * 75, 75},
    };
    for (const Case& c : cases) {
        uint32_t beats = 99;
        EXPECT_EQ(DspMath_FitBeats(c.bpm, c.ms, &beats), c.samples) << c.bpm << " " << c.ms;
        EXPECT_EQ(beats, c.beats) << c.bpm << " " << c.ms;
    }
}

TEST(DspMathInterp, TableEndsAndInside)
{
    const float t3[] = {0.0f, 1.0f, 4.0f};
    EXPECT_FLOAT_EQ(DspMath_TableInterp(101, 0, t3, 3), 0.0f);
    EXPECT_FLOAT_EQ(DspMath_TableInterp(101, 100, t3, 3), 4.0f);
    EXPECT_FLOAT_EQ(DspMath_TableInterp(101, 50, t3, 3), 1.0f);
    EXPECT_FLOAT_EQ(DspMath_TableInterp(101, 75, t3, 3), 2.5f);
    EXPECT_FLOAT_EQ(DspMath_TableInterp(101, 25, t3, 3), 0.5f);
    float t11[11];
    for (int i = 0; i < 11; ++i)
        t11[i] = float(i * i);
    EXPECT_FLOAT_EQ(DspMath_TableInterp(101, 35, t11, 11), 9.0f + 0.5f * 7.0f);
    EXPECT_FLOAT_EQ(DspMath_TableInterp(101, 99, t11, 11), 81.0f + 0.9f * 19.0f);
}

}  // namespace
