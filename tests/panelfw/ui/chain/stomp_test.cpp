// The footswitches' stomp targets from the assignment answers: the lowest
// unit of the answer's set, the box captions, on states and colours, the
// units' marks.
#include "native_vars.h"
#include "panelfw/ui/chain/stomp.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_objects.h"

#include <gtest/gtest.h>

#include <string>

#ifndef SCOPED_TRACE  // the M33 image's test layer has none
#define SCOPED_TRACE(what) (void)(what)
#endif

namespace {

class Stomp : public ::testing::Test {
protected:
    void SetUp() override
    {
        NativeVar_ResetAll();
        UiChain_Reset();
        Ui_StompReset();
        // every unit a delay, on; unit 3 off; unit 7 a mixer; unit 9 missing
        UiUnitList l{};
        for (int n = 0; n < 14; ++n) {
            l.category[n] = 8;
            l.on[n] = n != 3;
        }
        l.category[7] = 28;
        l.type[7] = kTypeMixer;
        l.missing[9] = 1;
        UiChain_ApplyUnitList(&l, 14);
        set_var_stomp_mode(1);
        Ui_StompClearTargets();
    }
    static std::string Caption(int k) { return UiVar_String(kVar_str_428 + k); }
};

TEST_F(Stomp, LowestUnitOfTheSetIsTheTarget)
{
    struct Case {
        uint32_t mask;
        int32_t target;
    };
    const Case cases[] = {
        {0, -1},
        {0x000A, 1},
        {1u << 13, 13},               // the last unit counts
        {1u << 14, -1},               // beyond the chain
        {0xFFFFC000u, -1},
        {(1u << 14) | (1u << 13), 13},
        {(1u << 5) | (1u << 13), 5},
        {1, 0},
    };
    int32_t before = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(Ui_StompApplyAssign(2, c.mask), c.target != before ? 1u : 0u);
        EXPECT_EQ(Ui_GetFootswitchTarget(2), c.target);
        before = c.target;
    }
    EXPECT_EQ(Ui_StompApplyAssign(4, 1), 0u);  // no such footswitch
    EXPECT_EQ(Ui_GetFootswitchTarget(4), -1);
    EXPECT_EQ(Ui_GetFootswitchTarget(0), -1);
}

TEST_F(Stomp, BoxesCaptionsAndMarksFollowTheTargets)
{
    EXPECT_EQ(Caption(0), "Empty");
    set_var_assign_footswitch(1);
    Ui_StompApplyAssign(0, 1u << 2);  // a delay, on
    Ui_StompApplyAssign(1, 1u << 3);  // off
    Ui_StompApplyAssign(2, 1u << 7);  // the mixer: no state, no colour
    Ui_StompApplyAssign(3, 1u << 9);  // missing
    EXPECT_TRUE(get_var_bool_432());
    EXPECT_EQ(get_var_int_452(), 8);
    EXPECT_FALSE(get_var_bool_433());
    EXPECT_EQ(get_var_int_453(), 8);
    EXPECT_FALSE(get_var_bool_434());
    EXPECT_EQ(get_var_int_454(), 0);
    EXPECT_FALSE(get_var_bool_435());
    EXPECT_EQ(get_var_int_455(), 0);
    // captions follow the unit-info answers; a missing effect says so
    Ui_StompSetCaption(2, "Echo");
    Ui_StompSetCaption(9, "Tape");
    Ui_StompSetCaption(5, "Nobody");
    EXPECT_EQ(Caption(0), "Echo");
    EXPECT_EQ(Caption(1), "Empty");
    EXPECT_EQ(Caption(3), "Missing");
    // marks: units of footswitches with function 0; int_472 the edited one's
    EXPECT_EQ(get_var_int_472(), 3);
    EXPECT_TRUE(get_var_slot_stomp_assigned_3());
    EXPECT_TRUE(get_var_slot_stomp_assigned_4());
    EXPECT_TRUE(get_var_slot_stomp_assigned_10());
    EXPECT_FALSE(get_var_slot_stomp_assigned_1());
    set_var_footswitch_function_1(2);
    Ui_StompRefreshMarks();
    EXPECT_FALSE(get_var_slot_stomp_assigned_3());
    set_var_assign_footswitch(4);
    Ui_StompRefreshMarks();
    EXPECT_EQ(get_var_int_472(), -1);
    // an empty set empties the box
    EXPECT_EQ(Ui_StompApplyAssign(0, 0), 1u);
    EXPECT_EQ(Caption(0), "Empty");
    EXPECT_FALSE(get_var_bool_432());
    EXPECT_EQ(get_var_int_452(), 0);
    EXPECT_EQ(Ui_StompApplyAssign(0, 0), 0u);
    Ui_StompClearTargets();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Ui_GetFootswitchTarget(static_cast<uint32_t>(k)), -1);
    EXPECT_FALSE(get_var_slot_stomp_assigned_4());
}

TEST_F(Stomp, TargetsFollowSwappedAndDeletedUnits)
{
    Ui_StompApplyAssign(0, 1u << 2);
    Ui_StompApplyAssign(1, 1u << 3);
    Ui_StompApplyAssign(2, 1u << 2);
    Ui_StompSetCaption(2, "Echo");
    // a move swaps units 2 and 3: the footswitches keep their effects
    UiChain_SwapSlots(2, 3);
    EXPECT_EQ(Ui_GetFootswitchTarget(0), 3);
    EXPECT_EQ(Ui_GetFootswitchTarget(1), 2);
    EXPECT_EQ(Ui_GetFootswitchTarget(2), 3);
    EXPECT_TRUE(get_var_bool_432());  // the on delay, now at 3
    EXPECT_FALSE(get_var_bool_433());
    EXPECT_TRUE(get_var_slot_stomp_assigned_4());
    EXPECT_FALSE(UiChain_SlotVar(2));
    // one unit's on state: only the boxes that target it
    UiChain_UpdateSlotView(3, 0);
    EXPECT_EQ(Ui_StompRefreshSlot(3), 1u);
    EXPECT_FALSE(get_var_bool_432());
    EXPECT_FALSE(get_var_bool_434());
    EXPECT_EQ(Ui_StompRefreshSlot(11), 0u);
    set_var_stomp_mode(0);
    EXPECT_EQ(Ui_StompRefreshSlot(3), 0u);
    set_var_stomp_mode(1);
    // a deleted unit empties every box that targeted it
    Ui_StompForgetUnit(3);
    EXPECT_EQ(Ui_GetFootswitchTarget(0), -1);
    EXPECT_EQ(Ui_GetFootswitchTarget(2), -1);
    EXPECT_EQ(Ui_GetFootswitchTarget(1), 2);
    EXPECT_EQ(Caption(0), "Empty");
    EXPECT_EQ(Caption(2), "Empty");
    EXPECT_FALSE(get_var_slot_stomp_assigned_4());
    EXPECT_TRUE(get_var_slot_stomp_assigned_3());
}

}  // namespace
