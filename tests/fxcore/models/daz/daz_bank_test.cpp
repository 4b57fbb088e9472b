// DAZ filter banks: target synthesis from a test network and the morphing
// cascade (block counts, jumps, unstable targets, whole-design hand-over).
#include "fxcore/models/daz/daz_bank.h"
#include "fxcore/models/biquad.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

// Test network: out[i] = bias[i] + slope[i]·in[0].
struct DazNetwork {
    // Three outputs per section (frequency, gain, q) are followed by one overall gain. Thirteen is
    // therefore enough for four sections, with the overall gain at index 12; with one section it
    // is at index 3.
    float bias[13];
    float slope[13];
    std::atomic<int> calls{0};
};

// Stands in for the real network when the bank code calls it. It fills all 13 outputs whatever the
// section count. The cast drops const just to count calls, which is legal because the tests'
// networks are not const objects.
void DazPrm_RunNetwork(const DazNetwork* net, const float* in, float* out, float*)
{
    const_cast<DazNetwork*>(net)->calls++;
    for (int i = 0; i < 13; ++i)
        out[i] = net->bias[i] + net->slope[i] * in[0];
}

namespace {

// Element 0 receives the groups' pre sets and element 1 their post sets. After the reset a
// section's first coefficient is 1, which the tests use to recognise sections that were not
// written.
std::unique_ptr<DazBankTargets[]> Banks()
{
    auto b = std::make_unique<DazBankTargets[]>(2);
    for (int i = 0; i < 2; ++i) {
        b[i].seq.store(0);
        DazBank_ResetTargets(&b[i]);
    }
    return b;
}

// Describes a set of one section driven by one knob; first is its place in the bank, so its
// coefficients start at 5·first. The set keeps a pointer to net, which must outlive any synthesis
// using it.
DazBankSet OneSection(const DazNetwork* net, int knob, int kind, int first)
{
    DazBankSet s{};
    s.present = 1;
    s.src[0] = knob;
    s.srcCount = 1;
    s.kinds[0] = kind;
    s.sectionCount = 1;
    s.p0Min[0] = 100.0f;
    s.p0Max[0] = 30000.0f;  // acts as 24000
    s.p1Min = -12.0f;
    s.p1Max = 6.0f;
    s.tMin = -6.0f;
    s.tMax = 6.0f;
    s.p2Min = 0.5f;
    s.p2Max = 4.0f;
    s.network = net;
    s.firstSection = first;
    return s;
}

void ExpectSection(const float* got, const float* want)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(got[i], want[i]) << "coefficient " << i;
}

#ifndef DAZ_BANK_THREAD_TEST
TEST(DazBankSynth, NetworkOutputsBecomeSections)
{
    DazNetwork net{};
    auto banks = Banks();
    DazBankDesc d{};
    d.groupCount = 1;
    d.groups[0].pre = OneSection(&net, 2, 0, 3);
    const float knobs[8] = {};
    // The mask has one bit per knob, and bit 2 matches the set's source. The set's first section
    // is 3, so the result lands at coef[15].
    DazBank_Synthesize(&d, banks.get(), knobs, 1u << 2);
    EXPECT_EQ(net.calls.load(), 1);
    // σ(0): halfway to the capped maximum; tanh 0: 0 dB; softplus 0 = ln 2.
    float want[5];
    Biquad_Design(want, 0, 100.0f + (24000.0f - 100.0f) * 0.5f, 0.5f + std::log(2.0f), 0.0f, 48000.0f);
    ExpectSection(&banks[0].coef[15], want);
    EXPECT_EQ(banks[0].coef[0], 1.0f);  // other sections untouched
    EXPECT_EQ(banks[1].coef[15], 1.0f);
}

TEST(DazBankSynth, RangesAndOverallGain)
{
    // Saturated outputs (±40, ±100) test the ends of the ranges, the others the curves between. In
    // the third row the gain is 12·tanh(0.5), about 5.55 dB, and q is 0.5 + ln(1 + e), about 1.81.
    // In the fourth, 0.5 + 25 is limited to 4.
    struct Case {
        float o1, o2, o3;   // frequency, gain, q outputs
        float t;            // overall gain output
        float f, g, q, tDb;
    } cases[] = {
        {40.0f, 40.0f, 100.0f, 0.0f, 24000.0f, 6.0f, 4.0f, 0.0f},         // gain 12 limited to 6, q to 4
        {-40.0f, -40.0f, -100.0f, 40.0f, 100.0f, -12.0f, 0.5f, 6.0f},     // q p2Min + 0, T at its top
        {0.0f, 0.5f, 1.0f, -40.0f, 12050.0f, 12.0f * std::tanh(0.5f), 0.5f + std::log1p(std::exp(1.0f)), -6.0f},
        {0.0f, 0.0f, 25.0f, 0.0f, 12050.0f, 0.0f, 4.0f, 0.0f},           // softplus above 20 is x
    };
    for (const Case& c : cases) {
        DazNetwork net{};
        net.bias[0] = c.o1;
        net.bias[1] = c.o2;
        net.bias[2] = c.o3;
        net.bias[3] = c.t;
        auto banks = Banks();
        DazBankDesc d{};
        d.groupCount = 1;
        d.groups[0].post = OneSection(&net, 0, 1, 0);
        const float knobs[8] = {};
        DazBank_Synthesize(&d, banks.get(), knobs, 1u);
        float want[5];
        Biquad_Design(want, 1, c.f, c.q, c.g, 48000.0f);
        // Decibels to a linear factor, exp(dB/20·ln 10): 6 dB gives about 1.995. It scales just
        // the three feedforward coefficients, since touching the feedback pair would move the
        // poles.
        const float k = std::exp(c.tDb * 0.05f * 2.3025851f);
        want[0] *= k, want[1] *= k, want[2] *= k;
        ExpectSection(&banks[1].coef[0], want);
    }
}

TEST(DazBankSynth, UnchangedKnobsKeepTheirTargets)
{
    DazNetwork a{}, b{};
    a.bias[1] = 1.0f;
    b.bias[1] = -1.0f;
    auto banks = Banks();
    DazBankDesc d{};
    d.groupCount = 2;
    d.groups[0].pre = OneSection(&a, 1, 0, 0);
    d.groups[1].pre = OneSection(&b, 5, 2, 1);
    d.groups[1].post = OneSection(&b, 5, 2, 0);
    float knobs[8] = {};
    // Knob 5 feeds both sets of group 1, hence two runs of b. Its gain output of -1 asks for about
    // -9.1 dB, which moves section 1 off its reset value.
    DazBank_Synthesize(&d, banks.get(), knobs, 1u << 5);
    EXPECT_EQ(a.calls.load(), 0);
    EXPECT_EQ(b.calls.load(), 2);
    EXPECT_EQ(banks[0].coef[0], 1.0f);
    EXPECT_NE(banks[0].coef[5], 1.0f);
    // Knob 3 feeds no set, so its bit adds no run; knob 1 runs a once, and b stays at two.
    DazBank_Synthesize(&d, banks.get(), knobs, (1u << 1) | (1u << 3));
    EXPECT_EQ(a.calls.load(), 1);
    EXPECT_EQ(b.calls.load(), 2);
    DazBank_Synthesize(&d, banks.get(), knobs, 0u);
    EXPECT_EQ(a.calls.load() + b.calls.load(), 3);
    // Sets that are absent or have no sources are skipped.
    d.groups[0].pre.srcCount = 0;
    d.groups[1].pre.present = 0;
    d.groups[1].post.present = 0;
    DazBank_Synthesize(&d, banks.get(), knobs, ~0u);
    EXPECT_EQ(a.calls.load() + b.calls.load(), 3);
}

// Cascade over one bank of n sections with plain arrays.
struct Cascade {
    std::unique_ptr<DazBankTargets> t = std::make_unique<DazBankTargets>();
    float cur[kDazBankSections * 5] = {};
    float st[kDazBankSections * 4] = {};
    uint32_t jump = 1, countdown = 0;
    Cascade()
    {
        t->seq.store(0);
        DazBank_ResetTargets(t.get());
    }
    // Writes the target directly, without synthesis or a change to seq; the tests using it do
    // everything on one thread.
    void SetTarget(int i, const float* c)
    {
        for (int k = 0; k < 5; ++k)
            t->coef[5 * i + k] = c[k];
    }
    // Runs on silence and drops the output, as the callers look at coefficients and counters. The
    // buffer has at least one element, so its pointer is valid even for zero frames.
    void Block(int n, float rate, int frames = 64)
    {
        std::vector<float> buf(std::max(frames, 1), 0.0f);
        DazBank_RunCascade(t.get(), cur, st, n, &jump, &countdown, buf.data(), frames, rate);
    }
};

TEST(DazCascade, ReachesTheTargetInTheStatedBlocks)
{
    float a[5], b[5];
    Biquad_Design(a, 0, 500.0f, 1.0f, 6.0f, 48000.0f);
    Biquad_Design(b, 2, 3000.0f, 0.7f, -9.0f, 48000.0f);
    // The rate is the share of the way covered per block: 1/0.1 gives 10 blocks, and 1/0.26666668,
    // or 3.75, takes 4 whole ones. A rate of 0 lands in one block.
    struct {
        float rate;
        int blocks;
    } cases[] = {{0.26666668f, 4}, {0.0f, 1}, {1.0f, 1}, {0.1f, 10}, {0.0026666668f, 375}};
    for (auto [rate, blocks] : cases) {
        Cascade c;
        c.SetTarget(0, a);
        c.SetTarget(1, a);
        c.Block(2, rate);  // the jump takes the first targets at once
        ExpectSection(c.cur, a);
        EXPECT_EQ(c.jump, 0u);
        c.SetTarget(0, b);
        c.SetTarget(1, b);
        for (int k = 1; k <= blocks; ++k) {
            c.Block(2, rate);
            if (k == 1 && blocks > 1) {  // a straight line: 1/blocks of the way
                for (int i = 0; i < 5; ++i)
                    EXPECT_NEAR(c.cur[i], a[i] + (b[i] - a[i]) / blocks, 1e-6) << rate;
            }
            // The match must be exact to the bit at the last block and absent before it, so a
            // morph that merely ends close through accumulated rounding fails. Two sections show
            // that they arrive together.
            const bool there = std::memcmp(c.cur, b, sizeof b) == 0 && std::memcmp(c.cur + 5, b, sizeof b) == 0;
            EXPECT_EQ(there, k == blocks) << "rate " << rate << " block " << k;
        }
        EXPECT_EQ(c.countdown, 0u);
    }
}

TEST(DazCascade, NeverMorphsTowardsAnUnstableTarget)
{
    float a[5];
    Biquad_Design(a, 1, 200.0f, 0.7f, 3.0f, 48000.0f);
    // With added feedback a section is stable when |a2| < 1 and |a1| < 1 - a2. The second row has
    // 1.5 against 1.2, which puts a pole near 1.35. NaN compares false with everything, so only a
    // check that asks for stability rejects it.
    const float unstable[][5] = {
        {1.0f, 0.0f, 0.0f, 0.0f, -1.0f},    // a2 = -1
        {1.0f, 0.0f, 0.0f, 1.5f, -0.2f},    // |a1| ≥ 1 - a2
        {1.0f, 0.0f, 0.0f, NAN, 0.0f},
    };
    for (const auto& u : unstable) {
        Cascade c;
        c.SetTarget(0, a);
        c.Block(1, 0.25f);
        c.SetTarget(0, u);
        // Ten blocks exceed the four that a rate of 0.25 needs, so a morph that was merely slow to
        // start would show.
        for (int k = 0; k < 10; ++k)
            c.Block(1, 0.25f);
        ExpectSection(c.cur, a);
        c.jump = 1;  // not even a jump lands on it
        c.Block(1, 0.25f);
        ExpectSection(c.cur, a);
    }
}

TEST(DazCascade, JumpTakesEveryTargetInOneBlock)
{
    Cascade c;
    float t[3][5];
    for (int i = 0; i < 3; ++i) {
        Biquad_Design(t[i], i, 300.0f * (i + 1), 0.9f, 4.0f - 3.0f * i, 48000.0f);
        c.SetTarget(i, t[i]);
    }
    // Clearing the initial jump makes the block morph from zero coefficients; at 0.01 that takes
    // about 100 blocks, so the countdown is still far from done when the jump arrives.
    c.jump = 0;
    c.Block(3, 0.01f);  // a long morph starts
    EXPECT_GT(c.countdown, 10u);
    c.jump = 1;
    c.Block(3, 0.01f);
    for (int i = 0; i < 3; ++i)
        ExpectSection(c.cur + 5 * i, t[i]);
    EXPECT_EQ(c.countdown, 0u);
    EXPECT_EQ(c.jump, 0u);
}

// Sections on their targets stay there, a pending countdown still runs down
// one a block and a jump still clears it; one section off its target morphs
// while the others keep theirs.
TEST(DazCascade, SettledSectionsKeepTheirCoefficients)
{
    Cascade c;
    float t[3][5];
    for (int i = 0; i < 3; ++i) {
        Biquad_Design(t[i], i, 400.0f * (i + 1), 0.8f, 5.0f - 4.0f * i, 48000.0f);
        c.SetTarget(i, t[i]);
    }
    c.Block(3, 0.25f);  // the jump lands on them
    // Set by hand, since sections already on their targets would not start a countdown themselves.
    c.countdown = 3;
    c.Block(3, 0.25f);
    for (int i = 0; i < 3; ++i)
        ExpectSection(c.cur + 5 * i, t[i]);
    EXPECT_EQ(c.countdown, 2u);
    c.jump = 1;
    c.Block(3, 0.25f);
    EXPECT_EQ(c.countdown, 0u);
    EXPECT_EQ(c.jump, 0u);
    float off[5];
    Biquad_Design(off, 0, 900.0f, 0.8f, -6.0f, 48000.0f);
    // Moving one target starts a new morph of 1/0.25 = 4 blocks, of which the next block uses one,
    // leaving 3.
    c.SetTarget(1, off);
    c.Block(3, 0.25f);  // four blocks: a quarter of the way
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(c.cur[5 + k], t[1][k] + (off[k] - t[1][k]) / 4.0f, 1e-6);
    ExpectSection(c.cur, t[0]);
    ExpectSection(c.cur + 10, t[2]);
    EXPECT_EQ(c.countdown, 3u);
}

TEST(DazCascade, EmptyBanksAndEmptyBlocks)
{
    Cascade c;
    c.jump = 0;
    c.countdown = 3;
    // With no sections there is nothing to morph, yet the counters must advance as usual: 3 goes
    // to 2, and a later jump clears the rest.
    c.Block(0, 0.5f);
    EXPECT_EQ(c.countdown, 2u);
    c.jump = 1;
    c.Block(0, 0.5f);
    EXPECT_EQ(c.countdown, 0u);
    EXPECT_EQ(c.jump, 0u);
    // No frames: neither morph nor filter.
    c.jump = 1;
    float buf[4] = {1, 2, 3, 4};
    // Called directly so that the buffer can be inspected. The jump must stay pending, to be taken
    // by the next block that has frames.
    DazBank_RunCascade(c.t.get(), c.cur, c.st, 2, &c.jump, &c.countdown, buf, 0, 0.5f);
    EXPECT_EQ(c.jump, 1u);
    EXPECT_EQ(c.cur[0], 0.0f);
    EXPECT_EQ(buf[0], 1.0f);
}

TEST(DazCascade, FiltersInSeries)
{
    Cascade c;
    float s[2][5];
    Biquad_Design(s[0], 0, 800.0f, 2.0f, 9.0f, 48000.0f);
    Biquad_Design(s[1], 2, 4000.0f, 0.7f, -6.0f, 48000.0f);
    c.SetTarget(0, s[0]);
    c.SetTarget(1, s[1]);
    std::vector<float> buf(256);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = std::sin(0.05f * float(i)) + (i == 3 ? 1.0f : 0.0f);
    // The reference is a double-precision direct form with added feedback. It is copied before the
    // cascade overwrites buf, and each section's output is written back as the next one's input.
    std::vector<double> ref(buf.begin(), buf.end());
    for (int k = 0; k < 2; ++k) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : ref) {
            const double y = s[k][0] * v + s[k][1] * x1 + s[k][2] * x2 + s[k][3] * y1 + s[k][4] * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = y;
        }
    }
    // Four blocks of 64 share c.st, so a state lost at a block edge would show up against the
    // unbroken reference. The first block takes the jump, after which the coefficients stay
    // constant.
    for (size_t i = 0; i < buf.size(); i += 64)
        DazBank_RunCascade(c.t.get(), c.cur, c.st, 2, &c.jump, &c.countdown, buf.data() + i, 64, 0.5f);
    for (size_t i = 0; i < buf.size(); ++i)
        ASSERT_NEAR(buf[i], ref[i], 1e-4) << i;
}

#else
// The audio thread takes whole designs while the control side keeps replacing them.
TEST(DazCascadeConcurrency, AudioNeverMixesTwoDesigns)
{
    constexpr int kSections = 4;
    DazNetwork net{};
    for (int i = 0; i < kSections; ++i) {
        // At knob 1 the frequency output becomes σ(2), about 0.88 of the range instead of half,
        // and the gain 12·tanh(-1.5), about -10.9 dB. Both designs thus differ in every section.
        net.slope[3 * i] = 2.0f;       // frequency follows the knob
        net.slope[3 * i + 1] = -1.5f;  // and so does the gain
    }
    net.bias[3 * kSections] = 0.3f;
    DazBankDesc d{};
    d.groupCount = 1;
    DazBankSet& s = d.groups[0].pre;
    s = OneSection(&net, 0, 0, 0);
    // OneSection filled just the first entry, so the arrays are set again below; the gain, q and
    // overall ranges are single values shared by the four sections.
    s.sectionCount = kSections;
    for (int i = 0; i < kSections; ++i) {
        s.kinds[i] = i % 3;
        s.p0Min[i] = 100.0f * (i + 1);
        s.p0Max[i] = 8000.0f;
    }
    // The two designs, for knob 0 and knob 1.
    float design[2][kSections * 5];
    // Both designs are computed before the writer starts, so they are complete references for the
    // byte comparisons below.
    for (int k = 0; k < 2; ++k) {
        auto b = Banks();
        const float knobs[8] = {float(k)};
        DazBank_Synthesize(&d, b.get(), knobs, 1u);
        std::memcpy(design[k], b[0].coef, sizeof design[k]);
    }
    // If the designs were equal, a mixture could not be told apart. Failing here is also possible
    // without a thread left to join.
    ASSERT_NE(std::memcmp(design[0], design[1], sizeof design[0]), 0);

    auto banks = Banks();
    std::atomic<bool> stop{false};
    std::atomic<int> published{0};
    std::thread writer([&] {
        for (int n = 0; !stop.load(std::memory_order_relaxed); ++n) {
            const float knobs[8] = {float(n & 1)};
            DazBank_Synthesize(&d, banks.get(), knobs, 1u);
            published.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Two finished syntheses mean that both designs have been written. Reading earlier could
    // return the reset coefficients, which match neither design and would count as mixed.
    while (published.load() < 2)
        std::this_thread::yield();
    float cur[kSections * 5] = {}, st[kSections * 4] = {};
    uint32_t countdown = 0;
    int mixed = 0, seen[2] = {0, 0};
    // Until both designs have been taken a number of times (bounded in time for
    // slow emulated runs).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int block = 0; (seen[0] < 200 || seen[1] < 200) && block < 400000; ++block) {
        // The clock is read once in 1024 blocks, to keep the loop busy with reading targets.
        if ((block & 1023) == 0 && std::chrono::steady_clock::now() > until)
            break;
        // Asks for a jump in every block, so a successful block copies a whole target and no morph
        // leaves values between the designs.
        uint32_t jump = 1;
        float x = 0.0f;
        DazBank_RunCascade(&banks[0], cur, st, kSections, &jump, &countdown, &x, 1, 1.0f);
        if (jump != 0)
            continue;  // the writer was busy: the block kept its coefficients
        if (std::memcmp(cur, design[0], sizeof cur) == 0)
            ++seen[0];
        else if (std::memcmp(cur, design[1], sizeof cur) == 0)
            ++seen[1];
        else
            ++mixed;
    }
    // The writer uses locals by reference and must be joined before they go away; destroying a
    // joinable std::thread would end the program.
    stop = true;
    writer.join();
    // One sighting of each design is enough, since the time limit may end the loop before 200.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_EQ(mixed, 0);
}

#endif

}  // namespace
