// The IR convolution against a direct convolution in double precision, and
// its vector path against its scalar path.
#include "fxcore/models/ir_conv.h"
#include "fxcore/models/ir_conv_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// A fixed seed makes a failing run repeatable. The small scales used for responses keep sums over
// 2048 taps low enough for the absolute error limits.
std::vector<float> Random(std::size_t n, uint32_t seed, float scale)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(gen);
    return v;
}

// The response is stored backwards, so a 1 at an element delays the input by 2047 - element
// samples: 2047 is the identity and 1983 a delay of 64.
std::vector<float> Tap(uint32_t element)
{
    std::vector<float> c(kIrConvTaps, 0.0f);
    c[element] = 1.0f;
    return c;
}

// y[t] = sum over d of c[2047 - d]·x[t - d].
std::vector<double> Direct(const std::vector<float>& c, const std::vector<float>& x)
{
    std::vector<double> y(x.size(), 0.0);
    // Stopping at d <= t treats everything before the first sample as silence, so the result
    // matches only a state that was just initialised or reset.
    for (std::size_t t = 0; t < x.size(); ++t)
        for (std::size_t d = 0; d < kIrConvTaps && d <= t; ++d)
            y[t] += double(c[kIrConvTaps - 1 - d]) * double(x[t - d]);
    return y;
}

std::vector<float> Convolve(IrConvState* s, const std::vector<float>& x, bool scalar = false)
{
    std::vector<float> y(x.size());
    // Processes whole periods of 64 samples, and a shorter rest would stay 0 in the result. The
    // state carries its history on, so a second call continues where the first ended.
    for (std::size_t p = 0; p + 64 <= x.size(); p += 64) {
        if (scalar)
            IrConv_ProcessScalar(s, &x[p], &y[p]);
        else
            IrConv_Process(s, &x[p], &y[p]);
    }
    return y;
}

double MaxError(const std::vector<float>& got, const std::vector<double>& want)
{
    double e = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i)
        e = std::max(e, std::fabs(double(got[i]) - want[i]));
    return e;
}

std::unique_ptr<IrConvState> NewState(const std::vector<float>& c)
{
    auto s = std::make_unique<IrConvState>();
    std::memset(s.get(), 0x7F, sizeof(IrConvState));  // garbage that Init must replace
    IrConv_Init(s.get(), c.data());
    return s;
}

}  // namespace

// The 128-point tables reverse 7 bits: 1 becomes 64, and 6 (0000110) becomes 48 (0110000). Sines
// are stored negated for the forward transform, so a quarter turn at entry 32 holds -1.
TEST(IrConvTables, HoldReversedIndicesAndNegativeSines)
{
    IrConv_BuildTables();
    const IrConvTables* t = IrConv_Tables();
    EXPECT_EQ(t->built, 1);
    EXPECT_EQ(t->bitrev[0], 0);
    EXPECT_EQ(t->bitrev[1], 64);
    EXPECT_EQ(t->bitrev[6], 48);
    EXPECT_EQ(t->bitrev[127], 127);
    EXPECT_EQ(t->cos[0], 1.0f);
    EXPECT_EQ(t->sin[0], 0.0f);
    EXPECT_EQ(t->sin[32], -1.0f);
    EXPECT_EQ(t->cos[16], float(std::cos(2.0 * M_PI * 16 / 128)));
}

TEST(IrConvFft, MatchesAForwardDftAndItsScalarPath)
{
    const auto re0 = Random(128, 7, 1.0f), im0 = Random(128, 8, 1.0f);
    std::vector<float> re = re0, im = im0, sre = re0, sim = im0;
    IrConv_Fft128(re.data(), im.data());
    IrConv_Fft128Scalar(sre.data(), sim.data());
    // 512 bytes are 128 floats. The comparison is bitwise, so the vector path must round exactly
    // as the scalar one does.
    EXPECT_EQ(std::memcmp(re.data(), sre.data(), 512), 0);
    EXPECT_EQ(std::memcmp(im.data(), sim.data(), 512), 0);
    for (int k = 0; k < 128; ++k) {
        double wr = 0, wi = 0;
        for (int n = 0; n < 128; ++n) {
            // The negative angle defines the forward direction, and the sums are left unscaled.
            // With the opposite sign the bins would come out in mirrored order.
            const double a = -2.0 * M_PI * k * n / 128.0;
            wr += re0[n] * std::cos(a) - im0[n] * std::sin(a);
            wi += re0[n] * std::sin(a) + im0[n] * std::cos(a);
        }
        EXPECT_NEAR(re[k], wr, 2e-5) << k;
        EXPECT_NEAR(im[k], wi, 2e-5) << k;
    }
}

// Single taps: the identity, a delay of 2047 and a delay of one period, over
// more than 32 periods so that the ring wraps.
TEST(IrConv, SingleTapsMatchTheDirectConvolution)
{
    struct Case {
        const char* name;
        uint32_t element;
        uint32_t delay;
    } cases[] = {{"identity", 2047, 0}, {"delay 2047", 0, 2047}, {"one period", 1983, 64}};
    const auto x = Random(64 * 80, 1, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto coeffs = Tap(c.element);
        auto s = NewState(coeffs);
        const auto y = Convolve(s.get(), x);
        EXPECT_LT(MaxError(y, Direct(coeffs, x)), 1e-5);
        for (std::size_t t = 0; t < x.size(); ++t) {
            const float want = t >= c.delay ? x[t - c.delay] : 0.0f;
            ASSERT_NEAR(y[t], want, 1e-5) << t;
        }
    }
}

// An impulse reads the response back in playing order. 2048 taps are 32 periods of 64, and the 8
// periods after them must be silent, which shows that old input leaves the ring.
TEST(IrConv, ImpulseAfterInitGivesTheResponseOverThirtyTwoPeriodsThenSilence)
{
    const auto coeffs = Random(kIrConvTaps, 2, 0.5f);
    auto s = NewState(coeffs);
    std::vector<float> x(64 * 40, 0.0f);
    x[0] = 1.0f;
    const auto y = Convolve(s.get(), x);
    for (uint32_t d = 0; d < kIrConvTaps; ++d)
        ASSERT_NEAR(y[d], coeffs[kIrConvTaps - 1 - d], 2e-6) << d;
    for (std::size_t t = kIrConvTaps; t < y.size(); ++t)
        ASSERT_NEAR(y[t], 0.0f, 2e-6) << t;
}

// ring moves on by one each period and returns to 0 after 32. 65 periods cover two full turns and
// one more step.
TEST(IrConv, RingWrapsAfterThirtyTwoPeriodsAndContinuesSeamlessly)
{
    const auto coeffs = Random(kIrConvTaps, 3, 0.05f);
    auto s = NewState(coeffs);
    EXPECT_EQ(s->ring, 0);
    const auto x = Random(64 * 65, 4, 1.0f);
    std::vector<float> y(x.size());
    for (uint32_t p = 0; p < 65; ++p) {
        IrConv_Process(s.get(), &x[64 * p], &y[64 * p]);
        EXPECT_EQ(s->ring, int32_t((p + 1) % 32));
    }
    EXPECT_LT(MaxError(y, Direct(coeffs, x)), 1e-4);
}

TEST(IrConv, RandomResponsesOnRandomInput)
{
    for (uint32_t seed = 10; seed < 14; ++seed) {
        SCOPED_TRACE(seed);
        const auto coeffs = Random(kIrConvTaps, seed, 0.05f);
        const auto x = Random(64 * 100, seed + 100, 1.0f);
        auto s = NewState(coeffs);
        const auto y = Convolve(s.get(), x);
        EXPECT_LT(MaxError(y, Direct(coeffs, x)), 1e-4);
    }
}

TEST(IrConv, VectorAndScalarPathsGiveIdenticalSamples)
{
    const auto coeffs = Random(kIrConvTaps, 20, 0.05f);
    const auto x = Random(64 * 70, 21, 1.0f);
    auto a = NewState(coeffs);
    auto b = NewState(coeffs);
    const auto va = Convolve(a.get(), x, false);
    const auto vb = Convolve(b.get(), x, true);
    EXPECT_EQ(std::memcmp(va.data(), vb.data(), va.size() * sizeof(float)), 0);
    // Compares whole states, bytes between fields included. That works because NewState fills both
    // with the same pattern before Init.
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(IrConvState)), 0);
    // Puts into the test report whether vectors were available, since the comparison alone does
    // not show it.
    RecordProperty("vectors", IrConv_HasVectors());
}

TEST(IrConv, ResetGivesSilenceAndKeepsTheResponse)
{
    const auto coeffs = Random(kIrConvTaps, 30, 0.05f);
    auto s = NewState(coeffs);
    Convolve(s.get(), Random(64 * 10, 31, 1.0f));
    IrConv_Reset(s.get());
    EXPECT_EQ(s->ring, 0);
    const std::vector<float> zeros(64 * 40, 0.0f);
    // Exact zeros are required: any history that survived the reset would leave at least a small
    // residue.
    for (float v : Convolve(s.get(), zeros))
        ASSERT_EQ(v, 0.0f);
    IrConv_Reset(s.get());
    // A random signal after the second reset shows that the response is still there, which silence
    // alone could not prove.
    const auto x = Random(64 * 40, 32, 1.0f);
    EXPECT_LT(MaxError(Convolve(s.get(), x), Direct(coeffs, x)), 1e-4);
}

TEST(IrConv, NullArgumentsChangeNothing)
{
    IrConv_Init(nullptr, Tap(2047).data());
    IrConv_Reset(nullptr);
    IrConvState s;
    std::memset(&s, 0x5A, sizeof s);
    IrConvState copy = s;
    // Without coefficients Init must not touch the state, not even to clear it, so a response
    // already loaded would stay usable.
    IrConv_Init(&s, nullptr);
    EXPECT_EQ(std::memcmp(&s, &copy, sizeof s), 0);
}
