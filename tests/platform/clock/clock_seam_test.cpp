// The board's own clock (offset, board file, refused sets), virtual time, and
// host names led only to loopback addresses.
#include "platform/clock/clock.h"
#include "platform/hostnames/host_names.h"

#include "support/board_fixture.h"
#include "support/child_process.h"
#include "support/held_clock.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

TEST(ClockSeam, BoardOffsetMovesNeverTheMachine)
{
    TestBoard board("", false);
    Clock_UseReal();
    Clock_Reset();
    const int64_t machine = static_cast<int64_t>(std::time(nullptr));
    // One second of slack, because the two clocks are read one after the other and a second may
    // turn between them.
    EXPECT_LE(std::llabs(Clock_WallSec() - machine), 1);

    // A board file starts the clock at another date.
    board.write("/etc/board_clock", "date=1000000000\n");
    // The test resets after each write of the board file, so that the new contents are what the
    // following checks see.
    Clock_Reset();
    EXPECT_LE(std::llabs(Clock_WallSec() - 1000000000), 1);

    std::string out = StdoutOf([] { EXPECT_EQ(Clock_SetWall(1900000000), 0); });
    EXPECT_LE(std::llabs(Clock_WallSec() - 1900000000), 1);
    EXPECT_NE(out.find("[BoardClock] Clock set to 1900000000 (board offset"), std::string::npos) << out;
    // The machine's clock may have moved only by the time the test took, nowhere near the
    // 1900000000 just set.
    EXPECT_LE(std::llabs(static_cast<int64_t>(std::time(nullptr)) - machine), 5);

    // Or refuses every set.
    board.write("/etc/board_clock", "date=1000000000\nset=refuse\n");
    Clock_Reset();
    // Cleared first, so that the EPERM below can only come from the refused set.
    errno = 0;
    out = StdoutOf([] { EXPECT_EQ(Clock_SetWall(1900000000), -1); });
    EXPECT_EQ(errno, EPERM);
    EXPECT_LE(std::llabs(Clock_WallSec() - 1000000000), 1);
    EXPECT_NE(out.find("[BoardClock] Clock set to 1900000000 refused by the board."), std::string::npos) << out;
    Clock_Reset();
}

TEST(ClockSeam, VirtualTimeMovesOnlyBySleepsAndAdvance)
{
    TestBoard board("", false);
    Clock_Reset();
    // The argument is wall time in milliseconds; the monotonic clock starts at 1000000 whatever
    // the wall time is.
    Clock_UseVirtual(5000000);
    EXPECT_EQ(Clock_WallMs(), 5000000);
    EXPECT_EQ(Clock_MonoMs(), 1000000);
    Clock_SleepMs(1500);
    Clock_SleepMs(0);
    Clock_Advance(250);
    // 5000000 + 1500 slept + 250 advanced = 5001750; the zero sleep adds nothing.
    EXPECT_EQ(Clock_WallMs(), 5001750);
    EXPECT_EQ(Clock_MonoMs(), 1001750);
    int64_t sleeps[4];
    // Only the 1500 ms sleep is listed, neither the zero sleep nor the advance, and taking the
    // list empties it.
    ASSERT_EQ(Clock_TakeSleeps(sleeps, 4), 1);
    EXPECT_EQ(sleeps[0], 1500);
    EXPECT_EQ(Clock_TakeSleeps(sleeps, 4), 0);
    // A set moves the wall clock, not the monotonic one.
    StdoutOf([] { EXPECT_EQ(Clock_SetWall(7000), 0); });
    EXPECT_EQ(Clock_WallSec(), 7000);
    EXPECT_EQ(Clock_MonoMs(), 1001750);
    Clock_UseReal();
    Clock_Reset();
}

TEST(ClockSeam, HeldSleepsEndOnlyWhenTheClockReachesThem)
{
    Clock_UseVirtual(5000000);
    Clock_HoldSleeps(true);
    std::atomic<int> woke{0}, tid_a{0};
    std::thread a([&] {
        // Stored before the first sleep, so the id is known once both sleeps are seen held.
        tid_a = static_cast<int>(syscall(SYS_gettid));
        Clock_SleepMs(3000);
        woke = 1;
        Clock_SleepMs(1000);
        woke = 2;
    });
    std::thread b([] { Clock_SleepMs(5000); });
    // With both sleeps held before the clock moves, their ends are fixed at 1003000 and 1005000.
    ASSERT_TRUE(child_process::WaitFor([] { return Clock_HeldSleeps() == 2; }, 120));
    EXPECT_EQ(woke.load(), 0);
    EXPECT_EQ(Clock_MonoMs(), 1000000) << "nothing moves the clock by itself";
    EXPECT_EQ(Clock_HeldEndOf(tid_a), 1003000) << "the end of the sleep it is held in";
    EXPECT_EQ(Clock_HeldEndOf(static_cast<int>(syscall(SYS_gettid))), -1) << "this thread is not held";
    // One millisecond short of the earlier end, so neither sleep is let go.
    Clock_Advance(2999);
    EXPECT_EQ(Clock_HeldSleeps(), 2);
    // The earliest end: 3 s.
    const int64_t ended = Clock_HeldSleepsEnded();
    ASSERT_TRUE(Clock_AdvanceToHeld());
    EXPECT_EQ(Clock_MonoMs(), 1003000);
    // Both conditions are needed: woke turns 1 before the thread enters its next sleep, and only
    // the count of 2 shows that it is held again.
    ASSERT_TRUE(child_process::WaitFor([&] { return woke.load() == 1 && Clock_HeldSleeps() == 2; }, 120));
    EXPECT_EQ(Clock_HeldSleepsEnded(), ended + 1);
    EXPECT_EQ(Clock_HeldEndOf(tid_a), 1004000) << "its next sleep";
    // An open wait on the world keeps the clock where it is.
    Clock_AwaitBegin();
    EXPECT_FALSE(Clock_AdvanceToHeld());
    EXPECT_EQ(Clock_MonoMs(), 1003000);
    Clock_AwaitEnd();
    // Steps through the remaining ends, 1004000 and then 1005000.
    EXPECT_TRUE(AdvanceHeldUntil([&] { return woke.load() == 2 && Clock_HeldSleeps() == 0; }));
    a.join();
    b.join();
    EXPECT_EQ(Clock_HeldEndOf(tid_a), -1);
    EXPECT_EQ(Clock_MonoMs(), 1005000) << "4 s, then the other sleep's end at 5 s";
    EXPECT_FALSE(Clock_AdvanceToHeld()) << "none held";
    int64_t sleeps[4];
    // The sleeps of 3000, 1000 and 5000 ms; the list was not taken earlier in this test.
    EXPECT_EQ(Clock_TakeSleeps(sleeps, 4), 3);

    // The real clock lets a held sleep go.
    std::thread c([] { Clock_SleepMs(60000); });
    ASSERT_TRUE(child_process::WaitFor([] { return Clock_HeldSleeps() == 1; }, 120));
    Clock_UseReal();
    c.join();
    EXPECT_EQ(Clock_HeldSleeps(), 0);
}

TEST(ClockSeam, OneThreadsSleepsAloneCanMoveTheClock)
{
    Clock_UseVirtual(5000000);
    Clock_HoldSleeps(true);
    std::atomic<int> tid_a{0};
    std::atomic<bool> a_done{false}, b_short{false};
    std::thread a([&] {
        tid_a = static_cast<int>(syscall(SYS_gettid));
        Clock_SleepMs(30);
        Clock_SleepMs(30);
        a_done = true;
    });
    std::thread b([&] {
        Clock_SleepMs(10);
        b_short = true;
        Clock_SleepMs(100000);
    });
    ASSERT_TRUE(child_process::WaitFor([] { return Clock_HeldSleeps() == 2; }, 120));
    // Moves the clock to 1000030 and then 1000060, the ends of this thread's two sleeps. The other
    // thread's end at 1000010 is passed on the way without being a stop.
    ASSERT_TRUE(AdvanceThreadUntil(tid_a, [&] { return a_done.load(); }));
    a.join();
    EXPECT_EQ(Clock_MonoMs(), 1000060) << "the ends of a's sleeps only";
    EXPECT_TRUE(child_process::WaitFor([&] { return b_short.load() && Clock_HeldSleeps() == 1; }, 120))
        << "b's first sleep, which ended on the way, is let go; its long one stays held";
    // The long sleep is still held, so the join below would wait for good if the clock stayed
    // virtual and unmoved.
    Clock_UseReal();
    b.join();
}

TEST(ClockSeam, DescriptorWaitsTimeOutOnTheClock)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct pollfd p = {fds[0], POLLIN, 0};
    char c = 'x';
    Clock_UseVirtual(5000000);
    // Nothing ready: the limit passes at once; a ready descriptor takes no time.
    EXPECT_EQ(Clock_Poll(&p, 1, 5000), 0);
    EXPECT_EQ(Clock_MonoMs(), 1005000);
    ASSERT_EQ(write(fds[1], &c, 1), 1);
    EXPECT_EQ(Clock_Poll(&p, 1, 5000), 1);
    EXPECT_EQ(Clock_MonoMs(), 1005000);
    // Empties the pipe again, so that the next wait finds nothing ready.
    ASSERT_EQ(read(fds[0], &c, 1), 1);

    // Held: the wait ends when the clock reaches its end, or when the descriptor is ready.
    Clock_HoldSleeps(true);
    // Neither a timeout (0) nor a ready count, so a result never stored would show.
    std::atomic<int> rc{-2};
    auto wait = [&] {
        // Each wait has its own pollfd, since a poll writes its revents into it.
        struct pollfd q = {fds[0], POLLIN, 0};
        rc = Clock_Poll(&q, 1, 5000);
    };
    std::thread a(wait);
    ASSERT_TRUE(child_process::WaitFor([] { return Clock_HeldSleeps() == 1; }, 120));
    // The wait began at 1005000 and ends at 1010000; this stops one millisecond before.
    Clock_Advance(4999);
    EXPECT_EQ(Clock_HeldSleeps(), 1);
    ASSERT_TRUE(Clock_AdvanceToHeld());
    a.join();
    EXPECT_EQ(rc.load(), 0);
    EXPECT_EQ(Clock_MonoMs(), 1010000);
    std::thread b(wait);
    ASSERT_TRUE(child_process::WaitFor([] { return Clock_HeldSleeps() == 1; }, 120));
    // The byte alone ends this wait, so the clock must still read 1010000 afterwards.
    ASSERT_EQ(write(fds[1], &c, 1), 1);
    b.join();
    EXPECT_EQ(rc.load(), 1);
    EXPECT_EQ(Clock_MonoMs(), 1010000);
    EXPECT_EQ(Clock_HeldSleeps(), 0);
    Clock_UseReal();
    close(fds[0]);
    close(fds[1]);
}

// Only what is left of the real sleep is carried over to the virtual clock: after about 50 ms of
// 600000, some 599950 ms remain.
TEST(ClockSeam, ARealSleepGoesOnVirtuallyWhenTheClockTurns)
{
    Clock_UseReal();
    std::atomic<bool> done{false};
    std::thread t([&] {
        Clock_SleepMs(600000);  // ten minutes on the real clock
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // mostly in its real sleep by now; held either way
    Clock_UseVirtual(5000000);
    Clock_HoldSleeps(true);
    ASSERT_TRUE(child_process::WaitFor([] { return Clock_HeldSleeps() == 1; }, 120)) << "its rest is held";
    EXPECT_FALSE(done.load());
    ASSERT_TRUE(Clock_AdvanceToHeld());
    t.join();
    EXPECT_TRUE(done.load());
    // The lower bound allows up to 100 s of real sleep before the turn, for a slow computer; the
    // upper one is met exactly if none had passed.
    EXPECT_GT(Clock_MonoMs(), 1000000 + 500000);
    EXPECT_LE(Clock_MonoMs(), 1000000 + 600000);
    Clock_UseReal();
}

TEST(HostNames, OnlyTheBoardsLoopbackNames)
{
    TestBoard board("", false);
    char addr[64];
    EXPECT_EQ(HostNames_Lookup("api.r382.test", addr, sizeof addr), kHostNamesRefused);  // no hosts file
    // Covers a tab separator, two names on one line, a word that stands only in a comment, and
    // addresses outside 127.x.x.x, which must be refused even though they are listed.
    board.write("/etc/hosts", "# test names\n127.0.0.1 localhost\n127.0.0.5\tapi.r382.test  files.r382.test # ours\n"
                              "10.0.0.7 far.r382.test\n::1 six.r382.test\n");
    struct {
        const char* name;
        HostNamesAnswer answer;
        const char* addr;
    } cases[] = {
        {"api.r382.test", kHostNamesMapped, "127.0.0.5"}, {"FILES.r382.test", kHostNamesMapped, "127.0.0.5"},
        {"localhost", kHostNamesMapped, "127.0.0.1"},     {"127.0.0.9", kHostNamesMapped, "127.0.0.9"},
        {"far.r382.test", kHostNamesRefused, ""},         {"six.r382.test", kHostNamesRefused, ""},
        {"example.com", kHostNamesRefused, ""},           {"ours", kHostNamesRefused, ""},
        {"", kHostNamesRefused, ""},
    };
    for (auto& c : cases) {
        // Cleared for each case, so that an address left by the one before cannot pass for an
        // answer.
        addr[0] = '\0';
        EXPECT_EQ(HostNames_Lookup(c.name, addr, sizeof addr), c.answer) << c.name;
        if (c.answer == kHostNamesMapped)
            EXPECT_STREQ(addr, c.addr) << c.name;
    }
    EXPECT_EQ(HostNames_Lookup("api.r382.test", addr, 4), kHostNamesRefused);  // the address does not fit
}
