// Host signal maths of the built-in units: note tables and tempo functions,
// level curves and the on/off text.
#include "fxcore/chain/builtin/fx_dsp.h"
#include "fxcore/chain/patch/patch_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

// Checks the conversion of note rows to rates, sample counts and times, then the level curves and
// the switch text. The note functions depend on the patch tempo, which is shared state, so the
// fixture sets it to 0 before and after each tempo test. The curve test supplies the two host
// maths functions itself, and the table and text tests need no setup.
class FxDspTempo : public ::testing::Test {
protected:
    void SetUp() override
    {
        PatchData_SetTempo(0);
    }
    void TearDown() override { PatchData_SetTempo(0); }
};

TEST(FxDspTables, NoteTablesHoldTheirRows)
{
    EXPECT_EQ(FxNoteLenTable[0].unit, 25);
    EXPECT_EQ(FxNoteLenTable[6].count, 1);
    EXPECT_EQ(FxNoteLenTable[8].count, 2);
    EXPECT_EQ(FxNoteLenTable[70].count, 64);
    // The end row is all zeros, so a lookup that lands on it gives a length of 0.
    EXPECT_EQ(FxNoteLenTable[71].unit + FxNoteLenTable[71].count + FxNoteLenTable[71].divisor, 0);
    EXPECT_EQ(FxNoteRateTable[0].unit, 125);
    EXPECT_EQ(FxNoteRateTable[9].count, 2);
    EXPECT_EQ(FxNoteRateTable[27].count, 20);
}

TEST_F(FxDspTempo, TempoZeroReadsAs120)
{
    // One beat at 120 lasts 0.5 s, or 24000 samples at 48 kHz. The rate is 2^32 spread over that
    // many samples, cut to an integer.
    EXPECT_EQ(FxDsp_NoteRate(7), uint32_t(4294967296ull / 24000));
    EXPECT_EQ(FxDsp_NoteSamples(6, 2000), 24000u);
    // NoteTime counts hundredths of a millisecond, so 50000 is 500 ms, while its limit argument is
    // in whole milliseconds.
    EXPECT_EQ(FxDsp_NoteTime(6, 2000), 50000u);
    PatchData_SetTempo(120);
    EXPECT_EQ(FxDsp_NoteSamples(6, 2000), 24000u);
}

TEST_F(FxDspTempo, LengthsHalveUntilTheyFit)
{
    // A length equal to the limit is kept: 32 s goes to 16, 8, 4 and then 2 s, and stops there.
    EXPECT_EQ(FxDsp_NoteTime(70, 2000), 200000u);  // 64 beats: 32 s halved to 2 s
    EXPECT_EQ(FxDsp_NoteTime(1, 2000), 50u * 2 * 60000 / 120 / 3);
    EXPECT_EQ(FxDsp_NoteSamples(70, 1000), 48000u);  // 1536000 halved five times
    // A limit of 0 has to give 0 and not halve forever.
    EXPECT_EQ(FxDsp_NoteSamples(0, 0), 0u);
    PatchData_SetTempo(90);
    // A beat at 90 is 666.666 ms, and the fraction is cut, not rounded.
    EXPECT_EQ(FxDsp_NoteTime(6, 2000), 66666u);
    EXPECT_EQ(FxDsp_NoteSamples(5, 2000), 24000u);  // dotted eighth at 90 = 0.5 s
    EXPECT_EQ(FxDsp_NoteRate(4), uint32_t(89478485333ull / (500ull * 60000 / 90)));
}

TEST_F(FxDspTempo, ValueOrNote)
{
    // Values up to the second argument are plain milliseconds. Above it, value minus 2001 is the
    // note row, so 2001 is row 0 and 2007 is row 6.
    EXPECT_EQ(FxDsp_ValueOrNoteMs(0, 2000, 2000), 0u);
    EXPECT_EQ(FxDsp_ValueOrNoteMs(2000, 2000, 2000), 2000u);
    EXPECT_EQ(FxDsp_ValueOrNoteMs(2001, 2000, 2000), 125u);  // sixteenth
    EXPECT_EQ(FxDsp_ValueOrNoteMs(2007, 2000, 2000), 500u);  // quarter
    EXPECT_EQ(FxDsp_ValueOrNoteMs(2072, 2000, 2000), 0u);    // the end row
    EXPECT_EQ(FxDsp_ValueOrNoteMs(2300, 2000, 2000), 1156u); // row 299 mod 256 = 43
}

TEST_F(FxDspTempo, RowsBeyondTheTablesReadTheLastRow)
{
    // The length table ends in the zero row 71, so larger rows give 0. The rate table ends in a
    // real row, 27, so larger rows repeat its rate.
    for (int row : {72, 73, 100, 255}) {
        EXPECT_EQ(FxDsp_NoteTime(uint8_t(row), 2000), 0u) << row;
        EXPECT_EQ(FxDsp_NoteSamples(uint8_t(row), 2000), 0u) << row;
        EXPECT_EQ(FxDsp_NoteBeats(uint8_t(row)), 0u) << row;
        EXPECT_EQ(FxDsp_ValueOrNoteMs(100 + 1 + uint32_t(row), 100, 2000), 0u) << row;
    }
    for (int row : {28, 29, 200, 255})
        EXPECT_EQ(FxDsp_NoteRate(uint8_t(row)), FxDsp_NoteRate(27)) << row;
    // Row 27 is 20 beats, which last 10 s at 120, hence ten million microseconds.
    EXPECT_EQ(FxDsp_NoteRate(27), uint32_t(89478485333ull / 10000000ull));
    EXPECT_EQ(FxDsp_NoteBeats(70), 64u);
    EXPECT_EQ(FxDsp_NoteBeats(4), 2u);
}

float Div(float a, float b) { return a / b; }
float FromInt(int32_t x) { return float(x); }

TEST(FxDspLevel, CurvesThroughTheHostMaths)
{
    FxHostApi api;
    std::memset(&api, 0, sizeof api);
    api.fDiv = Div;
    api.fFromInt = FromInt;
    // Rises by 1/80 per step up to 80 and by 1/40 after that, so 90 gives 1 + 10/40 = 1.25.
    const std::pair<int32_t, float> c80[] = {{0, 0.0f}, {40, 0.5f}, {80, 1.0f}, {90, 1.25f}, {100, 1.5f}};
    for (auto [step, gain] : c80)
        EXPECT_FLOAT_EQ(FxDsp_LevelCurve80(step, &api), gain) << step;
    // A straight step / 50 over the whole range.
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
    // The result counts the characters kept without the NUL, so a size of 2 leaves room for one
    // letter and a size of 1 for none.
    EXPECT_EQ(FxDsp_OnOffText(0, buf, 2), 1u);
    EXPECT_STREQ(buf, "O");
    EXPECT_EQ(FxDsp_OnOffText(1, buf, 1), 0u);
    EXPECT_STREQ(buf, "");
    // Known contents show that a size of 0, or a negative size passed as unsigned, leaves the
    // buffer untouched.
    std::strcpy(buf, "xyz");
    EXPECT_EQ(FxDsp_OnOffText(1, buf, 0), 0u);
    EXPECT_EQ(FxDsp_OnOffText(1, buf, uint32_t(-5)), 0u);
    EXPECT_STREQ(buf, "xyz");
    EXPECT_EQ(FxDsp_OnOffText(1, nullptr, 8), 0u);
}

}  // namespace
