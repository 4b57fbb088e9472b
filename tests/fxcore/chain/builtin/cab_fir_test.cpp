// Cabinet convolver against direct convolution: impulses at both ends and at
// partition edges, random filters over many blocks, priming and reset.
#include "fxcore/chain/builtin/cab_fir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Fir {
    // Each Fir owns its own state, so no history carries over between instances.
    std::unique_ptr<CabFirState> st = std::make_unique<CabFirState>();
    std::vector<float> Run(const std::vector<float>& in)
    {
        std::vector<float> out(in.size());
        // Only whole blocks are processed. A shorter remainder would stay 0 in the output, so
        // inputs should be a multiple of the block length.
        for (size_t i = 0; i + kCabFirBlock <= in.size(); i += kCabFirBlock)
            CabFir_Process(st.get(), in.data() + i, out.data() + i);
        return out;
    }
};

// Taps in time order to a table in reverse order.
std::vector<float> Table(const std::vector<float>& h)
{
    // Expects h to hold at least kCabFirTaps values. Tap 0 goes to the last table entry.
    std::vector<float> t(kCabFirTaps);
    for (uint32_t k = 0; k < kCabFirTaps; ++k)
        t[kCabFirTaps - 1 - k] = h[k];
    return t;
}

// out[t] = sum h[k]·x[t-1-k]
std::vector<double> Direct(const std::vector<float>& h, const std::vector<float>& x)
{
    // Samples before the start count as silence, and the extra one-sample delay makes y[0] always
    // 0.
    std::vector<double> y(x.size(), 0.0);
    for (size_t t = 0; t < x.size(); ++t)
        for (size_t k = 0; k < h.size() && k + 1 <= t; ++k)
            y[t] += double(h[k]) * x[t - 1 - k];
    return y;
}

std::vector<float> Noise(size_t n, unsigned seed, float amp = 1.0f)
{
    // The fixed seed makes each run repeat the same signal.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> v(n);
    for (float& s : v)
        s = d(rng);
    return v;
}

TEST(CabFir, ImpulseTapDelaysTheInput)
{
    // 2560 samples, so even the longest delay of 1024 leaves 1536 samples of real output to
    // compare.
    const std::vector<float> x = Noise(64 * 40, 1);
    // Both sides of the 64-sample edge are covered, along with 960 = 15 · 64 and the last tap.
    for (uint32_t tap : {0u, 1u, 63u, 64u, 65u, 511u, 960u, 1023u}) {
        std::vector<float> h(kCabFirTaps, 0.0f);
        h[tap] = 1.0f;
        Fir f;
        CabFir_SetIr(f.st.get(), Table(h).data());
        const std::vector<float> y = f.Run(x);
        double worst = 0;
        for (size_t t = 0; t < x.size(); ++t) {
            // Tap 63 delays by 64 samples, a whole block: y[64] must equal x[0], and everything
            // before it is 0.
            const double want = t >= tap + 1 ? x[t - 1 - tap] : 0.0;
            worst = std::max(worst, std::fabs(y[t] - want));
        }
        EXPECT_LT(worst, 2e-6) << "tap " << tap;
    }
}

TEST(CabFir, MatchesDirectConvolution)
{
    for (unsigned seed : {7u, 8u}) {
        const std::vector<float> h = Noise(kCabFirTaps, seed, 0.1f);
        const std::vector<float> x = Noise(64 * 48, seed + 100);
        Fir f;
        CabFir_SetIr(f.st.get(), Table(h).data());
        const std::vector<float> y = f.Run(x);
        const std::vector<double> want = Direct(h, x);
        double worst = 0;
        for (size_t t = 0; t < x.size(); ++t)
            worst = std::max(worst, std::fabs(y[t] - want[t]));
        EXPECT_LT(worst, 1e-4) << seed;
    }
}

TEST(CabFir, InPlaceBlocks)
{
    const std::vector<float> h = Noise(kCabFirTaps, 3, 0.1f);
    const std::vector<float> x = Noise(64 * 20, 4);
    Fir a, b;
    CabFir_SetIr(a.st.get(), Table(h).data());
    CabFir_SetIr(b.st.get(), Table(h).data());
    const std::vector<float> ref = a.Run(x);
    std::vector<float> buf = x;
    for (size_t i = 0; i < buf.size(); i += 64)
        CabFir_Process(b.st.get(), buf.data() + i, buf.data() + i);
    // Exact equality: a block must be read before its output overwrites it, or the two runs would
    // differ.
    EXPECT_EQ(buf, ref);
}

TEST(CabFir, SilenceStaysExactlySilent)
{
    Fir f;
    CabFir_SetIr(f.st.get(), CabFirDefaultTable);
    for (float v : f.Run(std::vector<float>(64 * 20, 0.0f)))
        ASSERT_EQ(v, 0.0f);
}

TEST(CabFir, PrimedHistorySettlesAtOnce)
{
    // The sum of the taps is the gain for a constant input, so c must settle at c · sum.
    double sum = 0;
    for (uint32_t i = 0; i < kCabFirTaps; ++i)
        sum += CabFirDefaultTable[i];
    for (float c : {0.25f, -0.04f}) {
        Fir f;
        CabFir_SetIr(f.st.get(), CabFirDefaultTable);
        CabFir_Prime(f.st.get(), c);
        // Four blocks are 256 samples, far fewer than the taps, so a history left at zero would
        // still show as a transient here.
        const std::vector<float> y = f.Run(std::vector<float>(64 * 4, c));
        for (float v : y)
            ASSERT_NEAR(v, c * sum, 2e-5) << c;
    }
}

TEST(CabFir, ResetKeepsTheFilter)
{
    std::vector<float> h(kCabFirTaps, 0.0f);
    h[100] = 0.5f;
    Fir f;
    CabFir_SetIr(f.st.get(), Table(h).data());
    // Fills the history with noise, which would leak into the next run if Reset left it in place.
    f.Run(Noise(64 * 5, 9));
    CabFir_Reset(f.st.get());
    std::vector<float> x(64 * 3, 0.0f);
    x[0] = 1.0f;
    const std::vector<float> y = f.Run(x);
    // Tap 100 plus the fixed one-sample delay puts the impulse at sample 101 with height 0.5. This
    // also shows that the filter outlived the reset.
    for (size_t t = 0; t < y.size(); ++t)
        ASSERT_NEAR(y[t], t == 101 ? 0.5f : 0.0f, 1e-6) << t;
    CabFir_SetIr(nullptr, CabFirDefaultTable);
    CabFir_SetIr(f.st.get(), nullptr);
    CabFir_Reset(nullptr);
    CabFir_Prime(nullptr, 1.0f);
}

TEST(CabFir, DefaultTable)
{
    // Listed in time order, while the table is stored reversed, hence the index counted back from
    // the end.
    const float head[] = {0.043472f, 0.217401f, 0.343311f, 0.410464f, 0.535637f, 0.540209f, 0.426787f, 0.227386f};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(CabFirDefaultTable[kCabFirTaps - 1 - k], head[k]) << k;
    double sum = 0, sq = 0, peak = 0;
    uint32_t at = 0;
    for (uint32_t k = 0; k < kCabFirTaps; ++k) {
        const double v = CabFirDefaultTable[kCabFirTaps - 1 - k];
        sum += v;
        sq += v * v;
        // The strict comparison keeps the earliest tap if two have equal magnitude.
        if (std::fabs(v) > peak)
            peak = std::fabs(v), at = k;
    }
    EXPECT_EQ(at, 5u);
    EXPECT_NEAR(sum, -0.1377, 5e-5);
    EXPECT_NEAR(sq, 2.8702, 5e-5);
}

}  // namespace
