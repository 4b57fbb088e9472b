// Tuner analysis: sines through the pitch detector, the analysis every 2 ms
// of signal and the display update every 40 ms.
#include "fxcore/models/tuner.h"

#include "fxcore/chain/abi/fx_host_api.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/settings/unique_data.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/dsp/pitch_detect.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Counts 48 samples per millisecond and moves only inside Play. It is not reset between tests, so
// Start sets its deadlines relative to the current value.
uint64_t g_Samples = 0;  // signal time of the offline run
// Puts the tuner's timeouts on signal time, so results do not depend on how fast the test machine
// runs. The division drops fractions: after one 64-sample block the clock reads 1 ms.
uint64_t ClockMs()
{
    return g_Samples / 48;
}

// Plain copy of the tuner result for the checks. Read fills it by position, so the field order
// here must match the order of the loads there.
struct Reading {
    uint32_t index, state, centsIndex;
    int32_t cents;
};

Reading Read()
{
    const TunerResult* r = Tuner_GetResult();
    return {r->index.load(), r->state.load(), r->centsIndex.load(), r->cents.load()};
}

// Drives detector, analysis and display update from one thread in a fixed rhythm. Start prepares a
// run and Play feeds it; consecutive Play calls continue the same run, with deadlines and sine
// phase carried over.
class TunerTest : public testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("", false);
        Tuner_SetClock(ClockMs);
        pitchCallback_ = 0;
        // Type and flat are global settings that StringTunings leaves changed, so both go back to
        // 0 before Start.
        Global_SetTunerType(0);
        Global_SetTunerFlat(0);
        Start(0, 440);
    }
    void TearDown() override
    {
        Tuner_SetClock(nullptr);
        board_.reset();
    }
    // The machine type goes in through the board's JSON file and UniqueData_Load, then is read
    // back to prove it arrived. The text is 70 characters plus at most ten digits, well within the
    // buffer. Stdout is captured to keep the loader's output out of the test log.
    void SetMachine(uint32_t m)
    {
        char json[160];
        std::snprintf(json, sizeof json,
                      "{\"model\":\"MARVIT\",\"sysExID\":\"002E006E\",\"machineType\":\"%u\",\"isPedal\":\"0\"}", m);
        board_->write("/usr/local/R382/unique_data/unique_data.json", json);
        testing::internal::CaptureStdout();
        UniqueData_Load();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(UniqueData_GetMachineType(), m);
    }
    // Fresh analysis on machine type m at calibration calib.
    void Start(uint32_t m, uint32_t calib)
    {
        SetMachine(m);
        Global_SetTunerCalib(calib);
        PitchDetect_Init(m);
        Tuner_BuildNoteTable();
        Tuner_ClearHistory();
        Tuner_InitParams();
        // The first analysis is due 96 samples (2 ms) from now and the first update 1920 samples
        // (40 ms) from now.
        nextAnalyze_ = g_Samples + 96;
        nextUpdate_ = g_Samples + 1920;
        phase_ = 0.0;
    }
    // Plays freq Hz (0 = silence) for ms milliseconds; calls fn after each update.
    template <class Fn>
    void Play(double freq, uint32_t ms, Fn fn)
    {
        // The signal is made in whole blocks of 64 samples, so a length that is not a multiple is
        // rounded up. 400 ms is 19200 samples, exactly 300 blocks, and gives 10 updates after a
        // fresh Start.
        const uint64_t end = g_Samples + ms * 48ull;
        while (g_Samples < end) {
            for (int n = 0; n < 64; ++n) {
                g_DryBuf[n] = freq > 0 ? static_cast<float>(0.3 * std::sin(phase_)) : 0.0f;
                // The phase runs on across blocks and Play calls, so a change from one pitch to
                // another causes no jump in the waveform.
                phase_ += 2.0 * M_PI * freq / 48000.0;
            }
            phase_ = std::fmod(phase_, 2.0 * M_PI);
            PitchDetect_Process();
            g_Samples += 64;
            // Deadlines advance by a fixed step, not from the current time, so the average rate
            // stays exact although 96 is no multiple of 64: analyses fall at 128, 192 and 320
            // samples, two for every three blocks. Analysis comes before the update, so an update
            // due in the same block sees the newest result.
            while (g_Samples >= nextAnalyze_) {
                Tuner_Analyze(pitchCallback_);
                nextAnalyze_ += 96;
            }
            while (g_Samples >= nextUpdate_) {
                Tuner_Update();
                nextUpdate_ += 1920;
                fn();
            }
        }
    }
    void Play(double freq, uint32_t ms)
    {
        Play(freq, ms, [] {});
    }

    std::unique_ptr<TestBoard> board_;
    uint64_t nextAnalyze_ = 0, nextUpdate_ = 0;
    uint32_t pitchCallback_ = 0;  // the service cycle's callback flag
    double phase_ = 0.0;
};

// Here n counts semitones up from A, and octave 5 with n 0 is the calibration pitch itself. For
// example, o 4 and n 7 lie five semitones below it: 440 * 2^(-5/12) = 329.6 Hz, an E.
double NoteHz(uint32_t calib, int o, int n, double cents)
{
    return calib * std::pow(2.0, (12.0 * o + n - 60.0) / 12.0 + cents / 1200.0);
}

TEST_F(TunerTest, ChromaticNotesAcrossBothMachineTypes)
{
    struct Range {
        uint32_t m;
        int firstO, firstN, count;  // first note and number of semitones
    } ranges[] = {
        {0, 2, 0, 60},  // A1 55 Hz .. G#6 1661 Hz
        {1, 1, 2, 59},  // B0 30.9 Hz .. A5 880 Hz
    };
    // Expected state is 1 in tune, 2 sharp, 3 flat. The lo and hi bounds leave a few cents because
    // the reading moves in steps.
    struct Dev {
        double cents;
        uint32_t state;
        int32_t lo, hi;
    } devs[] = {{0, 1, -2, 2}, {10, 2, 8, 13}, {-20, 3, -23, -17}};
    for (const Range& r : ranges) {
        for (int k = 0; k < r.count; ++k) {
            // Octave and note are split from one running semitone number. In the first range it
            // goes from 24 (o 2, n 0, 55 Hz) to 83 (o 6, n 11, 1661 Hz).
            const int abs = r.firstO * 12 + r.firstN + k;
            const int o = abs / 12, n = abs % 12;
            for (const Dev& d : devs) {
                const double f = NoteHz(440, o, n, d.cents);
                SCOPED_TRACE("m=" + std::to_string(r.m) + " f=" + std::to_string(f) + " cents=" +
                             std::to_string(d.cents));
                Start(r.m, 440);
                Play(f, 400);
                const Reading x = Read();
                EXPECT_EQ(x.index, static_cast<uint32_t>(n));
                // Machine type 0 reports one octave less than the o used by NoteHz: 55 Hz has o 2
                // and reads 1, while on type 1 30.9 Hz has o 1 and reads 1.
                EXPECT_EQ(Tuner_GetOctave(), static_cast<uint32_t>(r.m == 0 ? o - 1 : o));
                EXPECT_EQ(x.state, d.state);
                EXPECT_GE(x.cents, d.lo);
                EXPECT_LE(x.cents, d.hi);
                EXPECT_EQ(Tuner_GetCents(), x.cents);
                // The cents index and the cents read the same step.
                if (x.centsIndex < 26)
                    EXPECT_LT(x.cents, 0);
                else if (x.centsIndex > 26)
                    EXPECT_GT(x.cents, 0);
                else
                    EXPECT_EQ(x.cents, 0);
            }
        }
    }
}

TEST_F(TunerTest, NoPitchCases)
{
    struct Case {
        const char* name;
        double freq;
        uint32_t m;
    } cases[] = {
        {"B6 above the top octave", 1975.5, 0},
        {"2.67 kHz (18-sample period): hundreds of periods in one average", 48000.0 / 18.0, 0},
        {"silence", 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.m, 440);
        Play(440.0, 300);
        // A note must be showing first, so that the empty reading below proves it was cleared and
        // not merely never set.
        ASSERT_EQ(Read().index, 0u);
        Play(c.freq, 600);
        const Reading x = Read();
        EXPECT_EQ(x.index, kTunerNoNote);
        EXPECT_EQ(x.state, 0u);
        EXPECT_EQ(x.cents, -50);
        EXPECT_EQ(Tuner_GetCents(), -50);
        EXPECT_EQ(Tuner_GetNote(), kTunerNoNote);
    }
}

TEST_F(TunerTest, SilenceClearsAfterTimeoutOnly)
{
    Play(440.0, 300);
    ASSERT_EQ(Read().index, 0u);
    Play(0.0, 200);
    EXPECT_EQ(Tuner_GetNote(), 0u) << "the note holds for 500 ms";
    Play(0.0, 400);
    EXPECT_EQ(Tuner_GetNote(), kTunerNoNote);
}

TEST_F(TunerTest, CalibrationShiftsTheReading)
{
    // 440 Hz against a 445 Hz reference is 1200 * log2(440/445) = -19.6 cents, still nearest to A,
    // hence index 0 and state 3.
    Start(0, 445);
    Play(440.0, 400);
    const Reading x = Read();
    EXPECT_EQ(x.index, 0u);
    EXPECT_EQ(x.state, 3u);
    EXPECT_GE(x.cents, -23);
    EXPECT_LE(x.cents, -17);
    // Out of range settings are clamped to 430 .. 450.
    Start(0, 470);
    // With 470 clamped to 450, a 450 Hz tone is an exact A. Unclamped it would lie about 75 cents
    // below A and could not read 0.
    Play(NoteHz(450, 5, 0, 0), 400);
    EXPECT_EQ(Read().cents, 0);
}

// In the string tunings index is a string number, with 1 the highest string; in chromatic reading
// it is the semitone above A. A note a semitone or more from its string pins centsIndex at an end:
// D3, two semitones below the E3 string, gives 0, and F4, one above the high E, gives 52.
TEST_F(TunerTest, StringTunings)
{
    struct Case {
        const char* name;
        uint32_t m, type, flat;
        int o, n;  // played note
        uint32_t index, centsIndex, state;
    } cases[] = {
        {"OpenE, D3 nearest the E3 string, below", 0, 4, 0, 3, 5, 4, 0, 3},
        {"OpenE, E3 on its string", 0, 4, 0, 3, 7, 4, 26, 1},
        {"GuitarBass, F4 above the high E", 0, 1, 0, 4, 8, 1, 52, 2},
        {"GuitarBass, low B on string 7", 0, 1, 0, 2, 2, 7, 26, 1},
        {"GuitarBass flat 1: D#4 on the E string", 0, 1, 1, 4, 6, 1, 26, 1},
        {"GuitarBass flat 0: D#4 below the E string", 0, 1, 0, 4, 6, 1, 0, 3},
        {"GuitarBass flat 1: E4 above the D# string", 0, 1, 1, 4, 7, 1, 52, 2},
        {"bass GuitarBass: E1 on string 5", 1, 1, 0, 1, 7, 5, 26, 1},
        {"bass GuitarBass: B0 on string 6", 1, 1, 0, 1, 2, 6, 26, 1},
        {"bass OpenE reads chromatic (A2)", 1, 4, 0, 2, 0, 0, 26, 1},
        {"bass DADGAD reads chromatic (D2)", 1, 6, 0, 2, 5, 5, 26, 1},
        {"type above 6 reads chromatic", 0, 9, 0, 4, 7, 7, 26, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Global_SetTunerType(c.type);
        Global_SetTunerFlat(c.flat);
        Start(c.m, 440);
        Play(NoteHz(440, c.o, c.n, 0), 400);
        const Reading x = Read();
        EXPECT_EQ(x.index, c.index);
        EXPECT_EQ(x.centsIndex, c.centsIndex);
        EXPECT_EQ(x.state, c.state);
    }
}

TEST_F(TunerTest, FirstReadingAfterSilenceIsNotSmoothed)
{
    const double sharp = NoteHz(440, 5, 0, 20);
    bool first = true;
    uint32_t firstIndex = 0, rawAtFirst = 0;
    // The callback runs right after each update, so the shown and raw indexes are caught at the
    // first update that has a note. Equality means no earlier value was blended in.
    Play(sharp, 300, [&] {
        if (first && Read().index != kTunerNoNote) {
            first = false;
            firstIndex = Read().centsIndex;
            rawAtFirst = Tuner_GetRawCentsIndex();
        }
    });
    ASSERT_FALSE(first);
    EXPECT_GT(rawAtFirst, 26u);
    EXPECT_EQ(firstIndex, rawAtFirst);
    // Without silence in between, a new reading moves only part of the way.
    std::vector<uint32_t> seen;
    Play(NoteHz(440, 5, 0, -20), 1200, [&] { seen.push_back(Read().centsIndex); });
    ASSERT_GE(seen.size(), 3u);
    // The raw index read after the run is the settled flat target. Some displayed value must lie
    // strictly between the old sharp index and that target, and the last one must have reached it.
    bool between = false;
    for (uint32_t v : seen)
        between |= v < rawAtFirst && v > Tuner_GetRawCentsIndex();
    EXPECT_TRUE(between);
    EXPECT_EQ(seen.back(), Tuner_GetRawCentsIndex());
}

TEST_F(TunerTest, ShortLimitWhileModulesFollowThePitch)
{
    // Each accepted period lands in every unit's pitch word.
    FxUnitCtx_Init();
    pitchCallback_ = 1;
    Play(220.0, 200);
    for (uint32_t u = 0; u < kFxUnitCount; ++u) {
        // The pitch word holds the period in whole samples: 48000 / 220 = 218.2, so 217 to 219
        // pass.
        const uint32_t w = *FxUnitCtx_Get(u)->pitchWord;
        EXPECT_NEAR(w, 48000.0 / 220.0, 1.5) << u;
    }
    EXPECT_EQ(Tuner_GetNote(), 0u);
    pitchCallback_ = 0;
}

TEST_F(TunerTest, HostEntryReadsTheAnalysedNote)
{
    FxHostTable_Fill();
    FxHostApi* api = FxHostApi_Get();
    EXPECT_EQ(api->tunerNote(), kTunerNoNote);
    Play(NoteHz(440, 4, 7, 0), 300);  // E
    EXPECT_EQ(api->tunerNote(), 7u);
    Play(0.0, 600);
    EXPECT_EQ(api->tunerNote(), kTunerNoNote);
}

TEST_F(TunerTest, ResetAndBar)
{
    Play(440.0, 300);
    ASSERT_EQ(Read().index, 0u);
    Tuner_Reset();
    EXPECT_EQ(Read().index, kTunerNoNote);
    EXPECT_EQ(Read().state, 0u);
    EXPECT_EQ(Read().centsIndex, 0u);
    EXPECT_EQ(Tuner_GetResult()->smoothed.load(), 0u);
    EXPECT_EQ(Tuner_GetCents(), -50);

    // The bar is mirrored about index 26, which gives 64: opposite positions add up to 128, such
    // as 50 + 78 for 25 and 27. The steps next to the centre are 14 wide, setting the in-tune
    // position apart.
    struct Bar {
        uint32_t index, bar;
    } bars[] = {{0, 6}, {1, 10}, {25, 50}, {26, 64}, {27, 78}, {51, 118}, {52, 122}};
    for (const Bar& b : bars)
        EXPECT_EQ(Tuner_IndexToBar(b.index), b.bar) << b.index;

    uint8_t bytes[16];
    Play(440.0, 100);
    // The copy is 16 bytes, read here as four 32-bit words with the index first and the signed
    // cents last. memcpy avoids reading the byte array through a pointer of another type.
    Tuner_CopyResult(bytes);
    uint32_t w[4];
    std::memcpy(w, bytes, sizeof w);
    EXPECT_EQ(w[0], Read().index);
    EXPECT_EQ(static_cast<int32_t>(w[3]), Read().cents);
}

}  // namespace
