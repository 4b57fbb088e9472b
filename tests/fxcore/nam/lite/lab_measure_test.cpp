// What the load measurement sees of methods 23 to 28 on a scripted clock:
// under 23 the per-layer table has its taps column only, a counter read that
// fails inside a block leaves the later stages with ticks and no counts, and
// under 25 to 28 the whole call falls into the output section.
#include "fxcore/nam/lite/lite_arch_testing.h"
#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/namprof.h"
#include "fxcore/nam/lite/nam23.h"
#include "fxcore/nam/nam_test_util.h"
#include "lite_test_model.h"
#include "namprof_script.h"
#include "pmu_fake.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace nam_lite_fast {
namespace {

void Blocks(nam::DSP& model, int count)
{
    std::vector<float> in = namtest::RandomVector(64, 3, 0.5f), out(64);
    float* i = in.data();
    float* o = out.data();
    for (int b = 0; b < count; ++b) {
        model.process(&i, &o, 64);
    }
}

struct Measured : ::testing::Test
{
    namprof_script::ClockScope clock;
    litetest::Model model{33, 64};
    ~Measured() override
    {
        namprof_set(false, false);
        Blocks(*model.owner, 1);
        lite_set_method(1);
    }
};

TEST_F(Measured, MethodTwentyThreeFillsTheTapsColumnOnly)
{
    lite_set_method(23);
    namprof_set(true, false);
    Blocks(*model.owner, 3);
    const std::string report = StdoutOf([] { namprof_report(); });
    const std::string head = "   #  K    d    ring    taps    last\n";
    std::istringstream rows(report.substr(report.find(head) + head.size()));
    for (int l = 0; l < kLiteLayers; ++l) {
        SCOPED_TRACE(l);
        int n = -1, K = 0, d = 0;
        std::string ring, taps, last;
        ASSERT_TRUE(rows >> n >> K >> d >> ring >> taps >> last);
        EXPECT_EQ(n, l);
        EXPECT_EQ(ring, "0.00");
        EXPECT_NE(taps, "0.00");
        EXPECT_EQ(last, "0.00");
    }
}

TEST_F(Measured, LabMethodsFallIntoTheOutputSection)
{
    for (std::uint32_t method = 25; method <= 28; ++method) {
        SCOPED_TRACE(method);
        lite_set_method(method);
        namprof_set(true, false);
        Blocks(*model.owner, 2);
        EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kBlocks].load(), 2u);
        for (int s = 0; s < kSecOutput; ++s) {
            EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kSectionSum + s].load(), 0u) << s;
        }
        EXPECT_GT(g_NamProfRecord.word[NamProfRecord::kSectionSum + kSecOutput].load(), 0u);
        EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kSectionSum + kSecOutput].load(),
                  g_NamProfRecord.word[NamProfRecord::kSectionSum + kSecTotal].load());
    }
}

std::atomic<int> g_ticks{0};
std::uint64_t FailFromTheEighthTick()
{
    if (++g_ticks == 8) {
        pmufake::g.read = pmufake::ReadMode::Error;
    }
    return 24 * static_cast<std::uint64_t>(g_ticks.load());
}

// Ticks: the record's start (1), the input stage (2), layer l (3 + l): the
// read after layer 5's mark fails, so layers 5 on and the head keep ticks only.
TEST(Nam23Drv, FailingCounterReadInsideABlock)
{
    pmufake::Scope fake;
    ASSERT_TRUE(pmu_open());
    litetest::Model model(34, 64);
    std::vector<float> in = namtest::RandomVector(64, 4, 0.5f), out(64);
    NamProfBlock b{};
    b.pmu_on = 1;
    ASSERT_TRUE(pmu_read(b.pmu_prev));
    g_ticks = 0;
    arch::testing::script_clock(FailFromTheEighthTick, 24000000);
    b.t_prev = arch::tick();
    nam23_drv(&model.m, in.data(), out.data(), 64, true, &b);
    arch::testing::real_clock();
    EXPECT_EQ(b.pmu_on, 0);
    EXPECT_GT(b.pmu_extra[kExtraInput][0], 0u);
    for (int l = 0; l < kLiteLayers; ++l) {
        SCOPED_TRACE(l);
        EXPECT_GT(b.taps[l], 0u);
        EXPECT_EQ(b.pmu_layer[l][0] > 0, l < 5);
    }
    EXPECT_GT(b.section[kSecHead], 0u);
    EXPECT_EQ(b.pmu_extra[kExtraHead][0], 0u);
    pmu_close();
}

} // namespace
} // namespace nam_lite_fast
