// The report copies the totals while a processing thread adds calls (run under
// ThreadSanitizer); a call on a thread that does not own the counters is timed
// but not counted.
#include "fxcore/nam/lite/namprof.h"
#include "namprof_script.h"
#include "pmu_fake.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nam_lite_fast {
namespace {

TEST(NamProfThreads, ReportWhileCallsAdd)
{
    namprof_set(true, false);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop.load()) {
            namprof_script::Call(64, 0);
        }
    });
    // Reports while the calls go on, until a good number of them have been added.
    for (int i = 0; i < 20 || g_NamProfRecord.word[NamProfRecord::kBlocks].load() < 50; ++i) {
        const std::string report = StdoutOf([] { namprof_report(); });
        EXPECT_FALSE(report.empty());
    }
    stop.store(true);
    worker.join();
    EXPECT_GT(g_NamProfRecord.word[NamProfRecord::kBlocks].load(), 0u);
}

TEST(NamProfThreads, ForeignThreadTimedNotCounted)
{
    pmufake::Scope fake;
    namprof_set(true, true);
    namprof_script::Call(64, 0);
    ASSERT_TRUE(pmu_is_open());
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kPmuBlocks].load(), 1u);
    std::thread([] { namprof_script::Call(64, 0); }).join();
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kBlocks].load(), 2u);
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kPmuBlocks].load(), 1u);
    // Off: a foreign thread leaves the set alone, the owner closes it.
    namprof_set(false, false);
    std::thread([] { namprof_script::Call(64, 0); }).join();
    EXPECT_TRUE(pmu_is_open());
    namprof_script::Call(64, 0);
    EXPECT_FALSE(pmu_is_open());
}

} // namespace
} // namespace nam_lite_fast
