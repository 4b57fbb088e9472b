/*
 * Exercises bounded mailboxes, thread creation, semaphores and a wall-clock reading through their
 * public calls, using real threads. The mailbox tests go from argument checks and single-threaded
 * order to blocking hand-offs and a run with several producers and consumers. The thread tests
 * share one path: a helper creates a thread, releases it through a semaphore and joins it, after
 * which the record the thread filled can be read without a lock. Giving up real-time rights
 * happens in a child process, so the other tests keep theirs. Waiting times are measured on the
 * monotonic clock, which steps of the wall clock do not disturb.
 */
#include "common/kos.h"

#include <gtest/gtest.h>
#include "support/own_waits.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <linux/capability.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

uint64_t NowMs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

struct MbxGuard {
    Mbx m = nullptr;
    // A failed ASSERT returns from the test early, and this still frees the mailbox. The null
    // check matters because deleting a null handle is reported as an error.
    ~MbxGuard()
    {
        if (m)
            MbxDelete(&m);
    }
};

// --- mailboxes -----------------------------------------------------------------------------

TEST(Mbx, CreateRejectsBadArgumentsAndLeavesHandle)
{
    struct Case {
        bool null_out;
        uint32_t depth, size;
    } cases[] = {{true, 4, 4}, {false, 0, 4}, {false, 4, 0}, {false, 0, 0}};
    for (const Case& c : cases) {
        // An arbitrary non-null pattern that is only compared, never dereferenced: a create that
        // fails must not write to the caller's handle, not even null.
        Mbx sentinel = reinterpret_cast<Mbx>(0x1234);
        EXPECT_EQ(MbxCreate(c.null_out ? nullptr : &sentinel, c.depth, c.size), -1) << c.depth << "x" << c.size;
        EXPECT_EQ(sentinel, reinterpret_cast<Mbx>(0x1234));
    }
}

TEST(Mbx, NullArgumentsFail)
{
    MbxGuard g;
    // The mailbox is valid, so the failures below on g.m can come only from the null buffer.
    ASSERT_EQ(MbxCreate(&g.m, 2, 4), 0);
    uint32_t v = 1;
    EXPECT_EQ(MbxSend(nullptr, &v), -1);
    EXPECT_EQ(MbxSend(g.m, nullptr), -1);
    EXPECT_EQ(MbxSendT(nullptr, &v, 0), -1);
    EXPECT_EQ(MbxReceive(nullptr, &v), -1);
    EXPECT_EQ(MbxReceive(g.m, nullptr), -1);
    EXPECT_EQ(MbxReceiveT(g.m, nullptr, 0), -1);
    // The count is unsigned and has no error value, so a null mailbox reads as empty.
    EXPECT_EQ(MbxCount(nullptr), 0u);
    EXPECT_EQ(MbxDelete(nullptr), -1);
    // Two different nulls are refused: no handle address above, and here an address that holds a
    // null handle.
    Mbx none = nullptr;
    EXPECT_EQ(MbxDelete(&none), -1);
}

TEST(Mbx, DeleteClearsHandle)
{
    Mbx m = nullptr;
    ASSERT_EQ(MbxCreate(&m, 1, 1), 0);
    EXPECT_NE(m, nullptr);
    EXPECT_EQ(MbxDelete(&m), 0);
    EXPECT_EQ(m, nullptr);
}

// Depth 3 is filled with 10, 20, 30, and 99 is refused at once. Taking 10 frees one place for 40,
// so the rest must come out as 20, 30, 40. The refused 99 must not show up anywhere.
TEST(Mbx, BoundedDepthWrapsInOrder)
{
    MbxGuard g;
    ASSERT_EQ(MbxCreate(&g.m, 3, sizeof(uint32_t)), 0);
    for (uint32_t v : {10u, 20u, 30u})
        ASSERT_EQ(MbxSendT(g.m, &v, 0), 0);
    uint32_t extra = 99;
    EXPECT_EQ(MbxSendT(g.m, &extra, 0), -1);
    EXPECT_EQ(MbxCount(g.m), 3u);

    uint32_t got = 0;
    ASSERT_EQ(MbxReceive(g.m, &got), 0);
    EXPECT_EQ(got, 10u);
    uint32_t wrapped = 40;  // goes into slot 0
    ASSERT_EQ(MbxSendT(g.m, &wrapped, 0), 0);
    for (uint32_t want : {20u, 30u, 40u}) {
        ASSERT_EQ(MbxReceiveT(g.m, &got, 0), 0);
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(MbxCount(g.m), 0u);
}

TEST(Mbx, ItemsAreCopiedBothWays)
{
    // 13 text bytes push n to offset 16 and the size to 20, so the item has padding and is not a
    // power of two long.
    struct Item {
        char text[13];
        uint32_t n;
    };
    MbxGuard g;
    ASSERT_EQ(MbxCreate(&g.m, 2, sizeof(Item)), 0);
    Item in = {"first", 1};
    ASSERT_EQ(MbxSend(g.m, &in), 0);
    // The first item is still queued while its source buffer changes. A mailbox that kept the
    // pointer instead of the bytes would deliver "overwritten" and 2 twice.
    std::strcpy(in.text, "overwritten");
    in.n = 2;
    ASSERT_EQ(MbxSend(g.m, &in), 0);

    Item out;
    // A known fill keeps leftover stack contents from passing for a received item.
    std::memset(&out, 0xAA, sizeof out);
    ASSERT_EQ(MbxReceive(g.m, &out), 0);
    EXPECT_STREQ(out.text, "first");
    EXPECT_EQ(out.n, 1u);
    ASSERT_EQ(MbxReceive(g.m, &out), 0);
    EXPECT_STREQ(out.text, "overwritten");
    EXPECT_EQ(out.n, 2u);
}

TEST(Mbx, TimeOutsFailAndTouchNothing)
{
    MbxGuard g;
    ASSERT_EQ(MbxCreate(&g.m, 1, sizeof(uint32_t)), 0);

    // 7 is never sent, so finding it unchanged after a failed receive proves the buffer was not
    // written.
    uint32_t out = 7;
    // A zero time-out returns at once: the thread gives up its processor
    // nowhere (however busy this computer is).
    EXPECT_EQ(MbxReceiveT(g.m, &out, 0), -1);  // once before, for the first call's page faults
    const long waits = own_waits::Count();
    EXPECT_EQ(MbxReceiveT(g.m, &out, 0), -1);
    EXPECT_EQ(own_waits::Count() - waits, 0) << "a zero time-out waited";
    EXPECT_EQ(out, 7u);

    uint64_t t0 = NowMs();
    EXPECT_EQ(MbxReceiveT(g.m, &out, 200), -1);
    EXPECT_GE(NowMs() - t0, 199u);
    EXPECT_EQ(out, 7u);

    // Depth is 1, so the first value fills the mailbox and the second can only time out. The count
    // of 1 and the value 1 received afterwards show that the second was not stored late or in
    // place of the first.
    uint32_t first = 1, second = 2;
    ASSERT_EQ(MbxSend(g.m, &first), 0);
    t0 = NowMs();
    EXPECT_EQ(MbxSendT(g.m, &second, 200), -1);
    EXPECT_GE(NowMs() - t0, 199u);
    EXPECT_EQ(MbxCount(g.m), 1u);
    ASSERT_EQ(MbxReceive(g.m, &out), 0);
    EXPECT_EQ(out, 1u);
}

// Carries one transfer between a test and its helper thread. For a send, value is the source; for
// a receive, the destination. It lives on the test's stack, so the thread must be joined before
// the test leaves or reads rc.
struct Handoff {
    Mbx m;
    uint32_t value;
    int rc;
};

void* SendBlocking(void* arg)
{
    auto* h = static_cast<Handoff*>(arg);
    h->rc = MbxSend(h->m, &h->value);
    return nullptr;
}

void* ReceiveBlocking(void* arg)
{
    auto* h = static_cast<Handoff*>(arg);
    h->rc = MbxReceiveT(h->m, &h->value, kMbxForever);
    return nullptr;
}

TEST(Mbx, BlockedSendAndReceiveAreReleasedByTheOtherSide)
{
    MbxGuard g;
    ASSERT_EQ(MbxCreate(&g.m, 1, sizeof(uint32_t)), 0);
    uint32_t v = 5;
    ASSERT_EQ(MbxSend(g.m, &v), 0);

    // -9 is neither success (0) nor failure (-1), so an rc the thread never wrote is noticed.
    Handoff send = {g.m, 6, -9};
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, SendBlocking, &send), 0);
    uint32_t got = 0;
    // The result does not depend on who runs first. If the thread is already blocked, this receive
    // makes room for it; if it has not started, it finds the room free. Either way 5 comes before
    // 6.
    ASSERT_EQ(MbxReceive(g.m, &got), 0);
    EXPECT_EQ(got, 5u);
    pthread_join(t, nullptr);
    EXPECT_EQ(send.rc, 0);
    ASSERT_EQ(MbxReceive(g.m, &got), 0);
    EXPECT_EQ(got, 6u);

    Handoff recv = {g.m, 0, -9};
    ASSERT_EQ(pthread_create(&t, nullptr, ReceiveBlocking, &recv), 0);
    v = 8;
    ASSERT_EQ(MbxSend(g.m, &v), 0);
    pthread_join(t, nullptr);
    EXPECT_EQ(recv.rc, 0);
    EXPECT_EQ(recv.value, 8u);
}

// Several producers and consumers through a small ring: every item arrives once,
// and each consumer sees every producer's items in the order they were sent.
constexpr int kProducers = 4;
constexpr int kConsumers = 3;
// Must stay at or below 65536, because the sequence number has only the low 16 bits of an item.
constexpr uint32_t kPerProducer = 5000;

struct Stress {
    Mbx m;
    // Counts items not yet received, starting at 4 * 5000 = 20000. It is shared by the consumers,
    // hence atomic; each seen list has a single writer and is read only after the joins, so it
    // needs no lock.
    std::atomic<uint32_t> remaining{kProducers * kPerProducer};
    std::vector<uint32_t> seen[kConsumers];  // producer << 16 | seq
};

// The index is a producer number in Produce and a consumer number in Consume. These records must
// outlive the threads that point to them.
struct StressArg {
    Stress* s;
    int index;
};

void* Produce(void* arg)
{
    auto* a = static_cast<StressArg*>(arg);
    for (uint32_t seq = 0; seq < kPerProducer; ++seq) {
        // Producer 2 with sequence 5 gives 0x20005, so an item names its origin and its place and
        // no two sent items are equal.
        uint32_t item = static_cast<uint32_t>(a->index) << 16 | seq;
        MbxSend(a->s->m, &item);
    }
    return nullptr;
}

void* Consume(void* arg)
{
    auto* a = static_cast<StressArg*>(arg);
    for (;;) {
        uint32_t item;
        // The short time-out lets a consumer notice that the others took the rest.
        if (MbxReceiveT(a->s->m, &item, 20) != 0) {
            // An empty mailbox alone is no reason to stop, since producers may just be slow. Only
            // a count of zero says that every item has been received.
            if (a->s->remaining.load() == 0)
                return nullptr;
            continue;
        }
        a->s->seen[a->index].push_back(item);
        // Counted after the receive, not at the send, so no consumer can leave while an item is
        // still queued.
        a->s->remaining.fetch_sub(1);
    }
}

TEST(Mbx, ManyThreadsKeepFifoIntegrity)
{
    Stress s;
    ASSERT_EQ(MbxCreate(&s.m, 8, sizeof(uint32_t)), 0);
    pthread_t prod[kProducers], cons[kConsumers];
    StressArg pa[kProducers], ca[kConsumers];
    // Consumers start first and so meet an empty mailbox; later, four producers compete for eight
    // places.
    for (int i = 0; i < kConsumers; ++i) {
        ca[i] = {&s, i};
        ASSERT_EQ(pthread_create(&cons[i], nullptr, Consume, &ca[i]), 0);
    }
    for (int i = 0; i < kProducers; ++i) {
        pa[i] = {&s, i};
        ASSERT_EQ(pthread_create(&prod[i], nullptr, Produce, &pa[i]), 0);
    }
    for (pthread_t t : prod)
        pthread_join(t, nullptr);
    for (pthread_t t : cons)
        pthread_join(t, nullptr);

    std::vector<uint32_t> all;
    for (const auto& seen : s.seen) {
        // Signed and starting at -1, so that sequence 0 passes the "greater than last" check.
        int64_t last[kProducers];
        std::fill(std::begin(last), std::end(last), -1);
        for (uint32_t item : seen) {
            uint32_t p = item >> 16;
            ASSERT_LT(p, static_cast<uint32_t>(kProducers));
            // Only rising order is asked, not gapless order: a consumer may see 0, 3, 4 from one
            // producer while others took 1 and 2.
            EXPECT_GT(static_cast<int64_t>(item & 0xFFFF), last[p]) << "producer " << p << " out of order";
            last[p] = item & 0xFFFF;
        }
        all.insert(all.end(), seen.begin(), seen.end());
    }
    // Sorting puts equal items side by side. Size and duplicates are both needed: one item lost
    // and another doubled would still add up to 20000.
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kProducers * kPerProducer));
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an item arrived twice";
    MbxDelete(&s.m);
}

TEST(Mbx, SelfTestPasses)
{
    // The self-test reports on standard output, so its text is part of what is checked, including
    // the green colour codes around PASS.
    testing::internal::CaptureStdout();
    int rc = MbxSelfTest();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("Starting KOS Mailbox Tests..."), std::string::npos);
    EXPECT_NE(out.find("\033[32m[PASS]\033[0m Receive 4th value (wrapped)\n"), std::string::npos);
    EXPECT_NE(out.find("=== Test 3: Multi-thread Stress Test (10000 msgs) ==="), std::string::npos);
    EXPECT_NE(out.find("\033[32m[PASS]\033[0m Multi-thread data integrity check completed\n"), std::string::npos);
    EXPECT_NE(out.find("\nALL TESTS PASSED.\n"), std::string::npos);
    EXPECT_EQ(out.find("[FAIL]"), std::string::npos);
}

// --- threads -----------------------------------------------------------------------------

// What a created thread found out about itself, after the creator let it go.
struct ThreadInfo {
    // Holds the thread back until TaskCreate has returned to the creator, so the report shows the
    // thread's settled state.
    sem_t go;
    // -1 is no policy the thread could report, so it means that no thread ran.
    int policy = -1;
    int priority = -1;
    std::size_t stack = 0;
    std::size_t frames = 0;  // stack below the entry's frame
    char name[32] = {};
};

void* Report(void* arg)
{
    auto* info = static_cast<ThreadInfo*>(arg);
    SemWait(&info->go);  // blocks, so a FIFO thread never spins
    struct sched_param sp;
    pthread_getschedparam(pthread_self(), &info->policy, &sp);
    info->priority = sp.sched_priority;
    pthread_attr_t attr;
    // Asks for the running thread's real attributes rather than those requested. The attr object
    // is filled only on success, so it is read and destroyed only here.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &info->stack);
        void* low = nullptr;
        std::size_t size = 0;
        // Stacks grow downwards here, so the distance from the lowest address up to this frame is
        // what the thread can still use. With low at 0x10000 and the frame at 0x17000 that is
        // 28672 bytes.
        if (pthread_attr_getstack(&attr, &low, &size) == 0)
            info->frames = static_cast<std::size_t>(static_cast<char*>(__builtin_frame_address(0)) -
                                                    static_cast<char*>(low));
        pthread_attr_destroy(&attr);
    }
    pthread_getname_np(pthread_self(), info->name, sizeof info->name);
    return nullptr;
}

// Creates a thread through TaskCreate and collects its report; returns TaskCreate's result.
int RunReporter(const char* name, std::size_t stack, int priority, ThreadInfo* info)
{
    // Must come before TaskCreate, because the new thread waits on it immediately.
    SemCreate(&info->go, 0);
    pthread_t t;
    int rc = TaskCreate(Report, name, stack, info, priority, &t);
    // On failure there is no thread, and t must not be joined. On success the join comes before
    // SemDelete and before the caller reads info.
    if (rc == 0) {
        sem_post(&info->go);
        pthread_join(t, nullptr);
    }
    SemDelete(&info->go);
    return rc;
}

TEST(TaskCreate, NormalPriorityMakesATimeSharingThread)
{
    ThreadInfo info;
    ASSERT_EQ(RunReporter("Worker", 0, kTaskPrioNormal, &info), 0);
    EXPECT_EQ(info.policy, SCHED_OTHER);
    EXPECT_EQ(info.priority, 0);
    EXPECT_STREQ(info.name, "Worker");
}

// Needs real-time rights; without them the thread would run as SCHED_OTHER, as the fallback test
// below shows.
TEST(TaskCreate, FifoPriorityIsApplied)
{
    ThreadInfo info;
    ASSERT_EQ(RunReporter("RtWorker", 0, 10, &info), 0);
    EXPECT_EQ(info.policy, SCHED_FIFO);
    EXPECT_EQ(info.priority, 10);
}

TEST(TaskCreate, PriorityOutOfRangeIsRefused)
{
    // 0 and 100 sit directly outside the accepted range; -1 and 254 lie further out.
    for (int priority : {0, 100, -1, 254}) {
        testing::internal::CaptureStderr();
        ThreadInfo info;
        int rc = RunReporter("Never", 0, priority, &info);
        std::string err = testing::internal::GetCapturedStderr();
        // 22 is EINVAL on Linux.
        EXPECT_EQ(rc, 22) << priority;
        EXPECT_EQ(err, "Priority " + std::to_string(priority) + " is out of range (1-99)\n");
        EXPECT_EQ(info.policy, -1) << "no thread ran";
    }
}

TEST(TaskCreate, TinyStackIsRaisedToTheMinimum)
{
    ThreadInfo info;
    ASSERT_EQ(RunReporter("Tiny", 1, kTaskPrioNormal, &info), 0);
    EXPECT_GE(info.stack, static_cast<std::size_t>(PTHREAD_STACK_MIN));
    // The 1 MiB bound shows that a tiny request is raised only modestly, not swapped for the
    // usual, much larger default stack.
    EXPECT_LT(info.stack, static_cast<std::size_t>(1) << 20);

    ThreadInfo sized;
    ASSERT_EQ(RunReporter("Sized", 256 * 1024, kTaskPrioNormal, &sized), 0);
    EXPECT_GE(sized.stack, static_cast<std::size_t>(256 * 1024));
}

// Sanitizer frames are larger: such a build scales every stated stack by one
// factor. On top comes what the C library keeps at the stack's top (thread-local
// storage, the thread record), so the thread's own frames get the whole stated size.
TEST(TaskCreate, StackIsTheStatedSizeTimesTheBuildsFactor)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_GT(kTaskStackFactor, 1u);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    // Clang answers through __has_feature. The nested #if keeps compilers without it from having
    // to parse the call.
    EXPECT_GT(kTaskStackFactor, 1u);
#else
    EXPECT_EQ(kTaskStackFactor, 1u);
#endif
#else
    EXPECT_EQ(kTaskStackFactor, 1u);
#endif
    // Zero is passed through as zero, without reserve or minimum added.
    EXPECT_EQ(TaskStackBytes(0), 0u);
    EXPECT_GE(TaskStackBytes(1), static_cast<std::size_t>(PTHREAD_STACK_MIN));
    EXPECT_GT(TaskStackReserve(), 0u);
    for (std::size_t stated : {std::size_t{16384}, std::size_t{32768}, std::size_t{128 * 1024}}) {
        // With a factor of 1, a stated 16384 must give at least 16384 plus the reserve, and less
        // than 65536 bytes more than that.
        const std::size_t want = stated * kTaskStackFactor + TaskStackReserve();
        EXPECT_GE(TaskStackBytes(stated), want);
        EXPECT_LT(TaskStackBytes(stated), want + 65536);
        ThreadInfo info;
        ASSERT_EQ(RunReporter("Stacked", stated, kTaskPrioNormal, &info), 0);
        // The C library may hand over a cached stack, never one over four times the size asked.
        EXPECT_GE(info.stack, stated * kTaskStackFactor) << stated;
        EXPECT_LE(info.stack, 4 * TaskStackBytes(stated)) << stated;
        // Stricter than the total size: what lies above the entry's frame does not count here.
        EXPECT_GE(info.frames, stated * kTaskStackFactor) << stated;
    }
}

// Linux thread names hold 15 characters and a terminating null. The 23-character name does not
// fit, so the thread keeps the one inherited from its creator, while exactly 15 characters still
// work.
TEST(TaskCreate, LongNameKeepsTheInheritedName)
{
    char mine[32] = {};
    pthread_getname_np(pthread_self(), mine, sizeof mine);
    ThreadInfo info;
    ASSERT_EQ(RunReporter("ANameOfSixteenPlusChars", 0, kTaskPrioNormal, &info), 0);
    EXPECT_STREQ(info.name, mine);

    ThreadInfo fifteen;
    ASSERT_EQ(RunReporter("FifteenCharName", 0, kTaskPrioNormal, &fifteen), 0);
    EXPECT_STREQ(fifteen.name, "FifteenCharName");
}

TEST(TaskCreate, NullEntryOrHandleIsRefused)
{
    pthread_t t;
    EXPECT_EQ(TaskCreate(nullptr, "x", 0, nullptr, kTaskPrioNormal, &t), EINVAL);
    // Report would dereference its null argument, so this also relies on no thread being started.
    EXPECT_EQ(TaskCreate(Report, "x", 0, nullptr, kTaskPrioNormal, nullptr), EINVAL);
}

// Without real-time rights this computer's build logs once and runs FIFO threads
// with normal scheduling. Runs in a child that gives up CAP_SYS_NICE.
int FallbackChild()
{
    // Both ways to real-time scheduling must go: this limit, and the capability below, which
    // overrides it.
    struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_RTPRIO, &none) != 0)
        return 10;
    struct __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &hdr, data) != 0)
        return 11;
    // CAP_SYS_NICE is 23, so this clears bit 23 of word 0. Clearing it from the permitted set too
    // keeps it from being raised again.
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
    if (syscall(SYS_capset, &hdr, data) != 0)
        return 12;

    std::FILE* log = std::tmpfile();
    if (!log || dup2(fileno(log), STDERR_FILENO) < 0)
        return 13;
    // Two rounds: both threads must fall back, yet the message may appear only once. The distinct
    // return codes tell which step failed.
    for (int round = 0; round < 2; ++round) {
        ThreadInfo info;
        if (RunReporter("NoRights", 0, 20, &info) != 0)
            return 20 + round;
        if (info.policy != SCHED_OTHER)
            return 30 + round;
    }
    std::fflush(stderr);
    // The duplicated descriptor shares its file offset with log, so after the messages it stands
    // at their end.
    std::rewind(log);
    char text[512] = {};
    std::fread(text, 1, sizeof text - 1, log);
    if (std::string(text) != "SCHED_FIFO not permitted: real-time threads run with normal scheduling\n")
        return 40;
    return 0;
}

TEST(TaskCreate, WithoutRealTimeRightsFallsBackOnce)
{
    // This style runs the test binary anew for the child, so state left by earlier tests cannot
    // have used up the one message.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(FallbackChild()), testing::ExitedWithCode(0), "");
}

// --- semaphores and time -------------------------------------------------------------------

struct LatePost {
    sem_t* sem;
    unsigned delay_ms;
    std::atomic<bool> posted{false};
};

void* PostLater(void* arg)
{
    auto* p = static_cast<LatePost*>(arg);
    usleep(p->delay_ms * 1000);
    // Set before the post, so a waiter released by that post is sure to see true.
    p->posted = true;
    sem_post(p->sem);
    return nullptr;
}

TEST(Sem, WaitTakesAndIsReleasedAcrossSlices)
{
    sem_t sem;
    ASSERT_EQ(SemCreate(&sem, 1), 0);
    EXPECT_EQ(SemWait(&sem), 0);
    EXPECT_EQ(sem_trywait(&sem), -1) << "the one count was taken";

    // A post 250 ms later lands after two 100 ms slices ran out; the wait
    // returns for the post, not before it.
    LatePost late = {&sem, 250};
    pthread_t t;
    // Taken before the thread exists, so the span covers the whole 250 ms delay.
    const uint64_t t0 = NowMs();
    ASSERT_EQ(pthread_create(&t, nullptr, PostLater, &late), 0);
    EXPECT_EQ(SemWait(&sem), 0);
    EXPECT_TRUE(late.posted);
    EXPECT_GE(NowMs() - t0, 249u);
    // Joined before SemDelete, as the thread may still be inside sem_post when the wait returns.
    pthread_join(t, nullptr);
    EXPECT_EQ(SemDelete(&sem), 0);
}

TEST(Sem, ResetSetsTheValue)
{
    sem_t sem;
    ASSERT_EQ(SemCreate(&sem, 0), 0);
    ASSERT_EQ(SemReset(&sem, 2), 0);
    EXPECT_EQ(SemWait(&sem), 0);
    EXPECT_EQ(SemWait(&sem), 0);
    // Two waits succeed and a third try fails, so the value was exactly 2.
    EXPECT_EQ(sem_trywait(&sem), -1);
    EXPECT_EQ(SemDelete(&sem), 0);
    EXPECT_EQ(SemCreate(nullptr, 1), -1);
    EXPECT_EQ(SemWait(nullptr), -1);
}

uint64_t RealtimeMs()
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

// The reading must lie between two taken around it. All are whole milliseconds, so equal values
// are allowed.
TEST(Time, GetTimeMsIsWallClockMilliseconds)
{
    uint64_t before = RealtimeMs();
    uint64_t ms = GetTimeMs();
    uint64_t after = RealtimeMs();
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
}

}  // namespace
