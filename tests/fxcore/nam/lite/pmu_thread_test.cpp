// The per-thread counter set on real descriptors of software events: owned by
// the thread that opened it. Skips where the kernel refuses even those.
#include "fxcore/nam/lite/bench/bench_pmu.h"
#include "fxcore/nam/lite/bench/pmu.h"
#include "fxcore/nam/lite/bench/pmu_events.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace nam_lite_fast {
namespace {

// The fixture swaps the event table for software events, which can be counted without PMU
// hardware, so these tests use real descriptors. SetUp tries one open and skips the test if the
// kernel refuses; TearDown closes the set and puts the normal events and system calls back. The
// open set is shared by the whole process but belongs to one thread, so each test opens it anew
// and the ownership test moves it between threads.
class SoftwareEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testing::pmu_use_software_events(true);
        if (!pmu_open()) {
            const std::string why = pmu_last_error();
            testing::pmu_use_software_events(false);
            // These errors mean that the kernel does not offer the events; another one fails the
            // test. The space after the number matters: without it "errno=1" for EPERM would also
            // match "errno=13".
            for (int e : {EACCES, EPERM, ENOSYS, ENOENT}) {
                if (why.find("errno=" + std::to_string(e) + " ") != std::string::npos) {
                    GTEST_SKIP() << "the kernel refuses software events: " << why;
                }
            }
            FAIL() << why;
        }
        // The open was only a trial, and each test starts with a closed set.
        pmu_close();
    }
    void TearDown() override
    {
        // Closed first, while the calls it was opened with are still installed. This also runs
        // after a skip or a failed test.
        pmu_close();
        testing::pmu_use_software_events(false);
        testing::pmu_set_calls(nullptr);
    }
};

TEST_F(SoftwareEvents, OwnedByTheOpeningThread)
{
    ASSERT_TRUE(pmu_open());
    EXPECT_TRUE(pmu_open()); // same thread: already open
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(pmu_has_event(i)) << i;
    }
    std::uint64_t v[5];
    ASSERT_TRUE(pmu_read(v));
    bool other_open = true, other_read = true;
    std::string open_text, read_text, second_text;
    // Joined at once, so the locals captured by reference are not used by two threads at a time.
    std::thread([&] {
        other_open = pmu_open();
        open_text = pmu_last_error();
        other_read = pmu_read(v);
        read_text = pmu_last_error();
    }).join();
    EXPECT_FALSE(other_open);
    EXPECT_EQ(open_text, "別のスレッドで開いている（そのスレッドで close() してから開く）");
    EXPECT_FALSE(other_read);
    EXPECT_EQ(read_text, "read: 開いたスレッドではない");
    // Described once: a second refused read leaves the text it finds.
    std::thread([&] {
        // A new thread writes a marker over its text. It survives the refused read, so the single
        // description is counted per open and not per thread.
        std::strcpy(const_cast<char*>(pmu_last_error()), "marker");
        pmu_read(v);
        second_text = pmu_last_error();
    }).join();
    EXPECT_EQ(second_text, "marker");
    EXPECT_TRUE(pmu_read(v));
    pmu_close();

    // Reopened on another thread: a new owner; this thread no longer reads.
    bool opened = false;
    // The owner has ended by the time of the checks below, but the set stays open and stays its
    // own.
    std::thread([&] { opened = pmu_open(); }).join();
    ASSERT_TRUE(opened);
    EXPECT_FALSE(pmu_read(v));
    EXPECT_STREQ(pmu_last_error(), "read: 開いたスレッドではない");
    pmu_close(); // closing does not check the thread
    EXPECT_FALSE(pmu_is_open());
    ASSERT_TRUE(pmu_open());
    EXPECT_TRUE(pmu_read(v));
    pmu_close();
}

// A group_fd below zero marks the leader, which goes to the kernel; members are refused. It uses
// syscall because glibc has no wrapper for perf_event_open.
long LeaderOnlyOpen(const PerfAttr* attr, pid_t pid, int cpu, int group_fd, unsigned long flags)
{
    if (group_fd >= 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return syscall(SYS_perf_event_open, attr, pid, cpu, group_fd, flags);
}
long RealRead(int fd, void* b, std::size_t n)
{
    return ::read(fd, b, n);
}
// ioctl is variadic, so a function with fixed parameters is needed for the table.
int RealIoctl(int fd, unsigned long r, unsigned long a)
{
    return ::ioctl(fd, r, a);
}
int RealClose(int fd)
{
    return ::close(fd);
}

TEST_F(SoftwareEvents, OnlyTheLeaderAvailable)
{
    // Static because TearDown still closes the set after the test body has returned.
    static const PmuSystemCalls calls{LeaderOnlyOpen, RealIoctl, RealRead, RealClose};
    testing::pmu_set_calls(&calls);
    ASSERT_TRUE(pmu_open());
    const std::string e = std::string(" errno=95 ") + strerrordesc_np(EOPNOTSUPP);
    EXPECT_EQ(std::string(pmu_last_error()), "開けないイベント（値は 0）: instr" + e + " / L1D_refill" + e +
                                                 " / L2D_refill" + e + " / L1I_refill" + e);
    std::uint64_t v[5] = {9, 9, 9, 9, 9};
    ASSERT_TRUE(pmu_read(v));
    EXPECT_EQ(v[1] + v[2] + v[3] + v[4], 0u);
    EXPECT_TRUE(pmu_has_event(0));
    EXPECT_FALSE(pmu_has_event(1));
}

TEST_F(SoftwareEvents, BenchGroupCounts)
{
    BenchPmuGroup g;
    const std::string out = StdoutOf([&] { bench_pmu_open(&g, "G"); });
    EXPECT_EQ(out, "   G. PMU: 使える（5 イベント。ユーザ空間のみ。値は割り込まれなかった回の 1 回あたりの平均）\n");
    EXPECT_EQ(g.counting, 1);
    std::uint64_t a[5], b[5];
    ASSERT_TRUE(bench_pmu_read(g, a));
    bench_add_chain(10000);
    ASSERT_TRUE(bench_pmu_read(g, b));
    EXPECT_GT(b[0], a[0]);
    // TearDown closes only the shared set, so the group is closed here.
    bench_pmu_close(&g);
    EXPECT_EQ(g.fd[0], -1);
    EXPECT_EQ(g.counting, 0);
}

} // namespace
} // namespace nam_lite_fast
