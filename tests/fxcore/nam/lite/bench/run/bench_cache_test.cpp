// Section E's measurement with bodies of its own on a scripted 24 MHz timer,
// the cold pages, the DCZID line, the labels and the per-line rows; on the
// instrument's build every run body once under qemu.
#include "fxcore/nam/lite/bench/bench_state.h"
#include "fxcore/nam/lite/bench/run/bench_cache.h"
#include "fxcore/nam/lite/lite_arch_testing.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nam_lite_fast {
namespace {

// Checks the cache benchmarks' arithmetic and text with fixed inputs, then runs the real measuring
// bodies on aarch64. Timer24 replaces the global timer rate and cycles per tick, so tick
// conversions have known results, and puts both back on destruction. The tests on cold pages and
// on real bodies first forget any earlier preparation and prepare anew, since they rely on shared
// benchmark state. Printed output is captured through StdoutOf and compared as text.
struct Timer24 : ::testing::Test
{
    double saved_hz = g_BenchTimerHz, saved_cpt = g_BenchCyclesPerTick;
    Timer24()
    {
        g_BenchTimerHz = 24e6;
        g_BenchCyclesPerTick = 62.5;
    }
    ~Timer24() override
    {
        g_BenchTimerHz = saved_hz;
        g_BenchCyclesPerTick = saved_cpt;
    }
};

TEST_F(Timer24, SeventeenthTotalAndTheAddendDecideTheExclusion)
{
    // Per attempt: 31 runs of total 40 and one of 40 x 1.25 + 12 (kept) or + 13 (left out).
    int run = 0, attempt = 0;
    std::uint64_t long_total = 62;
    auto body = [&]() {
        const int i = run++ % 32;
        if (i == 0) {
            ++attempt;
        }
        // The attempt's group mean: main = attempt for the regular runs.
        if (i == 31) {
            return BenchIntervals{1000, 0, long_total};
        }
        return BenchIntervals{static_cast<std::uint64_t>(attempt), 2, 40};
    };
    BenchResult r = bench_measure(body);
    EXPECT_EQ(r.attempts, 672);
    EXPECT_EQ(r.count, 21);
    EXPECT_EQ(r.excluded, 0); // 62 = 1.25 x 40 + 12 stays
    // attempt must restart as well: carried on, the groups' values would run from 22 to 42 instead
    // of 1 to 21.
    run = attempt = 0;
    long_total = 63;
    r = bench_measure(body);
    // 63 exceeds the limit of 62, so one run in each of the 21 groups drops out, taking its 1000
    // and its issue of 0 with it.
    EXPECT_EQ(r.excluded, 21);
    EXPECT_DOUBLE_EQ(r.median, 11.0); // the 11th of the group means 1 .. 21
    EXPECT_DOUBLE_EQ(r.min, 1.0);
    EXPECT_DOUBLE_EQ(r.issue, 2.0);
    EXPECT_EQ(r.pmu_l1d, -1.0);
    EXPECT_EQ(r.pmu_l2, -1.0);
}

TEST(BenchCache, ColdPagesWalkTheWorkArea)
{
    testing::forget_prepare();
    (void)StdoutOf([] { bench_prepare(); });
    ASSERT_NE(g_BenchState.work_area, nullptr);
    g_BenchColdPage = 0;
    std::vector<unsigned char*> pages;
    for (int i = 0; i < 513; ++i) {
        pages.push_back(bench_prepare_cold_page());
    }
    unsigned char* w = g_BenchState.work_area;
    // Each call steps 167 pages modulo 512: the fourth gives 4 x 167 - 512 = 156. 167 is odd and
    // so shares no factor with 512, which is why 512 calls visit every page once and the next
    // repeats the first.
    EXPECT_EQ(pages[0], w + 167 * 4096);
    EXPECT_EQ(pages[1], w + 334 * 4096);
    EXPECT_EQ(pages[2], w + 501 * 4096);
    EXPECT_EQ(pages[3], w + 156 * 4096);
    EXPECT_EQ(pages[512], pages[0]);
    std::vector<unsigned char*> sorted(pages.begin(), pages.begin() + 512);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

TEST(BenchCache, DczidLine)
{
    struct Row
    {
        std::uint64_t reg;
        bool usable;
        std::string line;
    };
    // Bit 4 (DZP) forbids the instruction; the low four bits give the block as 4 bytes shifted
    // left by them, so 4 means 64 bytes and 5 means 128. Only a permitted 64-byte block counts as
    // usable.
    const Row rows[] = {
        {0x04, true, "   DCZID_EL0 = 0x4（DZP = 0、ブロック 64 バイト）→ DC ZVA は使える\n"},
        {0x05, false, "   DCZID_EL0 = 0x5（DZP = 0、ブロック 128 バイト）→ DC ZVA は使えない（E2 (iii) と E4 は省く）\n"},
        {0x14, false, "   DCZID_EL0 = 0x14（DZP = 1、ブロック 64 バイト）→ DC ZVA は使えない（E2 (iii) と E4 は省く）\n"},
    };
    for (const Row& r : rows) {
        bool usable = false;
        EXPECT_EQ(StdoutOf([&] { usable = bench_print_dczid(r.reg); }), r.line);
        EXPECT_EQ(usable, r.usable);
    }
}

TEST(BenchCache, PrefetchLabels)
{
    char label[160];
    bench_e3_label(label, sizeof label, 4, 0);
    EXPECT_STREQ(label, "N= 4  L1 にあるとき（参考）");
    bench_e3_label(label, sizeof label, 8, 1);
    EXPECT_STREQ(label, "N= 8  先読みなし");
    bench_e3_label(label, sizeof label, 16, 2);
    EXPECT_STREQ(label, "N=16  PRFM PLDL1KEEP x16 → 約 3000 サイクル待ってから読む");
    bench_e3_label(label, sizeof label, 32, 3);
    EXPECT_STREQ(label, "N=32  PRFM PLDL2KEEP x32 → 約 3000 サイクル待ってから読む");
}

TEST_F(Timer24, PerLineRowDividesByEight)
{
    BenchResult r;
    r.median = 400.0 / 62.5 + 1.0; // 400 cycles above a cost of 62.5
    r.min = r.median;
    r.issue = 1.0;
    r.count = 21;
    r.attempts = 672;
    const std::string row = StdoutOf([&] { bench_print_row_per_line(r, "x", 62.5, 62.5); });
    EXPECT_NE(row.find("50.0"), std::string::npos) << row;
}

#if defined(__aarch64__)
TEST(BenchCache, EveryRunBodyRuns)
{
    testing::forget_prepare();
    (void)StdoutOf([] { bench_prepare(); });
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(bench_e1_read(mode).count, 21);
        EXPECT_EQ(bench_e3_prefetch4(mode).count, 21);
        EXPECT_EQ(bench_e3_prefetch8(mode).count, 21);
        EXPECT_EQ(bench_e3_prefetch16(mode).count, 21);
        EXPECT_EQ(bench_e3_prefetch32(mode).count, 21);
        // Write mode 3 depends on DC ZVA, so it runs only where the register reads as permitted
        // with 64-byte blocks.
        if (mode < 3 || (arch::dczid() & 0x1f) == 4) {
            EXPECT_EQ(bench_e2_write(mode).count, 21);
        }
    }
    if ((arch::dczid() & 0x1f) == 4) {
        EXPECT_EQ(bench_e4_zva(false).count, 21);
        EXPECT_EQ(bench_e4_zva(true).count, 21);
    }
}
// The section's tables; DC ZVA's rows only where it is usable.
TEST(BenchCache, SectionTablesAndTheDcZvaRows)
{
    testing::forget_prepare();
    (void)StdoutOf([] { bench_prepare(); });
    // Read before any scripting, so it reflects the processor itself. The mask checks DZP and the
    // block size at once.
    const bool real_zva = (arch::dczid() & 0x1f) == 4;
    // 0x14 forces the tables without DC ZVA; -1 removes the script, and the rows then appear only
    // if the processor allows them.
    for (std::int64_t dczid : {std::int64_t{0x14}, std::int64_t{-1}}) {
        SCOPED_TRACE(dczid);
        arch::testing::script_dczid(dczid);
        const bool zva = dczid < 0 && real_zva;
        const std::string out = StdoutOf([] { bench_cache_tests(); });
        for (const char* title : {"\n E1. ", "\n E2. ", "\n E3. ", "\n E4. ", "計測の区間そのもの: isb＋mrs = "}) {
            EXPECT_NE(out.find(title), std::string::npos) << title;
        }
        EXPECT_EQ(out.find("  (iii) DC ZVA は使えないので省く\n") == std::string::npos, zva);
        EXPECT_EQ(out.find("   DC ZVA は使えないので省く\n") == std::string::npos, zva);
        EXPECT_EQ(out.find("冷えたライン（ページの先頭の 8 ライン）") != std::string::npos, zva);
        EXPECT_NE(out.find("N=32  PRFM PLDL2KEEP x32"), std::string::npos);
    }
    arch::testing::script_dczid(-1);
}
#endif

} // namespace
} // namespace nam_lite_fast
