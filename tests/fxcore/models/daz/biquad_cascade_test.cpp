// The cascade gives, bit for bit, the samples and states of its sections run
// one after another, for every count a bank can hold and for short blocks,
// over several blocks (the states carry).
#include "fxcore/models/daz/biquad_cascade.h"
#include "fxcore/core/audio/dsp/biquad_section.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Wraps modulo 2^32. The low eight bits are dropped because the remaining 24 fit a float exactly,
// which puts the fraction in [0, 1).
struct Lcg {
    uint32_t s;
    float Next(float lo, float hi)
    {
        s = s * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(s >> 8) / float(1u << 24);
    }
};

// Stable sections with poles inside the unit circle and unequal gains.
std::vector<float> Sections(int count, uint32_t seed)
{
    Lcg r{seed};
    std::vector<float> c(5 * size_t(count));
    for (int s = 0; s < count; ++s) {
        // The poles sit at radius·e^(±i·angle), so a radius of at most 0.97 keeps the last
        // coefficient above about -0.941 and the section stable.
        const float radius = r.Next(0.2f, 0.97f), angle = r.Next(0.05f, 3.0f);
        c[5 * s + 0] = r.Next(0.3f, 1.2f);
        c[5 * s + 1] = r.Next(-1.0f, 1.0f);
        c[5 * s + 2] = r.Next(-0.5f, 0.5f);
        c[5 * s + 3] = 2.0f * radius * std::cos(angle);  // added-feedback form
        c[5 * s + 4] = -radius * radius;
    }
    return c;
}

// Each section filters the whole buffer in place, so its output is the next one's input. The loop
// stops at kBiquadCascadeMax, so the test also requires the cascade to leave the states of
// sections past that limit unchanged.
void Serial(const std::vector<float>& c, std::vector<float>& st, int count, float* buf, int frames)
{
    for (int s = 0; s < count && s < kBiquadCascadeMax; ++s)
        BiquadSection_Run(FxBiquadCoef{c[5 * s], c[5 * s + 1], c[5 * s + 2], c[5 * s + 3], c[5 * s + 4]},
                          st.data() + 4 * s, buf, frames);
}

bool Same(const std::vector<float>& a, const std::vector<float>& b)
{
    // Comparing bytes is stricter than ==: it tells -0 from +0 and accepts a NaN only with the
    // same bits.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(BiquadCascade, EqualsTheSectionsInSeriesBitForBit)
{
    struct Case {
        int count, frames, blocks;
    };
    const Case cases[] = {{1, 64, 3}, {2, 64, 3}, {7, 64, 3},  {8, 64, 3}, {9, 64, 3}, {16, 64, 2},
                          {31, 64, 3}, {32, 64, 4}, {33, 64, 2}, {47, 64, 2}, {48, 64, 4}, {48, 1, 5},
                          {48, 5, 4}, {20, 7, 6},  {3, 2, 5},  {60, 64, 2}, {16, 15, 3}, {10, 13, 3},
                          {12, 30, 3}, {24, 17, 3}, {40, 9, 3},  {17, 64, 3}};
    // Where the processor has AVX-512, also with the eight-lane pass.
    for (const bool wide : {true, false}) {
        BiquadCascade_AllowWide(wide);
        for (const Case& k : cases) {
            // The seeds depend on the case alone, so both wide settings see identical data; {8,
            // 64} gives 8·31 + 64 = 312.
            const std::vector<float> c = Sections(k.count, uint32_t(k.count * 31 + k.frames));
            std::vector<float> stA(4 * size_t(k.count)), stB(4 * size_t(k.count));
            Lcg r{uint32_t(k.count)};
            for (float& v : stA)
                v = r.Next(-0.3f, 0.3f);
            // Both sides start from the same nonzero states and are never synchronised again, so a
            // difference in one block would carry into the next.
            stB = stA;
            for (int b = 0; b < k.blocks; ++b) {
                std::vector<float> a(size_t(k.frames)), want;
                for (float& v : a)
                    v = r.Next(-1.0f, 1.0f);
                // Both runs overwrite their buffer, so the reference needs its copy of the input
                // before the cascade runs.
                want = a;
                BiquadCascade_Run(c.data(), stA.data(), k.count, a.data(), k.frames);
                Serial(c, stB, k.count, want.data(), k.frames);
                ASSERT_TRUE(Same(a, want)) << k.count << " sections, " << k.frames << " frames, block " << b
                                              << (wide ? "" : ", eight lanes");
                ASSERT_TRUE(Same(stA, stB)) << k.count << " sections, " << k.frames << " frames, block " << b
                                              << (wide ? "" : ", eight lanes");
            }
        }
    }
    // The last pass left the setting at false; put it back for whatever runs next.
    BiquadCascade_AllowWide(true);
}

TEST(BiquadCascade, NothingRunsOnEmptyInput)
{
    const std::vector<float> c = Sections(4, 9);
    std::vector<float> st(16, 0.25f);
    float buf[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    BiquadCascade_Run(c.data(), st.data(), 4, buf, 0);
    BiquadCascade_Run(c.data(), st.data(), 0, buf, 4);
    EXPECT_EQ(buf[0], 1.0f);
    EXPECT_EQ(buf[3], 4.0f);
    for (float v : st)
        EXPECT_EQ(v, 0.25f);
}

}  // namespace
