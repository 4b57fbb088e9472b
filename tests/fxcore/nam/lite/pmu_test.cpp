// Event counters: the real event table (refused here and under qemu, counted
// where the kernel allows it) and every failure path through stand-in calls.
#include "fxcore/nam/lite/bench/bench_pmu.h"
#include "fxcore/nam/lite/bench/pmu.h"
#include "pmu_fake.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace nam_lite_fast {
namespace {

// Two counter interfaces are tested: the pmu_ functions, which keep one open set and a last error
// text between calls, and the bench_pmu_ functions, which work on a group the caller holds and
// print status lines. One test of each pair of opens goes to the real kernel and accepts either
// outcome; the failure tests install pmufake::Scope, switch on one failure in pmufake::g and then
// open. Desc supplies the untranslated errno text that the pmu_ messages carry, while the bench
// lines are compared with strerror.
std::string Desc(int e)
{
    // The result is null for a number without a description, and a std::string must not be built
    // from null.
    const char* d = strerrordesc_np(e);
    return d ? d : "unknown error";
}

TEST(Pmu, RealEventTable)
{
    const bool opened = pmu_open();
    if (opened) {
        std::uint64_t v[5];
        EXPECT_TRUE(pmu_is_open());
        EXPECT_TRUE(pmu_has_event(0));
        EXPECT_TRUE(pmu_read(v));
        pmu_close();
        EXPECT_FALSE(pmu_is_open());
    } else {
        int e = 0;
        const std::string text = pmu_last_error();
        // The errno differs between machines, so it is read out of the text first and the whole
        // message is then rebuilt from it.
        ASSERT_EQ(std::sscanf(text.c_str(), "perf_event_open(cycles) に失敗（errno=%d", &e), 1) << text;
        EXPECT_EQ(text, "perf_event_open(cycles) に失敗（errno=" + std::to_string(e) + " " + Desc(e) + "）");
        EXPECT_FALSE(pmu_is_open());
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(pmu_has_event(i));
        }
    }
    BenchPmuGroup g;
    const std::string out = StdoutOf([&] { bench_pmu_open(&g, "E"); });
    if (g.counting) {
        EXPECT_NE(out.find("   E. PMU: 使える（"), std::string::npos) << out;
        bench_pmu_close(&g);
    } else if (!opened) {
        // The bench group asks for the same leader event, so the errno left by the failed pmu_open
        // above is the one its line should show.
        int e = 0;
        std::sscanf(pmu_last_error(), "perf_event_open(cycles) に失敗（errno=%d", &e);
        EXPECT_EQ(out, "   E. PMU: 使えない（perf_event_open(cycles): errno=" + std::to_string(e) + " " +
                           std::strerror(e) + "）。PMU の列は省く\n");
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(g.fd[i], -1);
            EXPECT_EQ(g.index[i], -1);
        }
        EXPECT_EQ(g.count, 0);
    }
    // Holds on both paths: the group was closed above or never started counting.
    EXPECT_EQ(g.counting, 0);
}

TEST(Pmu, OpenFailuresOneRowEach)
{
    struct Row
    {
        const char* name;
        void (*arrange)();
        std::string text;
    };
    // The rows follow the steps of an open: the leader, the enable, then trial reads. A full group
    // read is (3 + 5) * 8 = 64 bytes; the short one returns 16. WrongNr reports 4 events where 5
    // are open, NotRunning gives a running time of 0, and Frozen returns the same cycle count on
    // each read.
    const Row rows[] = {
        {"leader refused", [] { pmufake::g.leader_errno = EACCES; },
         "perf_event_open(cycles) に失敗（errno=13 " + Desc(EACCES) + "）"},
        {"enable fails", [] { pmufake::g.enable_errno = EINVAL; },
         "開始できない（ioctl(ENABLE): errno=22 " + Desc(EINVAL) + "）"},
        {"read fails", [] { pmufake::g.read = pmufake::ReadMode::Error; },
         "開けたが数えていない: read() に失敗（errno=5 " + Desc(EIO) + "）"},
        {"short read", [] { pmufake::g.read = pmufake::ReadMode::Short; }, "開けたが数えていない: 読み出した長さが合わない"},
        {"nr not count", [] { pmufake::g.read = pmufake::ReadMode::WrongNr; },
         "開けたが数えていない: 読み出した長さが合わない"},
        {"not running", [] { pmufake::g.read = pmufake::ReadMode::NotRunning; },
         "開けたが数えていない: PMU に載っていない（time_running == 0）"},
        {"cycles frozen", [] { pmufake::g.read = pmufake::ReadMode::Frozen; },
         "開けたが数えていない: cycles が増えない（グループが PMU に載らない）"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        pmufake::Scope fake;
        // Has to come after the Scope, which starts from a fresh State.
        r.arrange();
        EXPECT_FALSE(pmu_open());
        EXPECT_EQ(std::string(pmu_last_error()), r.text);
        EXPECT_FALSE(pmu_is_open());
        // An open that fails late, at the enable or a trial read, must still close the descriptors
        // it already has.
        EXPECT_TRUE(pmufake::g.live.empty()) << "descriptors left open";
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(pmu_has_event(i));
        }
    }
}

TEST(Pmu, ReadFailuresDescribedOncePerOpen)
{
    pmufake::Scope fake;
    ASSERT_TRUE(pmu_open());
    EXPECT_STREQ(pmu_last_error(), "");
    std::uint64_t v[5];
    ASSERT_TRUE(pmu_read(v));
    EXPECT_EQ(v[4], 5 * v[0]);
    // A null buffer is refused without a text, and it does not use up the one description: the
    // next failure is still described.
    EXPECT_FALSE(pmu_read(nullptr));
    EXPECT_STREQ(pmu_last_error(), "");
    pmufake::g.read = pmufake::ReadMode::NotRunning;
    EXPECT_FALSE(pmu_read(v));
    EXPECT_STREQ(pmu_last_error(), "read: PMU に載っていない（time_running == 0）");
    pmufake::g.read = pmufake::ReadMode::Short;
    // This failure has another cause, yet the first text stays until the set is opened anew.
    EXPECT_FALSE(pmu_read(v));
    EXPECT_STREQ(pmu_last_error(), "read: PMU に載っていない（time_running == 0）");
    EXPECT_FALSE(pmu_read(nullptr));
    EXPECT_STREQ(pmu_last_error(), "read: PMU に載っていない（time_running == 0）");
    // A second open on this thread is the same open.
    const int opens = pmufake::g.opens_called;
    EXPECT_TRUE(pmu_open());
    EXPECT_EQ(pmufake::g.opens_called, opens);
    pmu_close();
    EXPECT_TRUE(pmufake::g.live.empty());
    EXPECT_FALSE(pmu_read(v));
    EXPECT_STREQ(pmu_last_error(), "read: PMU に載っていない（time_running == 0）");
    pmu_close();
    // Reopened, the next failure is described again.
    pmufake::g.read = pmufake::ReadMode::Ok;
    ASSERT_TRUE(pmu_open());
    pmufake::g.read = pmufake::ReadMode::Error;
    EXPECT_FALSE(pmu_read(v));
    EXPECT_EQ(std::string(pmu_last_error()), "read: read() に失敗（errno=5 " + Desc(EIO) + "）");
    pmu_close();
}

TEST(Pmu, OnlyTheLeaderOpens)
{
    pmufake::Scope fake;
    pmufake::g.member_errno = ENOENT;
    ASSERT_TRUE(pmu_open());
    const std::string e = " errno=2 " + Desc(ENOENT);
    EXPECT_EQ(std::string(pmu_last_error()), "開けないイベント（値は 0）: instr" + e + " / L1D_refill" + e +
                                                 " / L2D_refill" + e + " / L1I_refill" + e);
    EXPECT_TRUE(pmu_has_event(0));
    for (int i = 1; i < 5; ++i) {
        EXPECT_FALSE(pmu_has_event(i));
    }
    // Filled with ones to prove that the read writes zeros for the events that did not open, and
    // does not just skip them.
    std::uint64_t v[5] = {1, 1, 1, 1, 1};
    ASSERT_TRUE(pmu_read(v));
    EXPECT_GT(v[0], 0u);
    EXPECT_EQ(v[1] + v[2] + v[3] + v[4], 0u);
    pmu_close();
    EXPECT_TRUE(pmufake::g.live.empty());
}

// Read as unsigned, -1 becomes a huge index, so one upper bound check covers both ends. Valid
// indices run from 0 to 4.
TEST(Pmu, IndicesComparedUnsigned)
{
    EXPECT_FALSE(pmu_has_event(5));
    EXPECT_FALSE(pmu_has_event(-1));
    EXPECT_STREQ(pmu_event_name(7), "unknown");
    EXPECT_STREQ(pmu_event_name(-1), "unknown");
    EXPECT_STREQ(pmu_event_name(0), "cycles");
    EXPECT_STREQ(pmu_event_name(4), "L1I_refill");
    pmu_close(); // closed: nothing happens
    EXPECT_FALSE(pmu_is_open());
}

TEST(BenchPmu, StatusLines)
{
    struct Row
    {
        const char* name;
        void (*arrange)();
        std::string out;
        bool counting;
    };
    const Row rows[] = {
        {"all open", [] {}, "   C. PMU: 使える（5 イベント。ユーザ空間のみ。値は割り込まれなかった回の 1 回あたりの平均）\n", true},
        {"leader refused", [] { pmufake::g.leader_errno = ENOENT; },
         std::string("   C. PMU: 使えない（perf_event_open(cycles): errno=2 ") + std::strerror(ENOENT) +
             "）。PMU の列は省く\n",
         false},
        {"members refused", [] { pmufake::g.member_errno = EOPNOTSUPP; },
         [] {
             // Four members are refused with a line each, then the leader alone counts as 1 event.
             // A missing member is no reason to give up the group.
             std::string s;
             for (const char* l : {"instructions", "L1D read miss", "L2D_CACHE_REFILL(0x17)", "L1I_CACHE_REFILL(0x01)"}) {
                 s += std::string("   C. PMU: ") + l + " は開けない（errno=95 " + std::strerror(EOPNOTSUPP) +
                      "）。その列は - にする\n";
             }
             return s + "   C. PMU: 使える（1 イベント。ユーザ空間のみ。値は割り込まれなかった回の 1 回あたりの平均）\n";
         }(),
         true},
        {"enable fails", [] { pmufake::g.enable_errno = EINVAL; },
         std::string("   C. PMU: 開始できない（errno=22 ") + std::strerror(EINVAL) + "）。PMU の列は省く\n", false},
        {"frozen", [] { pmufake::g.read = pmufake::ReadMode::Frozen; },
         "   C. PMU: 開けたが数えていない（グループが PMU に載らない）。PMU の列は省く\n", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        pmufake::Scope fake;
        r.arrange();
        BenchPmuGroup g;
        EXPECT_EQ(StdoutOf([&] { bench_pmu_open(&g, "C"); }), r.out);
        EXPECT_EQ(g.counting, r.counting ? 1 : 0);
        if (r.counting) {
            std::uint64_t v[5];
            EXPECT_TRUE(bench_pmu_read(g, v));
        } else {
            // After a failed open nothing may be left for the close below to release.
            EXPECT_TRUE(pmufake::g.live.empty());
        }
        // Closing is also done on the rows where the open failed, so it must accept a group that
        // holds no descriptors.
        bench_pmu_close(&g);
        EXPECT_TRUE(pmufake::g.live.empty());
        EXPECT_EQ(g.fd[0], -1);
        EXPECT_EQ(g.count, 0);
    }
}

TEST(BenchPmu, AddChainRuns)
{
    // Zero steps is the edge case; the test asks only that both calls return.
    bench_add_chain(0);
    bench_add_chain(1000);
    SUCCEED();
}

} // namespace
} // namespace nam_lite_fast
