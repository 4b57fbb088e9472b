// Host signal maths: curves, note tables and tempo functions, interpolation,
// level curves and the on/off text.
#include "fxcore/chain/builtin/fx_dsp.h"
#include "fxcore/chain/patch/patch_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

// The rhythm player's timing words, as the tempo functions report them.
static std::vector<std::pair<uint32_t, uint32_t>> g_Reports;
void Rhythm_SetTempoFrames(uint32_t length, uint32_t count)
{
    g_Reports.emplace_back(length, count);
}

namespace {

class FxDspTempo : public ::testing::Test {
protected:
    void SetUp() override
    {
        PatchData_SetTempo(0);
        g_Reports.clear();
    }
    void TearDown() override { PatchData_SetTempo(0); }
};

struct CurveCase {
    int32_t curve;
    uint32_t steps;
    int32_t index;
    float end, start, expect;
};

TEST(FxDspCurve, ValueAtEdgesAndInside)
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
        EXPECT_FLOAT_EQ(FxDsp_CurveValue(c.steps, c.curve, c.index, c.end, c.start), c.expect)
            << "curve " << c.curve << " index " << c.index;
}

struct CurveIntCase {
    int32_t curve;
    uint32_t steps;
    int32_t index;
    int32_t end, start, expect;
};

TEST(FxDspCurve, IntegerTwin)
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
        EXPECT_EQ(FxDsp_CurveInt(c.end, c.start, c.steps, c.curve, c.index), c.expect)
            << "curve " << c.curve << " index " << c.index;
}

TEST(FxDspTables, NoteTablesHoldTheirRows)
{
    EXPECT_EQ(FxNoteLenTable[0].unit, 25);
    EXPECT_EQ(FxNoteLenTable[6].count, 1);
    EXPECT_EQ(FxNoteLenTable[8].count, 2);
    EXPECT_EQ(FxNoteLenTable[70].count, 64);
    EXPECT_EQ(FxNoteLenTable[71].unit + FxNoteLenTable[71].count + FxNoteLenTable[71].divisor, 0);
    EXPECT_EQ(FxNoteRateTable[0].unit, 125);
    EXPECT_EQ(FxNoteRateTable[9].count, 2);
    EXPECT_EQ(FxNoteRateTable[27].count, 20);
}

TEST_F(FxDspTempo, TempoZeroReadsAs120)
{
    EXPECT_EQ(FxDsp_NoteRate(7), uint32_t(4294967296ull / 24000));
    EXPECT_EQ(FxDsp_NoteSamples(6, 2000), 24000u);
    EXPECT_EQ(FxDsp_NoteTime(6, 2000), 50000u);
    EXPECT_EQ(FxDsp_FitBeats(1000), 48000u);
    ASSERT_EQ(g_Reports.size(), 1u);
    EXPECT_EQ(g_Reports[0], std::make_pair(48000u, 24u));
    PatchData_SetTempo(120);
    EXPECT_EQ(FxDsp_NoteSamples(6, 2000), 24000u);
}

TEST_F(FxDspTempo, LengthsHalveUntilTheyFit)
{
    EXPECT_EQ(FxDsp_NoteTime(70, 2000), 200000u);  // 64 beats: 32 s halved to 2 s
    EXPECT_EQ(FxDsp_NoteTime(1, 2000), 50u * 2 * 60000 / 120 / 3);
    EXPECT_EQ(FxDsp_NoteSamples(70, 1000), 48000u);  // 1536000 halved five times
    EXPECT_EQ(FxDsp_NoteSamples(0, 0), 0u);
    PatchData_SetTempo(90);
    EXPECT_EQ(FxDsp_NoteTime(6, 2000), 66666u);
    EXPECT_EQ(FxDsp_NoteSamples(5, 2000), 24000u);  // dotted eighth at 90 = 0.5 s
    EXPECT_EQ(FxDsp_NoteRate(4), uint32_t(89478485333ull / (500ull * 60000 / 90)));
}

TEST_F(FxDspTempo, ValueOrNote)
{
    EXPECT_EQ(FxDsp_ValueOrNoteMs(0, 2000, 2000), 0u);
    EXPECT_EQ(FxDsp_ValueOrNoteMs(2000, 2000, 2000), 2000u);
    EXPECT_EQ(FxDsp_ValueOrNoteMs(2001, 2000, 2000), 125u);  // sixteenth
    EXPECT_EQ(FxDsp_ValueOrNoteMs(2007, 2000, 2000), 500u);  // quarter
    EXPECT_EQ(FxDsp_ValueOrNoteMs(2072, 2000, 2000), 0u);    // the end row
    EXPECT_EQ(FxDsp_ValueOrNoteMs(2300, 2000, 2000), 1156u); // row 299 mod 256 = 43
}

TEST_F(FxDspTempo, RowsBeyondTheTablesReadTheLastRow)
{
    for (int row : {72, 73, 100, 255}) {
        EXPECT_EQ(FxDsp_NoteTime(uint8_t(row), 2000), 0u) << row;
        EXPECT_EQ(FxDsp_NoteSamples(uint8_t(row), 2000), 0u) << row;
        EXPECT_EQ(FxDsp_NoteBeats(uint8_t(row)), 0u) << row;
        EXPECT_EQ(FxDsp_ValueOrNoteMs(100 + 1 + uint32_t(row), 100, 2000), 0u) << row;
    }
    for (int row : {28, 29, 200, 255})
        EXPECT_EQ(FxDsp_NoteRate(uint8_t(row)), FxDsp_NoteRate(27)) << row;
    EXPECT_EQ(FxDsp_NoteRate(27), uint32_t(89478485333ull / 10000000ull));
    EXPECT_EQ(FxDsp_NoteBeats(70), 64u);
    EXPECT_EQ(FxDsp_NoteBeats(4), 2u);
}

TEST_F(FxDspTempo, LoopLengths)
{
    EXPECT_EQ(FxDsp_TempoToSamples(1, 2000), 4u * 24000 + 3);
    EXPECT_EQ(FxDsp_TempoToShift(1, 2000), 2);
    EXPECT_EQ(FxDsp_TempoToSamples(3, 2000), 72000u);  // already long enough
    EXPECT_EQ(FxDsp_TempoToShift(3, 2000), 0);
    EXPECT_EQ(FxDsp_TempoToSamples(64, 2000), 96000u);  // halved four times
    EXPECT_EQ(FxDsp_TempoToShift(64, 2000), -4);
    EXPECT_EQ(FxDsp_TempoToSamples(0, 2000), 0u);
    EXPECT_EQ(FxDsp_TempoToShift(0, 2000), 0);
}

TEST_F(FxDspTempo, FitBeatsReportsWholeBeats)
{
    EXPECT_EQ(FxDsp_FitBeats(400), 0u);  // one beat does not fit
    EXPECT_EQ(FxDsp_FitBeats(1799), 72000u);
    PatchData_SetTempo(100);
    EXPECT_EQ(FxDsp_FitBeats(45000), 28800u * 75);
    ASSERT_EQ(g_Reports.size(), 3u);
    EXPECT_EQ(g_Reports[0], std::make_pair(0u, 0u));
    EXPECT_EQ(g_Reports[1], std::make_pair(72000u, 36u));
    EXPECT_EQ(g_Reports[2], std::make_pair(28800u * 75, 900u));
}

TEST(FxDspInterp, TableEndsAndInside)
{
    const float t3[] = {0.0f, 1.0f, 4.0f};
    EXPECT_FLOAT_EQ(FxDsp_TableInterp(101, 0, t3, 3), 0.0f);
    EXPECT_FLOAT_EQ(FxDsp_TableInterp(101, 100, t3, 3), 4.0f);
    EXPECT_FLOAT_EQ(FxDsp_TableInterp(101, 50, t3, 3), 1.0f);
    EXPECT_FLOAT_EQ(FxDsp_TableInterp(101, 75, t3, 3), 2.5f);
    EXPECT_FLOAT_EQ(FxDsp_TableInterp(101, 25, t3, 3), 0.5f);
    float t11[11];
    for (int i = 0; i < 11; ++i)
        t11[i] = float(i * i);
    EXPECT_FLOAT_EQ(FxDsp_TableInterp(101, 35, t11, 11), 9.0f + 0.5f * 7.0f);
    EXPECT_FLOAT_EQ(FxDsp_TableInterp(101, 99, t11, 11), 81.0f + 0.9f * 19.0f);
}

float Div(float a, float b) { return a / b; }
float FromInt(int32_t x) { return float(x); }

TEST(FxDspLevel, CurvesThroughTheHostMaths)
{
    FxHostApi api;
    std::memset(&api, 0, sizeof api);
    api.fDiv = Div;
    api.fFromInt = FromInt;
    const std::pair<int32_t, float> c80[] = {{0, 0.0f}, {40, 0.5f}, {80, 1.0f}, {90, 1.25f}, {100, 1.5f}};
    for (auto [step, gain] : c80)
        EXPECT_FLOAT_EQ(FxDsp_LevelCurve80(step, &api), gain) << step;
    const std::pair<int32_t, float> c50[] = {{0, 0.0f}, {25, 0.5f}, {50, 1.0f}, {75, 1.5f}, {100, 2.0f}};
    for (auto [step, gain] : c50)
        EXPECT_FLOAT_EQ(FxDsp_LevelCurve50(step, &api), gain) << step;
}

TEST(FxDspText, OnOff)
{
    char buf[8];
    EXPECT_EQ(FxDsp_OnOffText(1, buf, sizeof buf), 2u);
    EXPECT_STREQ(buf, "On");
    EXPECT_EQ(FxDsp_OnOffText(0, buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "Off");
    EXPECT_EQ(FxDsp_OnOffText(0, buf, 2), 1u);
    EXPECT_STREQ(buf, "O");
    EXPECT_EQ(FxDsp_OnOffText(1, buf, 1), 0u);
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "xyz");
    EXPECT_EQ(FxDsp_OnOffText(1, buf, 0), 0u);
    EXPECT_EQ(FxDsp_OnOffText(1, buf, uint32_t(-5)), 0u);
    EXPECT_STREQ(buf, "xyz");
    EXPECT_EQ(FxDsp_OnOffText(1, nullptr, 8), 0u);
}

}  // namespace
