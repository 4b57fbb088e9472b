// The benchmark run's order and its restore rules, without and with the
// prepared resources, with the timer register scripted and with exceptions
// injected into C, F and G.
#include "fxcore/nam/lite/bench/bench_state.h"
#include "fxcore/nam/lite/bench/run/bench_run.h"
#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/namprof.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nam_lite_fast {
namespace {

// Positions of the needles in text, in order; -1 for one missing.
bool InOrder(const std::string& text, const std::vector<std::string>& needles)
{
    std::size_t at = 0;
    for (const std::string& n : needles) {
        // Searching from the end of the previous match enforces the order, and makes a repeated
        // text, such as kNoWork for B, E and G, match a new occurrence each time.
        const std::size_t f = text.find(n, at);
        if (f == std::string::npos) {
            ADD_FAILURE() << "missing \"" << n << "\" in\n" << text;
            return false;
        }
        at = f + n.size();
    }
    return true;
}

const std::string kNoWork = "省略（作業領域がない。bench_prepare() が呼ばれていないか、確保に失敗した）";
// Starts with the full stop that ends the sentence before it, so a note about the load measurement
// can stand in between.
const std::string kRestore = "。audioproc の集計には計測中の負荷が混ざるので、必要なら \"audio audioproc reset\"\n";

// Undoes the tests' global changes even when an assertion ends one early: the timer script,
// injected exceptions, failed preparation, load measurement and method. Leaving method 1 matters,
// since one test expects it without setting it.
struct Run : ::testing::Test
{
    ~Run() override
    {
        testing::script_timer_frequency(-1);
        testing::throw_in_section(0);
        testing::fail_prepare(false, false);
        testing::forget_prepare();
        namprof_set(false, false);
        lite_set_method(1);
    }
};

// Nothing is prepared, so B, E and G lack the work area, and C and F the model, yet the run
// reaches its closing line. No method is switched, hence no restore message, and 7 stays.
TEST_F(Run, WithoutPreparation)
{
    testing::forget_prepare();
    lite_set_method(7);
    const std::string out = StdoutOf([] { bench_run(); });
    EXPECT_TRUE(InOrder(out, {"\n--- NAM bench", "汎用タイマ", "\nCPU ", "\nA. ", "\nB. " + kNoWork,
                              "\nC・F. 省略（計測用の NAM インスタンスがない）\n", "\nE. " + kNoWork, "\nG. " + kNoWork,
                              "\n所要 "}));
    EXPECT_EQ(out.find("に戻した"), std::string::npos);
    EXPECT_EQ(g_LiteMethod.load(), 7u);
}

TEST_F(Run, ModelWithoutWorkAreaAndATimerThatReadsZero)
{
    testing::forget_prepare();
    // Makes the work area fail and lets the model succeed, so F runs while B, C, E and G are
    // skipped.
    testing::fail_prepare(true, false);
    (void)StdoutOf([] { bench_prepare(); });
    // A register reading of 0 must still yield the 24.000 MHz expected below.
    testing::script_timer_frequency(0);
    lite_set_method(9);
    const std::string out = StdoutOf([] { bench_run(); });
    EXPECT_TRUE(InOrder(out, {"汎用タイマ 24.000 MHz。", "\nB. " + kNoWork, "\nC. " + kNoWork, "\nF. ",
                              "方式を 9 に戻した" + kRestore, "\nE. " + kNoWork, "\nG. " + kNoWork, "\n所要 "}));
    EXPECT_EQ(g_LiteMethod.load(), 9u);
}

TEST_F(Run, LoadMeasurementRestartsWithItsTotalsReset)
{
    testing::forget_prepare();
    testing::fail_prepare(true, false);
    (void)StdoutOf([] { bench_prepare(); });
    for (bool pmu : {false, true}) {
        SCOPED_TRACE(pmu);
        namprof_set(true, pmu);
        // A leftover total of 5: had the reset not happened, the block processed at the end would
        // not leave the count at 1.
        g_NamProfRecord.word[NamProfRecord::kBlocks].store(5);
        const std::string out = StdoutOf([] { bench_run(); });
        EXPECT_NE(out.find(std::string("方式を 1 に戻した") +
                           (pmu ? "（区間計測は PMU 付きで再開。集計はリセットされた）" : "（区間計測は再開。集計はリセットされた）") +
                           kRestore),
                  std::string::npos)
            << out;
        EXPECT_TRUE(namprof_is_on());
        EXPECT_EQ(namprof_layer_pmu_is_on(), pmu);
        // The next measured block takes the reset request.
        float in[64] = {}, out64[64];
        float* i = in;
        float* o = out64;
        g_BenchState.model->process(&i, &o, 64);
        EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kBlocks].load(), 1u);
    }
}

TEST_F(Run, ExceptionsCloseTheirSectionAndTheMethodComesBack)
{
    testing::forget_prepare();
    (void)StdoutOf([] { bench_prepare(); });
    for (char section : {'C', 'F', 'G'}) {
        SCOPED_TRACE(section);
        testing::throw_in_section(section);
        lite_set_method(11);
        const std::string out = StdoutOf([] { bench_run(); });
        EXPECT_NE(out.find(std::string("\n") + section + ". 例外で中断\n"), std::string::npos) << out;
        // C and F end before the method is put back, so their message comes first; G starts after
        // that, so its message follows the restore. In both cases the run goes on to its closing
        // line.
        if (section == 'G') {
            EXPECT_TRUE(InOrder(out, {"方式を 11 に戻した", "G. 例外で中断\n", "\n所要 "}));
        } else {
            EXPECT_TRUE(InOrder(out, {std::string(1, section) + ". 例外で中断\n", "方式を 11 に戻した", "\n所要 "}));
        }
        EXPECT_EQ(g_LiteMethod.load(), 11u);
    }
}

} // namespace
} // namespace nam_lite_fast
