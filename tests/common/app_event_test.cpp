/*
 * Checks the five-word event record through its functions: building, reading, changing and
 * comparing records, the empty value and the priority lookup. Each test builds its own records, so
 * none depends on another. Two comparisons are told apart: equality looks at all five words, while
 * being of the same kind ignores flag and value.
 */
#include "common/app_event.h"

#include <gtest/gtest.h>

TEST(AppEvent, MakeGettersAndSettersRoundTrip)
{
    // Five different values, so a getter or setter that touches the wrong word is noticed.
    AppEvent e = AppEvent_Make(2, 3, 4, 5, 6);
    EXPECT_EQ(AppEvent_GetSource(&e), 2u);
    EXPECT_EQ(AppEvent_GetCategory(&e), 3u);
    EXPECT_EQ(AppEvent_GetId(&e), 4u);
    EXPECT_EQ(AppEvent_GetFlag(&e), 5u);
    EXPECT_EQ(AppEvent_GetValue(&e), 6u);

    AppEvent_SetSource(&e, 10);
    AppEvent_SetCategory(&e, 11);
    AppEvent_SetId(&e, 12);
    AppEvent_SetFlag(&e, 13);
    AppEvent_SetValue(&e, 14);
    AppEvent want = AppEvent_Make(10, 11, 12, 13, 14);
    EXPECT_TRUE(AppEvent_Equals(&e, &want));
}

TEST(AppEvent, EqualsComparesAllWordsSameKindThree)
{
    const AppEvent base = AppEvent_Make(1, 4, 16, 7, 8);
    // After the identical record, each row changes one word of base. A change in flag or value
    // breaks equality only; one in source, category or id breaks both.
    struct Case {
        AppEvent other;
        bool equals;
        bool same_kind;
    } cases[] = {
        {AppEvent_Make(1, 4, 16, 7, 8), true, true},
        {AppEvent_Make(1, 4, 16, 9, 8), false, true},
        {AppEvent_Make(1, 4, 16, 7, 9), false, true},
        {AppEvent_Make(2, 4, 16, 7, 8), false, false},
        {AppEvent_Make(1, 5, 16, 7, 8), false, false},
        {AppEvent_Make(1, 4, 17, 7, 8), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.other.source << "," << c.other.category << "," << c.other.id << ","
                                        << c.other.flag << "," << c.other.value);
        EXPECT_EQ(AppEvent_Equals(&base, &c.other), c.equals);
        EXPECT_EQ(AppEvent_SameKind(&base, &c.other), c.same_kind);
    }
}

TEST(AppEvent, EmptyRecordIsAllOnes)
{
    AppEvent e = AppEvent_Empty();
    EXPECT_TRUE(AppEvent_IsEmpty(&e));
    // One word that is no longer all ones is enough to make the record count as filled, and a
    // record of zeros is not empty either.
    AppEvent_SetValue(&e, 0);
    EXPECT_FALSE(AppEvent_IsEmpty(&e));
    AppEvent zero = AppEvent_Make(0, 0, 0, 0, 0);
    EXPECT_FALSE(AppEvent_IsEmpty(&zero));
}

TEST(AppEvent, PriorityTable)
{
    // The category matters only for source 0: category 3 gives 4 there but 6 for source 1.
    // Unlisted categories such as 0xFFFFFFFF also give 6.
    struct Case {
        uint32_t source, category;
        int priority;
    } cases[] = {
        {0, 0, 1}, {0, 1, 0}, {0, 2, 2}, {0, 3, 4}, {0, 4, 3}, {0, 5, 6},
        {1, 0, 6}, {1, 3, 6}, {2, 1, 6}, {0, 0xFFFFFFFFu, 6},
    };
    for (const Case& c : cases) {
        AppEvent e = AppEvent_Make(c.source, c.category, 1, 0, 0);
        EXPECT_EQ(AppEvent_Priority(&e), c.priority) << c.source << "," << c.category;
    }
}
