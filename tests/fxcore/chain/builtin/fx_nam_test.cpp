// The NAM amp module in a unit, on a stand-in engine whose model passes its
// input (optionally adding a low tone): package records, init, tone controls
// measured with rendered sines, alias suppression's time constants, the on/off
// ramp and the fades around the alias suppression switch.
#include "fxcore/chain/nam_signal.h"

#include "fxcore/chain/builtin/fx_dsp.h"
#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/biquad.h"
#include "fxcore/models/daz/daz_pool.h"
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace nam_signal;

class NamUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Assigning a fresh value drops the call order, levels and low tone that an earlier test
        // left in this global.
        g_FakeNam = FakeNamEngine{};
        DazPool_Init();
        ASSERT_EQ(DazPool_Alloc(0), 0);
        ASSERT_EQ(DazPool_Alloc(1), 1);
        Smooth_ClearFloat();
        Smooth_ResetFloat();
        Smooth_ClearFloatSlots();
        Handoff_Reset32();
        // No consumer by default, because these tests render on their own thread. The switch test
        // turns it on for its period loop and off again.
        Handoff_SetConsumer(0);
        Smooth_Enable();
    }
    void TearDown() override
    {
        Smooth_Disable();
        Smooth_ClearFloat();
        Smooth_ClearFloatSlots();
        Engine_SetDirectWrites();
    }
};

// Covers the half-open range from..to, so `to` must be greater than `from`; an empty range would
// divide zero by zero.
double Rms(const std::vector<float>& v, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

// Cookbook prototypes of the model host's designer, slope-1 shelves.
double CookbookDb(int type, double f0, double gainDb, double q, double f)
{
    // A is the square root of the linear gain: 20 dB gives 3.162, and A squared gives 10. The peak
    // reaches A squared at f0, the shelves at their far end.
    const double A = std::pow(10.0, gainDb / 40.0);
    // With slope 1 the shelf's Q is 1/sqrt(2), so sqrt(A)/Q becomes this product. The shelves
    // therefore ignore the q argument; only the peak uses it.
    const double r = std::sqrt(A) * std::sqrt(2.0);
    // Prewarped bilinear mapping: s is exactly j at f = f0, so the curve matches a digital filter
    // at 48 kHz and not only the analog shape.
    const std::complex<double> s(0.0, std::tan(kPi * f / 48000.0) / std::tan(kPi * f0 / 48000.0));
    std::complex<double> h;
    if (type == 0)
        h = (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0);
    else if (type == 1)
        h = A * (s * s + r * s + A) / (A * s * s + r * s + 1.0);
    else
        h = A * (A * s * s + r * s + 1.0) / (s * s + r * s + A);
    return 20.0 * std::log10(std::abs(h));
}

TEST_F(NamUnit, PackageRecords)
{
    FxPackage pkg{};
    // Starts as a non-null pointer, so the null check below passes only if the getter really
    // writes the field.
    pkg.special = reinterpret_cast<const FxSpecialList*>(&pkg);
    FxNam_GetPackage(&pkg);
    ASSERT_EQ(pkg.count, 18u);
    EXPECT_EQ(pkg.special, nullptr);
    const FxPrmDesc* t = pkg.table;
    EXPECT_EQ(t[0].max, 1u);
    EXPECT_EQ(t[0].onChange, FxNam_OnOff);
    EXPECT_EQ(t[1].max, 0xFFFFFFFFu);
    EXPECT_EQ(t[1].kind, 1u);
    EXPECT_EQ(t[1].onChange, FxNam_Init);
    EXPECT_EQ(t[1].process, FxNam_Process);
    EXPECT_EQ(t[2].max, 400u);
    EXPECT_EQ(t[2].init, 200u);
    EXPECT_EQ(t[2].valueText, FxNam_InputText);
    EXPECT_EQ(t[8].max, 1u);
    EXPECT_EQ(t[8].init, 1u);
    EXPECT_EQ(t[8].onChange, FxNam_SetSwitch);
    EXPECT_EQ(t[8].valueText, FxDsp_OnOffText);
    const FxCallbackFn named[] = {FxNam_SetInput, FxNam_SetVolume, FxNam_SetBass, FxNam_SetMiddle, FxNam_SetTreble};
    for (int r = 2; r <= 6; ++r)
        EXPECT_EQ(t[r].onChange, named[r - 2]) << r;
    for (uint32_t r = 0; r < 18; ++r) {
        EXPECT_NE(t[r].onChange, nullptr) << r;  // records without a role get do-nothing functions
        EXPECT_EQ(t[r].flags, r == 17 ? kPrmFlagLast : 0u) << r;
        if (r >= 3 && r != 8)
            EXPECT_EQ(t[r].max, 100u) << r;
        if (r != 1)
            EXPECT_EQ(t[r].process, nullptr) << r;
    }
}

TEST_F(NamUnit, UnusedRecordsChangeNothing)
{
    NamUnitRig rig(0);
    rig.Init();
    FxPackage pkg{};
    FxNam_GetPackage(&pkg);
    std::vector<uint8_t> coe(reinterpret_cast<uint8_t*>(rig.coe), reinterpret_cast<uint8_t*>(rig.coe) + 4096);
    std::vector<uint8_t> data(rig.data, rig.data + 4096);
    // The records without a role. The value r * 7 % 101 stays within 0..100 and is not zero for
    // these, e.g. 17 gives 119 % 101 = 18.
    for (uint32_t r : {7u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u}) {
        rig.Set(r, r * 7 % 101, pkg.table[r].onChange);
        // Comparing memory alone would miss a ramp that is queued but has not been ticked yet.
        EXPECT_EQ(Smooth_FloatQueued(), 0u) << r;
    }
    EXPECT_EQ(std::memcmp(coe.data(), rig.coe, 4096), 0);
    EXPECT_EQ(std::memcmp(data.data(), rig.data, 4096), 0);
}

TEST_F(NamUnit, InputText)
{
    // The text is (value - 200) / 10 in dB: 215 gives +1.5. Zero carries no sign.
    const struct {
        uint32_t v;
        const char* text;
    } cases[] = {{200, "0.0dB"}, {0, "-20.0dB"}, {400, "+20.0dB"}, {215, "+1.5dB"}, {199, "-0.1dB"}, {100, "-10.0dB"}};
    for (auto [v, text] : cases) {
        char buf[16];
        EXPECT_EQ(FxNam_InputText(v, buf, sizeof buf), std::strlen(text)) << v;
        EXPECT_STREQ(buf, text);
    }
    char small[4];
    // The text is cut to fit with its terminator, and the result is the length written (3), not
    // the full length of 7.
    EXPECT_EQ(FxNam_InputText(400, small, sizeof small), 3u);
    EXPECT_STREQ(small, "+20");
    EXPECT_EQ(FxNam_InputText(400, nullptr, 8), 0u);
}

TEST_F(NamUnit, InitLoadsTheModelAndTakesItsLevel)
{
    g_FakeNam.level[1] = 2.5f;
    NamUnitRig rig(1);
    rig.prm[2] = 400;  // +20 dB
    rig.prm[3] = 100;  // volume 2
    rig.prm[5] = 40;
    rig.Init();
    const FxNamCoe* c = reinterpret_cast<const FxNamCoe*>(rig.coe);
    EXPECT_EQ(g_FakeNam.order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(g_FakeNam.appliedUnit, 1);
    EXPECT_EQ(g_FakeNam.levelInst, 1);
    EXPECT_EQ(g_FakeNam.prewarmInst, 1);
    EXPECT_EQ(c->level, 2.5f);
    // 400 is (400 - 200) / 10 = 20 dB, a linear gain of 10.
    EXPECT_NEAR(c->input, 10.0f, 1e-4);
    EXPECT_EQ(c->volume, 2.0f);
    EXPECT_EQ(c->mix, 1.0f);
    EXPECT_EQ(c->fade, 1.0f);
    EXPECT_EQ(c->hostFade, 1.0f);
    EXPECT_EQ(c->aliasSup.enable, 1u);
    const FxBiquadCoef pass{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(std::memcmp(&c->bass, &pass, sizeof pass), 0);  // 50: pass-through, not a 0 dB design
    EXPECT_EQ(std::memcmp(&c->treble, &pass, sizeof pass), 0);
    // The middle gain is 0.3 dB per step from 50, so 40 gives -3 dB, and a cut uses Q 1.5. The
    // same designer is called here, which allows a comparison byte for byte.
    float want[5];
    Biquad_Design(want, 0, 425.0f, 1.5f, -3.0f, 48000.0f);
    EXPECT_EQ(std::memcmp(&c->middle, want, sizeof want), 0);

    // A second Init on the same unit must replace the earlier values, not keep or combine them.
    rig.prm[2] = 200;
    rig.prm[8] = 0;
    rig.Init();
    EXPECT_EQ(c->input, 1.0f);
    EXPECT_EQ(c->aliasSup.enable, 0u);
}

TEST_F(NamUnit, ToneControlsOnRenderedSines)
{
    // Columns: record, value, sine frequency, filter type (0 peak, 1 low shelf, 2 high shelf), f0,
    // gain in dB, Q, setter. The expected gains are 0.3 dB per step from 50 for middle, 0.4 for
    // bass and 0.2 for treble.
    const ToneCase cases[] = {
        {5, 40, 425.0, 0, 425.0, -3.0, 1.5, FxNam_SetMiddle},
        {5, 60, 425.0, 0, 425.0, 3.0, 0.7, FxNam_SetMiddle},
        {5, 100, 1000.0, 0, 425.0, 15.0, 0.7, FxNam_SetMiddle},
        {4, 100, 40.0, 1, 150.0, 20.0, 0.707, FxNam_SetBass},
        {4, 0, 150.0, 1, 150.0, -20.0, 0.707, FxNam_SetBass},
        {6, 100, 9000.0, 2, 1800.0, 10.0, 0.707, FxNam_SetTreble},
        {6, 20, 1800.0, 2, 1800.0, -6.0, 0.707, FxNam_SetTreble},
    };
    for (const auto& c : cases) {
        // Both units get the same sine and differ in the tone control, so whatever else the module
        // does cancels in the ratio.
        NamUnitRig flat(0), tone(1);
        PrepareTonePair(flat, tone, c);
        const size_t n = 48000 / 2;
        const auto out = Render({&flat, &tone}, Sine(c.hz, n, 0.25));
        // Only the last 9600 samples (0.2 s) count, after ramps and filters have settled. Each
        // test frequency fits whole cycles into them, e.g. 8 at 40 Hz, so the RMS does not depend
        // on phase.
        const double got = 20.0 * std::log10(Rms(out[1], n - 9600, n) / Rms(out[0], n - 9600, n));
        // A shelf has half its gain at f0: bass 0 is -20 dB, so -10 dB is expected at 150 Hz.
        const double want = CookbookDb(c.type, c.f0, c.gainDb, c.q, c.hz);
        EXPECT_NEAR(got, want, 0.1) << "record " << c.record << " value " << c.value << " at " << c.hz << " Hz";
    }
}

TEST_F(NamUnit, AliasSuppressionTimeConstants)
{
    g_FakeNam.lowTone = 0.2f;  // the model adds a 100 Hz tone
    NamUnitRig on(0), off(1);
    off.prm[8] = 0;
    on.Init();
    off.Init();
    // The blend g from the added tone: g·x + (1 - g)·hp(x) at 100 Hz, against
    // the unit without the filter.
    const FxBiquadCoef& hp = reinterpret_cast<const FxNamCoe*>(on.coe)->aliasSup.hp;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * 100.0 / 48000.0);
    // The feedback terms are subtracted in the denominator, so a1 and a2 are stored with the sign
    // with which they are added in the recursion.
    const double hr = std::real((double(hp.b0) + double(hp.b1) * z1 + double(hp.b2) * z1 * z1) /
                                (1.0 - double(hp.a1) * z1 - double(hp.a2) * z1 * z1));
    std::vector<std::vector<float>> out;
    // Solves r = g + (1 - g)·hr for g. The 480-sample window centred on `at` is one cycle of 100
    // Hz and whole cycles of the 5 kHz and 200 Hz inputs, which keeps the input out of the
    // measurement. `at` must be at least 240.
    auto blend = [&](size_t at) {
        const double r = Tone(out[0], 100.0, at - 240, 480) / Tone(out[1], 100.0, at - 240, 480);
        return (r - hr) / (1.0 - hr);
    };
    // A 5 kHz input: the added tone fades out with 100 ms.
    out = Render({&on, &off}, Sine(5000.0, 48000 * 2 / 5, 0.3));
    EXPECT_NEAR(Tone(out[1], 100.0, 9600, 480), 0.2 * 0.31914893, 0.002);  // switched off: untouched
    // The two points are 4800 samples apart, which is 100 ms, so the blend must shrink by e^-1.
    EXPECT_NEAR(blend(7200) / blend(2400), std::exp(-1.0), 0.02);
    EXPECT_NEAR(blend(12000) / blend(7200), std::exp(-1.0), 0.02);
    // The last window that fits: it ends at sample 19200. By then exp(-18960 / 4800) is about
    // 0.019.
    EXPECT_LT(blend(19200 - 240), 0.03);
    // A 200 Hz input: it comes back with 50 ms.
    out = Render({&on, &off}, Sine(200.0, 9600, 0.3));
    // The same units render on, so the blend starts near 0 here. Its distance from 1 shrinks by
    // e^-1 per 2400 samples, which is 50 ms.
    EXPECT_NEAR((1.0 - blend(4800)) / (1.0 - blend(2400)), std::exp(-1.0), 0.02);
    EXPECT_NEAR((1.0 - blend(7200)) / (1.0 - blend(4800)), std::exp(-1.0), 0.02);
}

TEST_F(NamUnit, OnOffAndGainsRampOver768Samples)
{
    NamUnitRig rig(0);
    rig.prm[8] = 0;
    rig.Init();
    const FxNamCoe* c = reinterpret_cast<const FxNamCoe*>(rig.coe);
    rig.Set(0, 0, FxNam_OnOff);
    rig.Set(3, 100, FxNam_SetVolume);
    rig.Set(2, 0, FxNam_SetInput);
    const std::vector<float> in = Sine(440.0, 64, 0.5);
    // 12 periods of 64 samples make up the 768-sample ramp. Period 6 is its midpoint (mix 1 to 0,
    // volume 1 to 2), and period 11 must still be short of the targets.
    for (int p = 1; p <= 12; ++p) {
        Render({&rig}, in);
        if (p == 6) {
            EXPECT_NEAR(c->mix, 0.5f, 1e-4);
            EXPECT_NEAR(c->volume, 1.5f, 1e-4);
        }
        if (p == 11) {
            EXPECT_GT(c->mix, 0.0f);
            EXPECT_LT(c->volume, 2.0f);
        }
    }
    // Compared exactly: the ramp has to land on its target, not merely come close to it.
    EXPECT_EQ(c->mix, 0.0f);
    EXPECT_EQ(c->volume, 2.0f);
    EXPECT_NEAR(c->input, 0.1f, 1e-6);
    // Off: the dry input on both sides.
    const auto out = Render({&rig}, in);
    // Bit-exact although volume is 2 and input 0.1, so neither gain may touch the dry path. The
    // second channel starts at buf[64].
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(out[0][i], in[i]);
        ASSERT_EQ(rig.buf[64 + i], in[i]);
    }
}

// The fade around the alias suppression switch, seen sample by sample from
// the audio side while a control thread switches.
struct TickLog {
    const FxNamCoe* coe;
    std::vector<float> fade;
    std::vector<uint32_t> enable;
    uint32_t calls = 0;
};
// The tick hook is a plain function without a context argument, so it finds its log here. It is
// not checked for null: set it before installing the hook, and clear it only after the last
// period.
TickLog* g_Log;

void LogTick(uint32_t n)
{
    // Ticks first, so the logged values are the ones after this sample's step.
    Smooth_FloatTick(n);
    // Process ticks twice per period; the second pass is the one the fade uses.
    if (g_Log->calls++ % 128 >= 64) {
        g_Log->fade.push_back(SharedWord_Load(&g_Log->coe->fade));
        g_Log->enable.push_back(g_Log->coe->aliasSup.enable);
    }
}

TEST_F(NamUnit, SwitchFadesOutWaitsSwitchesAndFadesIn)
{
    NamUnitRig rig(0);
    rig.Init();
    TickLog log{reinterpret_cast<const FxNamCoe*>(rig.coe), {}, {}, 0};
    // Room for 16384 periods of 64 entries, so logging does not reallocate during the run.
    log.fade.reserve(1 << 20);
    log.enable.reserve(1 << 20);
    g_Log = &log;
    rig.api.smoothFloatTick = LogTick;
    const std::vector<float> in = Sine(200.0, 64, 0.3);

    // The audio side runs here, on the held virtual clock: a period whenever
    // the switch is not asleep (its hand-offs wait for one) and one before
    // each of its polls ends, so its fade-out wait sees the periods it waits
    // for and nothing gives up, whatever this computer's speed.
    auto period = [&] {
        NamRig_Service();
        rig.Period(in.data(), in.data());
    };
    Handoff_SetConsumer(1);
    Clock_UseVirtual(0);
    Clock_HoldSleeps(true);
    // Some periods before the switch, so the log starts with a stretch at full level.
    for (int p = 0; p < 8; ++p)
        period();
    rig.prm[8] = 0;
    std::atomic<bool> switched{false};
    std::thread requester([&] {
        FxNam_SetSwitch(&rig.ctx, &rig.api);
        switched = true;
    });
    // Real time, because the virtual clock moves only when this loop advances it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!switched.load() && std::chrono::steady_clock::now() < limit) {
        period();
        // Read before advancing: taken afterwards, the count could already include the wake-up,
        // and the inner loop would wait for another one until the limit.
        const int64_t ended = Clock_HeldSleepsEnded();
        if (Clock_AdvanceToHeld()) {
            while (Clock_HeldSleepsEnded() == ended && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
        } else {
            std::this_thread::yield();
        }
    }
    // Taken before the real clock is restored, since that may let a stuck switch finish and hide
    // the hang.
    const bool returned = switched.load();
    Clock_UseReal();  // lets a hung switch go
    // Joined before the assertion, because leaving the test with a joinable thread would terminate
    // the process.
    requester.join();
    ASSERT_TRUE(returned) << "the switch hung";
    // 40 periods are 2560 samples, far more than the 240-sample fade-in needs.
    for (int p = 0; p < 40; ++p)
        period();
    Handoff_SetConsumer(0);
    g_Log = nullptr;

    const std::vector<float>& f = log.fade;
    // Walks the log through its four stretches: full level, falling, silent, rising.
    size_t i = 0;
    while (i < f.size() && f[i] == 1.0f)
        ++i;
    size_t fall = 0;
    while (i < f.size() && f[i] > 0.0f)
        ++fall, ++i;
    const size_t zeroFrom = i;
    while (i < f.size() && f[i] == 0.0f)
        ++i;
    const size_t zeroTo = i;
    size_t rise = 0;
    while (i < f.size() && f[i] < 1.0f)
        ++rise, ++i;
    ASSERT_LT(i, f.size());
    EXPECT_NEAR(double(fall), 432.0, 1.0);  // 1 - k/432 for k = 1..431, then 0
    // The rise counts only values below 1, i.e. k/240 for k = 1..239, hence the added one.
    EXPECT_NEAR(double(rise + 1), 240.0, 1.0);
    EXPECT_GT(zeroTo, zeroFrom);
    // The filter switched while the model path was silent.
    size_t flip = 0;
    // Both vectors grow together in LogTick, so this index can be compared with the fade
    // positions.
    while (flip < log.enable.size() && log.enable[flip] == 1u)
        ++flip;
    ASSERT_LT(flip, log.enable.size());
    EXPECT_GE(flip, zeroFrom);
    EXPECT_LT(flip, zeroTo);
    for (size_t k = flip; k < log.enable.size(); ++k)
        ASSERT_EQ(log.enable[k], 0u);
}

}  // namespace
