// The NAM amp module on the NAM engine, with weights loaded from a fixture
// Knam file: the module's signal path around the model, and the tone
// controls measured on the model's rendered output.
#include "nam_signal.h"

#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/biquad.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/nam/engines/engine_builtin.h"
#include "fxcore/nam/engines/nam_engine.h"
#include "support/fxcore/model_fixture.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace {

using namespace nam_signal;

// Runs the NAM amp module with a model loaded from a fixture file and compares its output with
// values worked out in the test. The first test rebuilds the module's path sample by sample around
// a second instance of the same model. The second renders a flat and a toned unit from one input
// and compares their level ratio with the response of the matching biquad. Both rely on SetUp
// having built the engine, given units 0 and 1 an instance with the model's path, and enabled the
// ramps.
const char* kModel = "/usr/local/R382/nam_data/amp.knam";

class NamUnitOnEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<float> w = fixture::Ramp(kNamEngineWeightCount, 0.5f);
        w.back() = 1.0f;  // head scale
        fixture::WriteBoardFile(kModel, fixture::Knam(1, 3, kNamEngineWeightCount, {fixture::Floats("CORE", w)}));
        DazPool_Init();
        // Keeps what the build prints out of the test log.
        testing::internal::CaptureStdout();
        ASSERT_EQ(NamEngine_Build(), 0);
        testing::internal::GetCapturedStdout();
        // Two units, because the tone test renders a flat and a toned rig side by side.
        for (uint32_t u = 0; u < 2; ++u) {
            const int inst = DazPool_Alloc(u);
            NamEngine_SetLevel(inst, 1.0f);
            NamEngine_SetRequestedPath(inst, kModel);
        }
        NamEngine_ForgetLoaded();
        Smooth_ClearFloat();
        Smooth_ResetFloat();
        Smooth_ClearFloatSlots();
        Handoff_SetConsumer(0);
        Smooth_Enable();
    }
    void TearDown() override
    {
        Smooth_Disable();
        Smooth_ClearFloatSlots();
        Engine_SetDirectWrites();
    }
    // As a member it exists before SetUp writes the model file and outlives TearDown.
    TestBoard board_{"", false};
};

TEST_F(NamUnitOnEngine, PathAroundTheModel)
{
    NamUnitRig rig(0);
    rig.prm[8] = 0;
    // Must come before Init, which copies the level into the coefficients; SetUp left it at 1.0.
    NamEngine_SetLevel(0, 0.8f);
    rig.Init();
    const FxNamCoe* c = reinterpret_cast<const FxNamCoe*>(rig.coe);
    EXPECT_EQ(c->level, 0.8f);

    // The reference: the same model on instance 2, with the module's gains and DC blocker.
    NamEngine_SetRequestedPath(2, kModel);
    ASSERT_EQ(NamEngine_LoadWeights(2, kModel), 0);
    NamEngine_Prewarm(2);
    const size_t n = 64 * 40;
    const std::vector<float> left = Sine(220.0, n, 0.3), right = Sine(330.0, n, 0.2);
    // x1 and y1 are the DC blocker's last input and output; they live outside the loop because the
    // filter runs on across periods.
    double x1 = 0, y1 = 0, worst = 0, peak = 0;
    for (size_t p = 0; p < n; p += 64) {
        NamRig_Service();
        rig.Period(left.data() + p, right.data() + p);
        float in[64], out[64];
        for (int i = 0; i < 64; ++i)
            in[i] = 1.0f * 1.880311f * (0.5f * (left[p + i] + right[p + i]));
        NamEngine_Process(2, in, out, 64);
        for (int i = 0; i < 64; ++i) {
            const double v = out[i] * 0.31914893f;
            const double y = 0.99934596 * (v - x1 + y1);
            x1 = v, y1 = y;
            const double want = y * 0.8;
            worst = std::max(worst, std::fabs(rig.buf[i] - want));
            // The module mixes both inputs to mono, so the second half of the buffer must carry
            // the same signal as the first.
            worst = std::max(worst, std::fabs(rig.buf[64 + i] - want));
            peak = std::max(peak, std::fabs(want));
        }
    }
    EXPECT_GT(peak, 1e-3);  // the fixture's model is not silent
    // The bound is absolute up to a peak of 1.0 and relative above it.
    EXPECT_LT(worst, 1e-4 * std::max(1.0, peak));
}

TEST_F(NamUnitOnEngine, ToneControlsOnTheModelOutput)
{
    // Cut and boost of the middle differ in width: value 40 is -3 dB with a Q of 1.5, value 60 is
    // +3 dB with a Q of 0.7.
    const ToneCase cases[] = {
        {5, 40, 425.0, 0, 425.0, -3.0, 1.5, FxNam_SetMiddle},
        {5, 60, 425.0, 0, 425.0, 3.0, 0.7, FxNam_SetMiddle},
        {4, 100, 60.0, 1, 150.0, 20.0, 0.707, FxNam_SetBass},
        {6, 0, 6000.0, 2, 1800.0, -10.0, 0.707, FxNam_SetTreble},
    };
    for (const auto& c : cases) {
        NamUnitRig flat(0), tone(1);
        PrepareTonePair(flat, tone, c);
        const size_t n = 64 * 200;
        const auto out = Render({&flat, &tone}, Sine(c.hz, n, 0.2));
        const std::vector<float>& a = out[0];
        const std::vector<float>& b = out[1];
        // The stack follows the model: at the test frequency it scales the
        // model's fundamental by its own response.
        const size_t len = 4800 * 2;
        // Only the last 9600 of 12800 samples are measured, which leaves the start-up out. They
        // last 0.2 s and hold whole cycles of the test tones, such as 85 at 425 Hz.
        const double ref = Tone(a, c.hz, n - len, len);
        ASSERT_GT(ref, 1e-4);
        const double got = 20.0 * std::log10(Tone(b, c.hz, n - len, len) / ref);
        float coef[5];
        Biquad_Design(coef, c.type, float(c.f0), float(c.q), float(c.gainDb), 48000.0f);
        // z1 is a delay of one sample at the test frequency. The feedback terms are subtracted
        // below because coef[3] and coef[4] are stored with the sign they have when added to the
        // output.
        const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * c.hz / 48000.0);
        const double want = 20.0 * std::log10(std::abs((double(coef[0]) + double(coef[1]) * z1 + double(coef[2]) * z1 * z1) /
                                                       (1.0 - double(coef[3]) * z1 - double(coef[4]) * z1 * z1)));
        EXPECT_NEAR(got, want, 0.1) << "record " << c.record << " value " << c.value;
        // The expected value itself comes from Biquad_Design, so this ties it to the decibels in
        // the table.
        if (c.type == 0)
            EXPECT_NEAR(want, c.gainDb, 0.01);  // a peak at its centre
    }
}

}  // namespace
