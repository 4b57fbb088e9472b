// Master level and master EQ.
#include "fxcore/core/audio/engine/engine_master.h"

#include "fxcore/core/base/dsp_math.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/master_eq.h"
#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/audio/engine/smooth.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// Turns the stored master settings into a gain ramp and four sets of biquad coefficients. The
// level setting picks a row of a table that is built on first use, and the row's gain becomes the
// target of a ramp. A band setting is looked up in small gain, frequency and Q tables, designed
// into a filter and passed on through the hand-off. Setters only store, so a new value is heard
// after the matching apply call.
constexpr uint32_t kEqSteps = 101;
constexpr uint32_t kEqPoints = 11;
constexpr float kRamp = 768.0f;

float RowDb(uint32_t row)
{
    static const float kLow[20] = {0,   -40, -36, -32, -30, -28, -26, -24, -22, -20,
                                   -19, -18, -17, -16, -15, -14, -13, -12, -11, -10};
    // Rows 20..67: the last row of each run of repeated steps.
    static const struct {
        uint32_t last;
        float db;
    } kRuns[] = {{21, -10}, {23, -9}, {26, -8}, {29, -7}, {33, -6}, {37, -5},
                 {42, -4},  {47, -3}, {53, -2}, {59, -1}, {67, 0}};
    if (row < 20)
        return kLow[row];
    for (const auto& r : kRuns)
        if (row <= r.last)
            return r.db;
    return 0.1f * static_cast<float>(row - 67);
}

MasterLevelRow s_Table[kMasterLevelRows];
std::once_flag s_TableOnce;

void BuildTable(void)
{
    s_Table[0].gain = 0.0f;
    std::snprintf(s_Table[0].text, sizeof s_Table[0].text, "MUTE");
    for (uint32_t r = 1; r < kMasterLevelRows; ++r) {
        // Tenths of a dB as an integer, so the sign and text are exact.
        const float dbF = RowDb(r);
        const int tenths = static_cast<int>(std::lround(dbF * 10.0f));
        const double db = tenths / 10.0;
        // Gains are rounded to six decimals: -40 dB gives 0.01 and +6 dB gives 1.995262.
        s_Table[r].gain = static_cast<float>(std::round(std::pow(10.0, db / 20.0) * 1e6) / 1e6);
        const char sign = tenths < 0 ? '-' : (tenths > 0 ? '+' : ' ');
        const unsigned mag = static_cast<unsigned>(tenths < 0 ? -tenths : tenths) % 1000u;
        // The fixed width makes each text eight characters, which with the terminator fills the
        // field exactly; row 70 reads "+ 0.3 dB".
        std::snprintf(s_Table[r].text, sizeof s_Table[r].text, "%c%2u.%u dB", sign, (mag / 10u) % 100u, mag % 10u);
    }
}

// The eleven points of each table lie ten setting steps apart, so setting 50 falls on point 5,
// which is 0 dB in both gain tables.
const float kShelfGain[kEqPoints] = {-24, -18, -12, -6, -3, 0, 2, 4, 6, 8, 10};
const float kMidGain[kEqPoints] = {-10, -8, -6, -4, -2, 0, 2, 4, 6, 8, 10};
const float kShelfQ[kEqPoints] = {1, 1, 1, 1, 1, 1, 1, 1.5f, 2, 2.5f, 3};
const float kMidQ[kEqPoints] = {3, 2.5f, 2, 1.5f, 1, 1, 1, 1.5f, 2, 2.5f, 3};
const float kLowFreq[kEqPoints] = {50, 75, 100, 125, 150, 100, 100, 100, 100, 100, 100};
const float kLoMidFreq[kEqPoints] = {400, 400, 400, 400, 400, 400, 400, 400, 400, 400, 400};
const float kHiMidFreq[kEqPoints] = {800, 800, 800, 800, 800, 800, 800, 800, 800, 800, 800};
const float kHighFreq[kEqPoints] = {3200, 3200, 3200, 3200, 3200, 2000, 2000, 2000, 2000, 2000, 2000};

struct BandTables {
    const float* gain;
    const float* freq;
    const float* q;
    uint32_t shelfType;  // below setting 51; 10 (peaking) from 51 on
};

const BandTables kBands[4] = {
    {kShelfGain, kLowFreq, kShelfQ, 9},
    {kMidGain, kLoMidFreq, kMidQ, 10},
    {kMidGain, kHiMidFreq, kMidQ, 10},
    {kShelfGain, kHighFreq, kShelfQ, 8},
};

// The settings as given, and the band settings as last applied.
std::atomic<uint32_t> s_MasterLvl{0};
std::atomic<uint32_t> s_EqGiven[4];
uint32_t s_EqSetting[4];

// The setting is loaded once, so the value recorded as applied and the coefficients agree even if
// a new one is given meanwhile. The coefficients are designed in a local copy and passed on as one
// block, so the filter's own set is not built up in place.
void ApplyBand(uint32_t band)
{
    const uint32_t setting = s_EqGiven[band].load();
    s_EqSetting[band] = setting;
    const MasterEqBand b = Engine_MasterEqBandFor(band, setting);
    FxBiquadCoef coef;
    DspMath_BiquadDefault(&coef, b.type, b.freqHz, b.gainDb, 0.0f, b.q);
    Handoff_Copy32(&MasterEq_GetCoefs()[band], &coef, static_cast<int32_t>(sizeof coef));
}

}  // namespace

const MasterLevelRow* Engine_MasterLevelRow(uint32_t n)
{
    // Whichever caller comes first builds the table; concurrent callers wait until it is complete,
    // and later ones only read it.
    std::call_once(s_TableOnce, BuildTable);
    return &s_Table[n < kMasterLevelRows ? n : kMasterLevelRows - 1];
}

void Engine_SetMasterLvlSetting(uint32_t value)
{
    s_MasterLvl.store(value);
}

void Engine_SetMasterEqBandSetting(uint32_t band, uint32_t value)
{
    if (band < 4)
        s_EqGiven[band].store(value);
}

void Engine_ApplyMasterLevel(void)
{
    Smooth_FloatTime(Engine_GetMasterGainPtr(), Engine_MasterLevelRow(s_MasterLvl.load())->gain, kRamp, 0);
}

void Engine_MasterGainToUnity(void)
{
    Smooth_FloatTime(Engine_GetMasterGainPtr(), 1.0f, kRamp, 0);
}

const char* Engine_GetMasterLevelText(void)
{
    // The pointer leads into the static table, so it stays valid and must not be freed. The text
    // follows the stored setting, even if that has not been applied yet.
    return Engine_MasterLevelRow(s_MasterLvl.load())->text;
}

// For the low band, setting 20 gives -12 dB at 100 Hz with Q 1 and type 9, and setting 90 gives +8
// dB at 100 Hz with Q 2.5 and type 10. Bands above 3 read band 3, and settings above 100 read 100.
MasterEqBand Engine_MasterEqBandFor(uint32_t band, uint32_t setting)
{
    const BandTables& t = kBands[band < 4 ? band : 3];
    const int32_t idx = static_cast<int32_t>(setting > 100 ? 100 : setting);
    MasterEqBand b;
    b.gainDb = DspMath_TableInterp(kEqSteps, idx, t.gain, kEqPoints);
    b.freqHz = DspMath_TableInterp(kEqSteps, idx, t.freq, kEqPoints);
    b.q = DspMath_TableInterp(kEqSteps, idx, t.q, kEqPoints);
    // The type changes just above setting 50, where the gain is 0 dB, so the step between filter
    // shapes happens where the band is almost flat.
    b.type = setting < 51 ? t.shelfType : 10;
    return b;
}

uint32_t Engine_GetMasterEqSetting(uint32_t band)
{
    return band < 4 ? s_EqSetting[band] : 0;
}

void Engine_ApplyMasterEqLow(void)
{
    ApplyBand(0);
}

void Engine_ApplyMasterEqLoMid(void)
{
    ApplyBand(1);
}

void Engine_ApplyMasterEqHiMid(void)
{
    ApplyBand(2);
}

void Engine_ApplyMasterEqHigh(void)
{
    ApplyBand(3);
}

void Engine_ApplyMasterEq(void)
{
    for (uint32_t b = 0; b < 4; ++b)
        ApplyBand(b);
    // The enable gain starts to rise only after all four bands have been handed over.
    Engine_FadeMasterEqIn();
}

void Engine_FadeMasterEqIn(void)
{
    Smooth_FloatTime(Engine_GetEqEnableGainPtr(), 1.0f, kRamp, 0);
}
