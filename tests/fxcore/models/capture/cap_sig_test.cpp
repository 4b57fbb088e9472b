// The capture test signals: reads around the end, the test program's layout,
// statelessness of the program, the tone's period and the noise generator
// against an independent hash and Box-Muller transform.
#include "fxcore/models/capture/cap_sig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

std::vector<float> Read(uint32_t mode, uint32_t pos, uint32_t n)
{
    std::vector<float> v(n, 123.0f);
    CapSig_Read(mode, pos, v.data(), n);
    return v;
}

// Written independently of the generator: the Wang-style 32-bit mixer.
uint64_t RefHash(uint64_t x)
{
    x &= 0xFFFFFFFFu;
    x ^= x >> 16;
    x = (x * 0x7FEB352Dull) & 0xFFFFFFFFu;
    x ^= x >> 15;
    x = (x * 0x846CA68Bull) & 0xFFFFFFFFu;
    x ^= x >> 16;
    return x;
}

double RefNoise(uint32_t t, double amplitude)
{
    const uint32_t e = t - t % 2;
    const double u = static_cast<double>((RefHash(e ^ 42) >> 8) + 1) / 16777216.0;
    const double r = std::sqrt(-2.0 * std::log(u));
    const double angle = static_cast<double>(RefHash((e + 1) ^ 42) >> 8) * (2.0 * M_PI / 16777216.0);
    return amplitude * r * (t % 2 ? std::sin(angle) : std::cos(angle));
}

class CapSigTest : public ::testing::Test {
protected:
    void TearDown() override { CapSig_SetFile(nullptr, 0); }
};

TEST_F(CapSigTest, LengthsOfTheFourModes)
{
    const int16_t file[3] = {1, 2, 3};
    CapSig_SetFile(file, 3);
    EXPECT_EQ(CapSig_Length(0), 3u);
    EXPECT_EQ(CapSig_Length(1), 480000u);
    EXPECT_EQ(CapSig_Length(2), 480000u);
    EXPECT_EQ(CapSig_Length(3), 240000u);
    EXPECT_EQ(CapSig_Length(4), 0u);
    CapSig_SetFile(file, 0);
    EXPECT_EQ(CapSig_Length(0), 0u);
    // A null pointer never keeps a count.
    CapSig_SetFile(nullptr, 3);
    EXPECT_EQ(CapSig_Length(0), 0u);
}

TEST_F(CapSigTest, FileReadsAtPastAndAcrossTheEnd)
{
    const int16_t file[5] = {0, 16384, -32768, 32767, -1};
    CapSig_SetFile(file, 5);
    struct Case {
        uint32_t pos, n;
        std::vector<float> want;
    };
    const float k = 3.0517578e-5f;
    const Case cases[] = {
        {0, 5, {0.0f, 0.5f, -1.0f, 32767 * k, -k}},
        {3, 4, {32767 * k, -k, 0.0f, 0.0f}},   // across the end: tail, then zeros
        {5, 3, {0.0f, 0.0f, 0.0f}},            // at the end
        {9, 2, {0.0f, 0.0f}},                  // past the end
        {1, 1, {0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos << " n " << c.n);
        EXPECT_EQ(Read(0, c.pos, c.n), c.want);
    }
    CapSig_SetFile(nullptr, 0);
    EXPECT_EQ(Read(0, 0, 4), std::vector<float>(4, 0.0f));
}

TEST_F(CapSigTest, UnknownModeReadsZerosAndPrepareIsHarmless)
{
    CapSig_Prepare(7);
    EXPECT_EQ(Read(4, 0, 8), std::vector<float>(8, 0.0f));
    EXPECT_EQ(Read(0xFFFFFFFFu, 100, 3), std::vector<float>(3, 0.0f));
}

TEST_F(CapSigTest, ToneAndSweepEndWithTheirLength)
{
    for (uint32_t mode : {1u, 2u}) {
        CapSig_Prepare(mode);
        // Stateful modes start at phase 0 wherever the first read starts.
        const std::vector<float> v = Read(mode, 479998, 6);
        EXPECT_EQ(v[0], 0.0f);
        EXPECT_NE(v[1], 0.0f);
        EXPECT_EQ(v[2], 0.0f);
        EXPECT_EQ(v[5], 0.0f);
        EXPECT_EQ(Read(mode, 480000, 2), std::vector<float>(2, 0.0f));
    }
}

TEST_F(CapSigTest, ProgramSilentThenFirstSweepStartsAtZero)
{
    const std::vector<float> head = Read(3, 0, 4800);
    EXPECT_EQ(head, std::vector<float>(4800, 0.0f));
    const std::vector<float> s = Read(3, 4800, 64);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_NE(s[1], 0.0f);
    // The first sweep at amplitude 0.002.
    const std::vector<float> mid = Read(3, 4800, 38400);
    float peak = 0.0f;
    for (float x : mid)
        peak = std::max(peak, std::fabs(x));
    EXPECT_NEAR(peak, 0.002f, 1e-5f);
    EXPECT_EQ(Read(3, 240000, 8), std::vector<float>(8, 0.0f));
    EXPECT_EQ(Read(3, 1000000, 8), std::vector<float>(8, 0.0f));
    // Across the end.
    const std::vector<float> tail = Read(3, 239998, 4);
    EXPECT_EQ(tail[2], 0.0f);
    EXPECT_EQ(tail[3], 0.0f);
}

TEST_F(CapSigTest, ProgramSegmentsAtTheirPositions)
{
    // Starts of sweeps read 0.0, silences read 0.0, noise is non-zero at its start.
    struct Case {
        uint32_t pos;
        bool silent;
    };
    const Case cases[] = {{43200, true}, {52799, true}, {91200, true}, {139200, true}, {143999, true},
                          {144000, false}, {168000, false}, {192000, false}, {216000, false}, {239999, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        const float v = Read(3, c.pos, 1)[0];
        if (c.silent)
            EXPECT_EQ(v, 0.0f);
        else
            EXPECT_NE(v, 0.0f);
    }
    EXPECT_EQ(Read(3, 52800, 1)[0], 0.0f);   // second sweep starts at phase 0
    EXPECT_EQ(Read(3, 100800, 1)[0], 0.0f);  // third sweep
}

TEST_F(CapSigTest, ProgramInBlocksFromAnyStartEqualsSampleBySample)
{
    for (uint32_t start : {0u, 1u, 4790u, 43170u, 143990u, 167999u, 239950u}) {
        SCOPED_TRACE(start);
        std::vector<float> blocks(64 * 5), single(64 * 5);
        for (uint32_t b = 0; b < 5; ++b)
            CapSig_Read(3, start + 64 * b, blocks.data() + 64 * b, 64);
        for (uint32_t i = 0; i < single.size(); ++i)
            CapSig_Read(3, start + i, &single[i], 1);
        EXPECT_EQ(blocks, single);
        // Reading again gives the same: no hidden state.
        std::vector<float> again(64 * 5);
        CapSig_Read(3, start, again.data(), 64 * 5);
        EXPECT_EQ(again, single);
    }
}

TEST_F(CapSigTest, ProgramSweepFollowsItsFormula)
{
    // Sweep 3 (amplitude 0.5) from 100800, N = 38400.
    for (uint32_t t : {1u, 100u, 5000u, 38399u}) {
        const double T = 38400.0 / 48000.0;
        const double phase = T * 2.0 * M_PI * 10.0 / std::log(2000.0) *
                             (std::exp(t * std::log(2000.0) / 48000.0 / T) - 1.0);
        EXPECT_NEAR(Read(3, 100800 + t, 1)[0], 0.5 * std::sin(phase), 1e-6) << t;
    }
}

TEST_F(CapSigTest, NoiseMatchesIndependentHashAndBoxMuller)
{
    struct Seg {
        uint32_t start;
        double amplitude;
    };
    const Seg segs[] = {{144000, 0.001}, {168000, 0.01}, {192000, 0.05}, {216000, 0.2}};
    for (const Seg& s : segs) {
        for (uint32_t t = 0; t < 24000; t += 997) {
            for (uint32_t d : {0u, 1u}) {
                const double want = std::clamp(RefNoise(t + d, s.amplitude), -1.0, 1.0);
                EXPECT_NEAR(Read(3, s.start + t + d, 1)[0], want, 2e-6 * s.amplitude + 1e-7)
                    << "segment at " << s.start << " t " << t + d;
            }
        }
    }
    for (uint32_t x : {0u, 1u, 42u, 0xFFFFFFFFu, 0x12345678u})
        EXPECT_EQ(CapSig_Hash(x), RefHash(x));
    // Clamped at full scale: the loudest noise stays within -1..1.
    float peak = 0.0f;
    for (float v : Read(3, 216000, 24000))
        peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.6f);
}

TEST_F(CapSigTest, TonePreparedStartsAtZeroAndRepeatsEvery48Samples)
{
    CapSig_Prepare(1);
    const std::vector<float> v = Read(1, 0, 48 * 40);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_NEAR(v[12], 1.0f, 1e-6f);  // a quarter turn
    for (uint32_t i = 48; i < v.size(); ++i)
        EXPECT_NEAR(v[i], v[i - 48], 2e-5f) << i;  // float phase steps: rounding only
    // The phase carries over between reads, the position is not used.
    const std::vector<float> next = Read(1, 0, 1);
    EXPECT_NEAR(next[0], v[0], 3e-4f);
    CapSig_Prepare(1);
    EXPECT_EQ(Read(1, 999, 1)[0], 0.0f);
}

TEST_F(CapSigTest, SweepStartsAt20HzAndCarriesItsPhase)
{
    CapSig_Prepare(2);
    std::vector<float> a(64), b(64);
    CapSig_Read(2, 0, a.data(), 32);
    CapSig_Read(2, 32, a.data() + 32, 32);
    CapSig_Prepare(2);
    CapSig_Read(2, 0, b.data(), 64);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0], 0.0f);
    // 20 Hz: phase step 20 * 2pi / 48000 at first.
    EXPECT_NEAR(a[1], std::sin(20.0 * 2.0 * M_PI / 48000.0), 1e-6);
}

}  // namespace
