// The OnOff_Control and Stomp_Assign screens: assignment toggles and what
// they send, the cursor, the panel button and footswitch keys, and their
// pictures.
#include "support/panel/popup_text.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/chain/assign.h"
#include "panelfw/ui/chain/chain_edit.h"
#include "panelfw/ui/chain/stomp.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/home_objects.h"
#include "platform/lvgl/host/lv_host.h"
#include "support/panel/edit_fixture.h"
#include "tests/support/snapshot.h"

#include <string>

namespace {

// Compared with SentRequest::cmd. In the expected words the unit comes last: {1, 3} is unit 3.
constexpr uint32_t kOnOffSet = 42, kOnOffRemove = 44, kStompSet = 252, kStompGet = 253, kStompClear = 254;
// The top byte is the unit's category, 3 for the drive and 8 for the delay, and SetUp gets it by
// shifting the id right by 24.
constexpr uint32_t kTypeDrive = 0x03000001, kTypeDelay = 0x08000002;
using V = std::vector<uint32_t>;

// Gives each test the same chain in program 1. Tests change it by writing UI variables and running
// actions, then read the requests back with Take(), which also empties the record for the next
// step.
class Assign : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        Ui_ChainEditResetForTest();
        UiChain_Reset();
        Ui_StompReset();
        set_var_program_number(1);
        // drive at 1, delay at 3 (on/off assigned), splitter at 5, delay at 9
        UiUnitList l{};
        const std::pair<int, uint32_t> units[] = {{1, kTypeDrive}, {3, kTypeDelay}, {5, kTypeSplitter}, {9, kTypeDelay}};
        for (auto [n, type] : units) {
            // 0x08000002 >> 24 gives 8. The splitter's category is written out as 28 instead of
            // being taken from its id.
            l.category[n] = type == kTypeSplitter ? 28 : type >> 24;
            l.type[n] = type;
            // Unit 9 is the one switched off, so the tests also cover assigning a unit that is
            // off.
            l.on[n] = n != 9;
        }
        UiChain_ApplyUnitList(&l, 14);
        UiChain_SetSlotOnfAssigned(3, true);
    }
    void TearDown() override
    {
        Ui_ClosePopup(1);
        EditFixture::TearDown();
        Ui_PopupForget();
        Gui_Forget();
    }
    // Brings up a screen pair with nothing left in g_Sent, so a test sees only requests made after
    // entry. A screen that already exists is loaded again, not created twice.
    void Load(int32_t left, int32_t right, int32_t mode)
    {
        set_var_ui_mode(mode);
        // LVGL creates a screen on the default display, so the default is switched before each
        // create. The left one goes last and disp[0] stays the default afterwards.
        for (int32_t k : {right, left}) {
            lv_display_set_default(disp[k == left ? 0 : 1]);
            if (!Ui_Object(static_cast<uint32_t>(k)))
                Ui_ScreenSet()->tables->create[k]();
            lv_screen_load(Ui_Object(static_cast<uint32_t>(k)));
        }
        Settle(left, right, mode);
        g_Sent.clear();
    }
    // Runs three rounds of flow, screen ticks and LVGL timers, 30 ms in all. The mode is written
    // again after each flow tick so that both screen ticks see the requested one.
    void Settle(int32_t left, int32_t right, int32_t mode)
    {
        for (int k = 0; k < 3; ++k) {
            Ui_FlowTick();
            set_var_ui_mode(mode);
            Ui_TickScreen(left);
            Ui_TickScreen(right);
            Advance(10);
            lv_timer_handler();
        }
    }
    // The action takes no argument; it finds the unit through the touched slot, which must be set
    // first.
    void Toggle(int32_t unit)
    {
        set_var_touched_slot(unit);
        action_043();
    }
    void Png(const char* name)
    {
        for (int p = 0; p < 2; ++p) {
            const std::string path = SnapshotOutPath(std::string(name) + (p ? "_r" : "_l"));
            EXPECT_TRUE(LvHost_SaveDisplayPng(disp[p], path.c_str())) << path;
        }
    }
};

// Entering a pair makes its four box labels the program labels, none
// scrolling; a click on one, or choosing a footswitch box, lets only that
// label scroll.
TEST_F(Assign, BoxLabelsScrollOnlyWhenChosen)
{
    const struct {
        int32_t left, right, mode;
        const char* label;
    } pairs[] = {{kOnOff_Control_L, kOnOff_Control_R, 4, "onf_scene%d__label_scene"},
                 {kStomp_Assign_L, kStomp_Assign_R, 5, "onf_scene%d_1__label_scene"}};
    for (const auto& p : pairs) {
        Load(p.left, p.right, p.mode);
        auto label = [&](int k) {
            char name[40];
            std::snprintf(name, sizeof name, p.label, k + 1);
            return UiHome_Object(name);
        };
        // A label counts as scrolling when its style animation starts within 100000 ms; no
        // animation, or a longer delay, counts as still.
        auto scrolling = [&]() {
            std::vector<int> on;
            for (int k = 0; k < 4; ++k) {
                const lv_anim_t* a = lv_obj_get_style_anim(label(k), LV_PART_MAIN);
                if (a && lv_anim_get_delay(a) < 100000u)
                    on.push_back(k);
            }
            return on;
        };
        EXPECT_EQ(scrolling(), std::vector<int>{}) << p.label;
        lv_obj_send_event(label(1), LV_EVENT_CLICKED, nullptr);
        EXPECT_EQ(scrolling(), std::vector<int>{1}) << p.label;
        if (p.mode == 5) {
            set_var_assign_footswitch(3);
            action_stomp_assign_select();
            // Label 1 was scrolling from the click, so this also proves that choosing another box
            // stops the earlier one.
            EXPECT_EQ(scrolling(), std::vector<int>{3});
        }
    }
}

TEST_F(Assign, OnOffControlMarksAtOnceAndReleasesTheControl)
{
    Load(kOnOff_Control_L, kOnOff_Control_R, 4);
    EXPECT_EQ(get_var_cursor_pos(), 2);  // the first assignable unit
    set_var_int_242(1);                  // the program's control engaged
    Toggle(1);
    std::vector<SentRequest> s = Take();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cmd, kOnOffSet);
    EXPECT_EQ(s[0].words, (V{1, 1}));
    // No answer has been fed in, so the mark comes from the toggle itself.
    EXPECT_TRUE(UiChain_SlotOnfAssigned(1));
    // SetUp assigned unit 3 and the step above unit 1. Removing both is what empties the program
    // and lets the control go to -1.
    Toggle(3);
    Toggle(1);
    s = Take();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, kOnOffRemove);
    EXPECT_EQ(s[0].words, (V{1, 3}));
    EXPECT_EQ(s[1].cmd, kOnOffRemove);
    EXPECT_FALSE(UiChain_SlotOnfAssigned(3));
    EXPECT_EQ(get_var_int_242(), -1);  // the last one gone
    // a splitter has no on/off state; an empty unit does nothing
    Toggle(5);
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Not Assignable"));
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Splitter/Mixer has no on/off state."));
    Ui_ClosePopup(1);
    Toggle(7);
    EXPECT_EQ(Ui_PopupBox(), nullptr);
    EXPECT_TRUE(Take().empty());
    // the cursor ring: close, the assignable units, the four footswitch boxes
    const int32_t ring[] = {0, 2, 4, 10, 17, 18, 19, 20, 0};
    set_var_cursor_pos(0);
    for (size_t i = 1; i < std::size(ring); ++i) {
        Ui_AssignCursorStep(1);
        EXPECT_EQ(get_var_cursor_pos(), ring[i]);
    }
    Ui_AssignCursorStep(-1);
    EXPECT_EQ(get_var_cursor_pos(), 20);
    // the panel button on a unit clicks its box: the flow toggles it
    set_var_cursor_pos(4);
    set_var_cursor_visible(1);
    action_117();
    // The toggle is run by the flow, so the request can be taken only after these ticks.
    Settle(kOnOff_Control_L, kOnOff_Control_R, 4);
    s = Take();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cmd, kOnOffSet);
    EXPECT_EQ(s[0].words, (V{1, 3}));
    Png("onoff_control");
}

TEST_F(Assign, StompAssignSetsClearsAndRereads)
{
    set_var_stomp_mode(1);
    set_var_assign_footswitch(1);
    Load(kStomp_Assign_L, kStomp_Assign_R, 5);
    action_134();
    std::vector<SentRequest> s = Take();
    ASSERT_EQ(s.size(), 4u);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(s[k].cmd, kStompGet);
        EXPECT_EQ(s[k].words[0], k);
    }
    // The second argument is a bit mask of units: 1u << 3 makes unit 3 the target of footswitch 1.
    Ui_StompApplyAssign(1, 1u << 3);
    Ui_StompSetCaption(3, "Tape Echo");
    EXPECT_EQ(get_var_int_472(), 3);
    struct Case {
        int32_t unit;
        uint32_t cmd;  // 0: nothing sent
    };
    // Unit 3 is already the target, so toggling it clears; units 1 and 9 replace it. No answer is
    // applied between cases, so each one starts from target 3.
    const Case cases[] = {{3, kStompClear}, {1, kStompSet}, {9, kStompSet}, {5, 0}, {7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        Toggle(c.unit);
        s = Take();
        if (c.cmd == 0) {
            EXPECT_TRUE(s.empty());
            continue;
        }
        // One set or clear, then a reread of all four footswitches.
        ASSERT_EQ(s.size(), 5u);
        EXPECT_EQ(s[0].cmd, c.cmd);
        EXPECT_EQ(s[0].words, (V{1, static_cast<uint32_t>(c.unit)}));
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(s[1 + k].words[0], k);
    }
    // Unit 7 was toggled after the splitter, so this also shows that an empty unit leaves an open
    // popup alone.
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Not Assignable"));  // the splitter
    Ui_ClosePopup(1);
    // the targets stay until the answers come
    EXPECT_EQ(Ui_GetFootswitchTarget(1), 3);
    // footswitch key 3 chooses that box for editing
    set_var_touched_footswitch(2);
    action_137();
    Settle(kStomp_Assign_L, kStomp_Assign_R, 5);
    EXPECT_EQ(get_var_assign_footswitch(), 2);
    EXPECT_EQ(get_var_int_472(), -1);
    set_var_assign_footswitch(1);
    Ui_StompRefreshMarks();
    Settle(kStomp_Assign_L, kStomp_Assign_R, 5);
    Png("stomp_assign");
}

TEST_F(Assign, NoAssignableUnitPutsTheCursorOnClose)
{
    // Replaces the chain from SetUp with a lone splitter, which cannot be assigned.
    UiChain_Reset();
    UiUnitList l{};
    l.category[5] = 28;
    l.type[5] = kTypeSplitter;
    UiChain_ApplyUnitList(&l, 14);
    // Starts the cursor away from 0, so the check proves that entering the screen moved it.
    set_var_cursor_pos(9);
    Load(kOnOff_Control_L, kOnOff_Control_R, 4);
    EXPECT_EQ(get_var_cursor_pos(), 0);
}

}  // namespace
