/*
 * Checks a bounded event queue shared by all threads: order, timed receives, removal, and the
 * coalescing that makes room when it is full. Most tests post a list, act on the queue, then drain
 * it and compare the remainder as text, in order. The fixture creates the queue once for the suite
 * and empties it around each test, as the tests all use the same one. Two tests add threads: one
 * blocks a poster on a full queue, the other floods the queue while a receiver is putting drained
 * events back, and accounts for every event afterwards.
 */
#include "fxcore/core/base/event_queue.h"

#include "common/kos.h"

#include <gtest/gtest.h>
#include "support/own_waits.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Uses the monotonic clock, so setting the system time during a wait cannot bend the measured
// length.
uint64_t NowMs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

// Comparing events as text makes a failed check print their fields, for example {2,2,5,1,0} for
// source, category, id, flag and value.
std::string Show(const AppEvent& e)
{
    std::ostringstream o;
    o << "{" << e.source << "," << e.category << "," << e.id << "," << e.flag << "," << e.value << "}";
    return o.str();
}

std::vector<std::string> Show(const std::vector<AppEvent>& v)
{
    std::vector<std::string> out;
    for (const AppEvent& e : v)
        out.push_back(Show(e));
    return out;
}

class EventQueueTest : public testing::Test {
protected:
    static void SetUpTestSuite() { EventQueue_Init(); }
    void SetUp() override { EventQueue_Flush(); }
    void TearDown() override { EventQueue_Flush(); }

    // A failed ASSERT leaves only this helper, not the test that called it. The list should fit
    // the free room, because a post to a full queue that cannot be coalesced waits.
    static void PostAll(const std::vector<AppEvent>& events)
    {
        for (const AppEvent& e : events)
            ASSERT_EQ(EventQueue_Post(&e), 0);
    }

    // Polls until the queue reports empty, so it never waits, and it leaves the queue empty for
    // the next step of a test.
    static std::vector<AppEvent> DrainAll()
    {
        std::vector<AppEvent> out;
        AppEvent e;
        while (EventQueue_Poll(&e) == 0)
            out.push_back(e);
        return out;
    }
};

// A system event distinct from every other filler: nothing coalesces it.
AppEvent Filler(uint32_t n)
{
    // The number goes into the value field, and one differing field is enough for two system
    // events to count as different.
    return AppEvent_Make(1, 6, 19, 0, n);
}

TEST_F(EventQueueTest, PostAndReceiveInOrder)
{
    std::vector<AppEvent> in = {AppEvent_Make(EV_SYS_UI_COMMU_ERROR, 0, 0), AppEvent_Make(2, 2, 5, 1, 0),
                                AppEvent_Make(1, 6, 21, 50, 0)};
    PostAll(in);
    EXPECT_EQ(EventQueue_Count(), 3u);
    for (const AppEvent& want : in) {
        AppEvent got;
        ASSERT_EQ(EventQueue_Receive(&got), 0);
        EXPECT_TRUE(AppEvent_Equals(&got, &want)) << Show(got);
    }
    EXPECT_EQ(EventQueue_Count(), 0u);
}

TEST_F(EventQueueTest, FullOfOneSystemEventCollapsesToOneBeforeTheNewPost)
{
    const AppEvent copy = AppEvent_Make(EV_SYS_UI_COMMU_ERROR, 0, 0);
    for (uint32_t i = 0; i < kEventQueueDepth; ++i)
        ASSERT_EQ(EventQueue_Post(&copy), 0);
    // Identical events pile up freely while there is room; they are merged when a post finds the
    // queue full, not when they are posted.
    ASSERT_EQ(EventQueue_Count(), kEventQueueDepth);

    const AppEvent next = AppEvent_Make(EV_SYS_UIEV_FACTORYRESET, 0, 0);
    ASSERT_EQ(EventQueue_Post(&next), 0);
    EXPECT_EQ(Show(DrainAll()), Show(std::vector<AppEvent>{copy, next}));
}

TEST_F(EventQueueTest, FullQueueKeepsTheNewestNamListApplyInItsPlace)
{
    std::vector<AppEvent> in;
    for (uint32_t i = 0; i < kEventQueueDepth; ++i)
        in.push_back(Filler(i));
    // Three requests of one kind with flags 1, 2 and 3. The newest stays where it was posted,
    // between fillers 2999 and 3001, and the two older ones vanish, which makes the room for the
    // next post.
    in[10] = AppEvent_Make(2, 2, 5, 1, 0);
    in[2000] = AppEvent_Make(2, 2, 5, 2, 0);
    in[3000] = AppEvent_Make(2, 2, 5, 3, 0);
    PostAll(in);

    const AppEvent next = AppEvent_Make(EV_SYS_UIEV_CLOUDCONFIRM, 0, 0);
    ASSERT_EQ(EventQueue_Post(&next), 0);

    std::vector<AppEvent> want;
    for (std::size_t i = 0; i < in.size(); ++i)
        if (i != 10 && i != 2000)
            want.push_back(in[i]);
    want.push_back(next);
    EXPECT_EQ(Show(DrainAll()), Show(want));
}

// System events and requests go opposite ways: of equal system events the oldest stays, of
// requests of one kind the newest. The button rows are separate rules, and an ordinary button
// event is dropped even when it has no copy.
TEST_F(EventQueueTest, CompactAppliesTheCoalescingRules)
{
    const AppEvent a = AppEvent_Make(1, 4, 16, 0, 0);
    const AppEvent a_other_value = AppEvent_Make(1, 4, 16, 0, 1);
    const AppEvent req1 = AppEvent_Make(2, 2, 5, 1, 0);
    const AppEvent req2 = AppEvent_Make(2, 2, 5, 2, 0);
    const AppEvent other_req = AppEvent_Make(2, 2, 6, 1, 0);
    // Shares nothing but id 7 with the category 3 button event, yet is deleted by it: that rule
    // looks at the id alone, across sources. Event a has id 16 and survives.
    const AppEvent sys_id7 = AppEvent_Make(1, 4, 7, 0, 0);
    const AppEvent btn3 = AppEvent_Make(0, 3, 7, 1, 0);
    const AppEvent btn3_newer = AppEvent_Make(0, 3, 7, 2, 0);
    const AppEvent key6 = AppEvent_Make(0, 1, 6, 1, 0);
    const AppEvent key6_other = AppEvent_Make(0, 1, 6, 2, 0);
    const AppEvent key5 = AppEvent_Make(0, 1, 5, 1, 0);
    const AppEvent odd_source = AppEvent_Make(7, 0, 0, 0, 0);
    struct Case {
        const char* name;
        std::vector<AppEvent> in, want;
    } cases[] = {
        {"oldest copy of a system event stays", {a, a_other_value, a, a}, {a, a_other_value}},
        {"newest request of a kind stays", {req1, other_req, req2}, {other_req, req2}},
        {"button category 3 deletes earlier events of its id", {sys_id7, btn3, a, btn3_newer}, {a, btn3_newer}},
        {"button ids 6 and 7 drop earlier exact copies", {key6, key6, key6_other}, {key6, key6_other}},
        {"other button events are dropped", {key5, a}, {a}},
        {"unknown sources are left alone", {odd_source, odd_source}, {odd_source, odd_source}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventQueue_Flush();
        PostAll(c.in);
        EventQueue_Compact();
        EXPECT_EQ(Show(DrainAll()), Show(c.want));
    }
}

TEST_F(EventQueueTest, CategoryThreeReceiveConsumesItsKind)
{
    struct Case {
        uint32_t source;
        bool consumes;
    } cases[] = {{0, true}, {2, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EventQueue_Flush();
        // The three differ in flag and value but agree in source, category and id, which makes
        // them one kind.
        const AppEvent s1 = AppEvent_Make(c.source, 3, 9, 1, 10);
        const AppEvent s2 = AppEvent_Make(c.source, 3, 9, 2, 20);
        const AppEvent s3 = AppEvent_Make(c.source, 3, 9, 3, 30);
        const AppEvent x = AppEvent_Make(1, 4, 16, 0, 0);
        const AppEvent y = AppEvent_Make(2, 2, 5, 1, 0);
        const AppEvent z = AppEvent_Make(c.source, 3, 8, 0, 0);  // another id, another kind
        PostAll({s1, x, s2, y, s3, z});

        AppEvent got;
        ASSERT_EQ(EventQueue_Receive(&got), 0);
        // From s1, x, s2, y, s3, z a consuming receive returns s3, the newest, and leaves x, y, z
        // in their order. For source 1 the same call is a plain receive that takes s1 from the
        // front.
        if (c.consumes) {
            EXPECT_EQ(Show(got), Show(s3));
            EXPECT_EQ(Show(DrainAll()), Show(std::vector<AppEvent>{x, y, z}));
        } else {
            EXPECT_EQ(Show(got), Show(s1));
            EXPECT_EQ(Show(DrainAll()), Show(std::vector<AppEvent>{x, s2, y, s3, z}));
        }
    }
}

TEST_F(EventQueueTest, ReceiveWithTimeOutOnEmptyQueue)
{
    AppEvent got = AppEvent_Make(0, 0, 0, 0, 0);
    // A poll returns at once: the thread gives up its processor nowhere
    // (however busy this computer is).
    EXPECT_EQ(EventQueue_Poll(&got), -1);  // once before, for the first call's page faults
    // Filled again before each try, so that the emptiness check below cannot pass on what the
    // previous try left behind.
    got = AppEvent_Make(0, 0, 0, 0, 0);
    const long waits = own_waits::Count();
    EXPECT_EQ(EventQueue_Poll(&got), -1);
    EXPECT_EQ(own_waits::Count() - waits, 0) << "a poll waited";
    EXPECT_TRUE(AppEvent_IsEmpty(&got));

    got = AppEvent_Make(0, 0, 0, 0, 0);
    uint64_t t0 = NowMs();
    EXPECT_EQ(EventQueue_ReceiveT(200, &got), -1);
    // Only a lower bound, with a millisecond of leeway: a busy computer may wake the thread late,
    // so no upper bound would hold.
    EXPECT_GE(NowMs() - t0, 199u);
    EXPECT_TRUE(AppEvent_IsEmpty(&got));

    const AppEvent e = AppEvent_Make(1, 6, 20, 1, 0);
    // Posted first, so the call with time-out -1 finds an event at hand and the test does not
    // depend on another thread.
    PostAll({e});
    ASSERT_EQ(EventQueue_ReceiveT(-1, &got), 0);
    EXPECT_EQ(Show(got), Show(e));
}

TEST_F(EventQueueTest, FlushAndRemove)
{
    const AppEvent a1 = AppEvent_Make(2, 2, 5, 1, 0);
    const AppEvent a2 = AppEvent_Make(2, 2, 5, 2, 0);
    const AppEvent b = AppEvent_Make(1, 4, 16, 0, 0);
    const AppEvent c = AppEvent_Make(2, 2, 6, 1, 0);

    PostAll({a1, b, a2, c});
    // Flag and value are 9, unlike those of any posted event, yet a1 and a2 both go: removal by
    // kind ignores these two fields. RemoveExact compares them too and takes only a1.
    const AppEvent kind = AppEvent_Make(2, 2, 5, 9, 9);
    EventQueue_RemoveKind(&kind);
    EXPECT_EQ(Show(DrainAll()), Show(std::vector<AppEvent>{b, c}));

    PostAll({a1, b, a2, c});
    EventQueue_RemoveExact(&a1);
    EXPECT_EQ(Show(DrainAll()), Show(std::vector<AppEvent>{b, a2, c}));

    PostAll({a1, b, a2, c});
    const AppEvent absent = AppEvent_Make(1, 0, 4, 0, 0);
    EventQueue_RemoveExact(&absent);
    EXPECT_EQ(EventQueue_Count(), 4u);
    EventQueue_Flush();
    EXPECT_EQ(EventQueue_Count(), 0u);
}

// The poster thread writes the thread id and the test reads it, hence the atomic; 0 means the
// thread has not got that far. The event is only pointed to and must live until the thread is
// joined.
struct Poster {
    const AppEvent* event;
    std::atomic<pid_t> tid{0};
};

void* PostOne(void* arg)
{
    auto* p = static_cast<Poster*>(arg);
    // Stored before the post, because the post is expected to block. It is the kernel's thread id,
    // which names the directory under /proc; a pthread_t would not.
    p->tid = static_cast<pid_t>(syscall(SYS_gettid));
    EventQueue_Post(p->event);
    return nullptr;
}

// Whether the thread sleeps in the kernel (state S in its stat line).
bool Sleeps(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(f, line);
    // The thread's name stands in parentheses and may itself contain spaces or a parenthesis, so
    // the last one is searched for; the state letter comes two characters later. If the file could
    // not be read the line is empty and the answer is false.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

TEST_F(EventQueueTest, PosterWaitsWhenNothingCoalescesAndGoesOnWhenAnEventIsTaken)
{
    // All fillers differ, so coalescing can free nothing and the next post has to wait.
    for (uint32_t i = 0; i < kEventQueueDepth; ++i) {
        const AppEvent f = Filler(i);
        ASSERT_EQ(EventQueue_Post(&f), 0);
    }
    AppEvent late = AppEvent_Make(1, 4, 18, 0, 0);
    Poster poster{&late};
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, PostOne, &poster), 0);
    // The receive takes no lock: it is made once the poster has put the
    // queue back and waits for room, not while it drains and coalesces.
    const uint64_t limit = NowMs() + 120000;
    while ((poster.tid == 0 || !Sleeps(poster.tid)) && NowMs() < limit)
        usleep(1000);
    ASSERT_TRUE(Sleeps(poster.tid));

    AppEvent got;
    ASSERT_EQ(EventQueue_Receive(&got), 0);
    EXPECT_EQ(Show(got), Show(Filler(0)));
    pthread_join(t, nullptr);

    std::vector<AppEvent> rest = DrainAll();
    // One event was taken and the late one came in, so the count is back at the full depth, with
    // Filler(1) in front and the late event last.
    ASSERT_EQ(rest.size(), kEventQueueDepth);
    EXPECT_EQ(Show(rest.front()), Show(Filler(1)));
    EXPECT_EQ(Show(rest.back()), Show(late));
}

// "Main" drains for a category-3 event while other threads flood the queue with
// events that do not coalesce. Putting its drained events back must not wait on
// itself: what does not fit is dropped with a line, nothing is lost silently
// and nothing arrives twice. The receive takes no lock, so it may run while a
// poster coalesces and take whatever that poster's drain left at the front:
// order, and which request of the kind "Main" ends with, are not checked.
constexpr int kFlooders = 3;
constexpr uint32_t kFloodEach = 3000;
std::atomic<int> s_FloodersDone;

void* Flood(void* arg)
{
    // The number is carried in the pointer itself, so there is no object to keep alive. As the
    // flag it keeps the threads' events apart, and the index i does so within one thread.
    uint32_t who = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
    for (uint32_t i = 0; i < kFloodEach; ++i) {
        const AppEvent e = AppEvent_Make(1, 6, 20, who, i);
        EventQueue_Post(&e);
    }
    // Counted after the last post has returned, so once the counter reaches kFlooders no flooder
    // is still blocked on a full queue.
    s_FloodersDone.fetch_add(1);
    return nullptr;
}

struct Receipt {
    AppEvent got;
    int rc;
};

void* ReceiveOnce(void* arg)
{
    auto* r = static_cast<Receipt*>(arg);
    r->rc = EventQueue_Receive(&r->got);
    return nullptr;
}

using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;

// A tuple brings the ordering that std::set and std::multiset need, over all five fields.
Key KeyOf(const AppEvent& e)
{
    return std::make_tuple(e.source, e.category, e.id, e.flag, e.value);
}

TEST_F(EventQueueTest, DrainWhileFloodedDoesNotDeadlock)
{
    const AppEvent kind_old = AppEvent_Make(2, 3, 9, 1, 0);
    const AppEvent kind_new = AppEvent_Make(2, 3, 9, 2, 0);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        EventQueue_Flush();
        s_FloodersDone.store(0);
        std::multiset<Key> want;  // every other event must arrive or be reported dropped
        // Posted first, so that the receiver meets a category 3 event at the front and has to
        // drain the queue for others of its kind; kind_new waits at position 2000. Neither goes
        // into want, as the older one may rightly disappear.
        ASSERT_EQ(EventQueue_Post(&kind_old), 0);
        for (uint32_t i = 1; i < kEventQueueDepth; ++i) {
            const AppEvent e = i == 2000 ? kind_new : Filler(i);
            ASSERT_EQ(EventQueue_Post(&e), 0);
            if (i != 2000)
                want.insert(KeyOf(e));
        }
        for (uint32_t who = 0; who < kFlooders; ++who)
            for (uint32_t i = 0; i < kFloodEach; ++i)
                want.insert(KeyOf(AppEvent_Make(1, 6, 20, who, i)));

        testing::internal::CaptureStdout();
        Receipt receipt = {AppEvent_Empty(), -9};
        pthread_t main_thread;
        ASSERT_EQ(TaskCreate(ReceiveOnce, "Main", 32768, &receipt, kTaskPrioNormal, &main_thread), 0);
        pthread_t flooders[kFlooders];
        for (uintptr_t who = 0; who < kFlooders; ++who)
            ASSERT_EQ(pthread_create(&flooders[who], nullptr, Flood, reinterpret_cast<void*>(who)), 0);
        struct timespec deadline;
        // pthread_timedjoin_np takes an absolute time on the real-time clock, not the monotonic
        // one used elsewhere here.
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += 20;
        if (pthread_timedjoin_np(main_thread, nullptr, &deadline) != 0) {
            // Goes to stderr because stdout is being captured. The program aborts instead of
            // failing an assertion: leaving the test would destroy the receipt that the stuck
            // thread still points to.
            std::fprintf(stderr, "the receiver is stuck putting its events back\n");
            std::abort();
        }
        ASSERT_EQ(receipt.rc, 0);

        // Act as "Main" until the flooders are through.
        std::vector<AppEvent> received = {receipt.got};
        // Receiving must go on here, since flooders blocked on a full queue get room only when
        // events are taken. The 10 ms time-out lets the loop look at the counter again when the
        // queue is empty.
        for (AppEvent e; s_FloodersDone.load() < kFlooders;)
            if (EventQueue_ReceiveT(10, &e) == 0)
                received.push_back(e);
        for (pthread_t t : flooders)
            pthread_join(t, nullptr);
        for (const AppEvent& e : DrainAll())
            received.push_back(e);
        std::string log = testing::internal::GetCapturedStdout();

        std::multiset<Key> arrived;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            AppEvent e;
            // A dropped event counts as accounted for if all five fields can be read back from its
            // line, the flag in hexadecimal. Changing the wording of that message breaks this
            // test.
            if (std::sscanf(line.c_str(), "[EventQueue][WARN] queue full, event dropped (%u, %u, %u, 0x%X, %u)",
                            &e.source, &e.category, &e.id, &e.flag, &e.value) == 5)
                arrived.insert(KeyOf(e));
        }
        // The set folds equal events and the counter does not: old and new give 2 and 2, but new
        // received twice gives 1 and 2 and fails.
        std::set<Key> kind;
        int kind_count = 0;
        for (const AppEvent& e : received) {
            if (AppEvent_SameKind(&e, &kind_new)) {
                kind.insert(KeyOf(e));
                ++kind_count;
            } else {
                arrived.insert(KeyOf(e));
            }
        }
        EXPECT_GE(kind_count, 1);
        EXPECT_EQ(kind_count, static_cast<int>(kind.size())) << "a request arrived twice";
        // Being multisets, the two sides also differ when an event came twice. The sizes are
        // compared first because they tell at a glance whether events are missing or surplus.
        EXPECT_EQ(arrived.size(), want.size());
        EXPECT_TRUE(arrived == want) << "an event was lost without a line or arrived twice";
    }
}

}  // namespace
