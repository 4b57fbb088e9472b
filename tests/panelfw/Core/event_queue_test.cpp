// The panel's event queue without task switches (also in the M33 images):
// compaction of a full queue, merging on receive, removal, interrupt posts.
#include "panelfw/Core/event.h"
#include "panelfw/Core/os.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One event in the argument order of Event_Post: source, category, id, flag, value.
struct Ev {
    uint32_t t, s, i, g, v;
    bool operator==(const Ev& o) const { return t == o.t && s == o.s && i == o.i && g == o.g && v == o.v; }
};

// Receiving merges events, so the result can be shorter than what was posted.
std::vector<Ev> DrainAll()
{
    std::vector<Ev> out;
    while (Event_Count() > 0) {
        AppEvent e;
        Event_Receive(&e);
        out.push_back({e.source, e.category, e.id, e.flag, e.value});
    }
    return out;
}

class EventQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool made = false;
        // The queue is created once per process and shared by these tests, so each one starts by
        // draining what the last left behind.
        if (!made) {
            Event_Init();
            made = true;
        }
        DrainAll();
    }
    // Fills the queue to 4096 with copies of e, after the events of first.
    void Fill(const std::vector<Ev>& first, const Ev& e)
    {
        for (const Ev& f : first)
            ASSERT_EQ(Event_Post(f.t, f.s, f.i, f.g, f.v), 0);
        // Ends only because each post below the limit adds an entry; merging happens on receive or
        // when a full queue is compacted.
        while (Event_Count() < kEventQueueLength)
            ASSERT_EQ(Event_Post(e.t, e.s, e.i, e.g, e.v), 0);
    }
};

}  // namespace

TEST_F(EventQueue, FullOfEncoderStepsThenAFootswitchLeavesOnlyTheFootswitch)
{
    Fill({}, {0, 3, 13, 0, 1});
    ASSERT_EQ(Event_Post(0, 0, 2, 0, 0), 0);
    EXPECT_EQ(DrainAll(), (std::vector<Ev>{{0, 0, 2, 0, 0}}));
}

TEST_F(EventQueue, EncoderStepsAreSummedAndLimited)
{
    // Flag 1 counts backwards: 100 + 40 - 2 = 138, limited to 127. Limiting after each step would
    // have given 125.
    Event_Post(0, 3, 13, 0, 100);
    Event_Post(0, 3, 13, 0, 40);
    Event_Post(0, 3, 13, 1, 2);
    Event_Post(0, 0, 2, 0, 0);
    EXPECT_EQ(DrainAll(), (std::vector<Ev>{{0, 3, 13, 0, 127}, {0, 0, 2, 0, 0}}));
    Event_Post(0, 3, 13, 0, 3);
    Event_Post(0, 3, 13, 1, 5);
    // 3 - 5 = -2, which comes back as flag 1 with value 2.
    EXPECT_EQ(DrainAll(), (std::vector<Ev>{{0, 3, 13, 1, 2}}));
}

TEST_F(EventQueue, LatestLevelWins)
{
    Event_Post(0, 4, 10, 30, 0);
    Event_Post(1, 0, 2, 0, 0);
    Event_Post(0, 4, 10, 90, 0);
    AppEvent e;
    // The first receive already returns 90, although an unrelated event was posted between the two
    // levels; the later entry is used up with it.
    Event_Receive(&e);
    EXPECT_EQ(e.flag, 90u);
    EXPECT_EQ(DrainAll(), (std::vector<Ev>{{1, 0, 2, 0, 0}}));
}

TEST_F(EventQueue, RemoveTakesEveryMatchAndKeepsTheOrder)
{
    const std::vector<Ev> in = {{1, 1, 9, 0, 0}, {0, 0, 2, 0, 0}, {1, 1, 9, 0, 0}, {1, 1, 10, 0, 0}, {1, 1, 9, 5, 6}};
    for (const Ev& e : in)
        Event_Post(e.t, e.s, e.i, e.g, e.v);
    // Matches on source, category and id only, so the entry with flag 5 and value 6 goes too,
    // while id 10 stays.
    Event_Remove(1, 1, 9);
    EXPECT_EQ(DrainAll(), (std::vector<Ev>{{0, 0, 2, 0, 0}, {1, 1, 10, 0, 0}}));
}

TEST_F(EventQueue, CompactionRulesOfAFullQueue)
{
    struct Case {
        const char* what;
        std::vector<Ev> first;
        Ev filler;
        Ev posted;
        std::vector<Ev> want;
    };
    // The encoder steps used as filler vanish in the compaction, so want holds what the rules
    // leave of first, followed by the posted event. The category counts for id 6, where both
    // categories survive, but not for id 14, where the newer report replaces the older one.
    const Case cases[] = {
        {"two equal low-battery events: the older stays", {{1, 0, 2, 0, 0}, {1, 0, 2, 0, 0}}, {0, 3, 13, 0, 1},
         {0, 0, 3, 0, 0}, {{1, 0, 2, 0, 0}, {0, 0, 3, 0, 0}}},
        {"a control-app id 8 takes an older footswitch pair 8", {{0, 0, 8, 0, 0}, {2, 0, 8, 0, 0}}, {0, 3, 13, 0, 1},
         {0, 0, 3, 0, 0}, {{2, 0, 8, 0, 0}, {0, 0, 3, 0, 0}}},
        {"a control-app id 4 leaves a queued shutdown alone", {{1, 0, 4, 0, 0}, {2, 0, 4, 0, 0}}, {0, 3, 13, 0, 1},
         {0, 0, 3, 0, 0}, {{1, 0, 4, 0, 0}, {2, 0, 4, 0, 0}, {0, 0, 3, 0, 0}}},
        {"levels: only the newest", {{0, 4, 10, 5, 0}, {0, 4, 10, 7, 0}}, {0, 3, 13, 0, 1}, {0, 0, 3, 0, 0},
         {{0, 4, 10, 7, 0}, {0, 0, 3, 0, 0}}},
        {"control-input switch events without repeats", {{0, 0, 6, 0, 0}, {0, 0, 6, 0, 0}, {0, 1, 6, 0, 0}},
         {0, 3, 13, 0, 1}, {0, 0, 3, 0, 0}, {{0, 0, 6, 0, 0}, {0, 1, 6, 0, 0}, {0, 0, 3, 0, 0}}},
        {"USB power reports: only the newest", {{0, 0, 14, 0, 0}, {0, 1, 14, 0, 0}}, {0, 3, 13, 0, 1},
         {0, 0, 3, 0, 0}, {{0, 1, 14, 0, 0}, {0, 0, 3, 0, 0}}},
    };
    for (const Case& c : cases) {
        DrainAll();
        Fill(c.first, c.filler);
        ASSERT_EQ(Event_Post(c.posted.t, c.posted.s, c.posted.i, c.posted.g, c.posted.v), 0) << c.what;
        EXPECT_EQ(DrainAll(), c.want) << c.what;
    }
}

TEST_F(EventQueue, TidyCompactsWithoutAdding)
{
    Event_Post(0, 3, 13, 0, 1);
    Event_Post(1, 0, 2, 0, 0);
    Event_Post(1, 0, 2, 0, 0);
    Event_Post(0, 4, 11, 3, 0);
    Event_Post(0, 4, 11, 9, 0);
    // Applies the compaction to a queue that is far from full: the encoder step goes, the equal
    // pair becomes one and the newest level stays.
    Event_Tidy();
    EXPECT_EQ(DrainAll(), (std::vector<Ev>{{1, 0, 2, 0, 0}, {0, 4, 11, 9, 0}}));
}

TEST_F(EventQueue, InterruptPostsAreLostWhenFull)
{
    Fill({}, {1, 2, 11, 0, 0});
    // Unlike Event_Post, which makes room in a full queue, the interrupt variant gives up with -1
    // and leaves the queue as it was.
    EXPECT_EQ(Event_PostFromISR(1, 2, 12, 0, 0), -1);
    EXPECT_EQ(Event_Count(), kEventQueueLength);
    DrainAll();
    EXPECT_EQ(Event_PostFromISR(1, 2, 12, 0, 0), 0);
    EXPECT_EQ(DrainAll(), (std::vector<Ev>{{1, 2, 12, 0, 0}}));
}

TEST(OsLayer, CallocRefusesAnOverflowingSizeAndZeroFills)
{
    // The product is 2^32, which wraps to 0 in 32 bits, so an unchecked multiplication would turn
    // a huge request into an empty one.
    EXPECT_EQ(OS_Calloc(0x10000, 0x10000), nullptr);
    uint8_t* p = static_cast<uint8_t*>(OS_Calloc(16, 4));
    ASSERT_NE(p, nullptr);
    int nonzero = 0;
    for (int i = 0; i < 64; i++)
        nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0);
    EXPECT_EQ(OS_FreeChecked(0, p, 0), 0);
    // Null is accepted and reported as success.
    EXPECT_EQ(OS_FreeChecked(0, nullptr, 0), 0);
    SemaphoreHandle_t s = nullptr;
    ASSERT_EQ(OS_SemCreate(&s, 1), 0);
    EXPECT_EQ(OS_SemTryTake(s), 0);
    // The semaphore starts with a count of 1, which the first take used up, so the second one
    // fails with -50.
    EXPECT_EQ(OS_SemTryTake(s), -50);
    OsTimeVal tv = {9, 9};
    EXPECT_EQ(OS_GetTimeOfDay(nullptr), 0);
    EXPECT_EQ(OS_GetTimeOfDay(&tv), 0);
    // The time has millisecond resolution, so the microseconds are a multiple of 1000.
    EXPECT_EQ(tv.tv_usec % 1000, 0u);
}
