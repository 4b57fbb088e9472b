// Home_L and Home_R drawn from a chain the view logic applied: a split chain
// (with its reference picture), stomp mode, the stage view and a footswitch
// popup; the boxes under the stage view hide 150 ms after it came in.
#include "native_vars.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/edit/menu_slider.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_logic.h"
#include "panelfw/ui/vars/native_var_flow.h"
#include "platform/lvgl/host/lv_host.h"
#include "support/snapshot.h"
#include "support/lvgl/lv_rig.h"
#include "ui_gen_screens.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Draws the two Home screens from one fixed state and saves each as a PNG, checking the variables
// and hidden flags behind the picture along the way. SetUp clears the view state, connects the
// native variables to the flow, creates both screens and then applies a unit list with its
// routing, so the tests start from the same chain. A test changes variables and calls Save, which
// steps the flow and screens before loading each screen in turn on the same display. Only the
// split chain is compared with stored pictures; the other tests rest on their flag and position
// checks.
class HomePictures : public lvtest::Rig {
protected:
    void SetUp() override
    {
        lvtest::Rig::SetUp();
        Ui_ScreensForget();
        Ui_CreateGroups();
        NativeVar_ResetAll();
        UiChain_Reset();
        UiFootswitch_Reset();
        UiHome_Reset();
        Ui_UseScreenSet(&UiGenScreenSet);
        Flow_Init(&UiGenAssets, UiGenObjects, kUiGenObjectCount, UiGenImages, kUiGenImageCount, nullptr, 0, [] {});
        Flow_SetNativeVars(NativeVar_FlowGet, NativeVar_FlowSet);
        Home_L_Create();
        Home_R_Create();
        set_var_rig_number(11);
        set_var_rig_name("Crunch Lead");
        set_var_program_name_1("Verse");
        set_var_program_name_2("Chorus");
        set_var_program_name_3("Solo Boost");
        set_var_program_name_4("Outro");
        set_var_program_number(0);
        set_var_power_status(3);
        // Top row: compressor, splitter (unit 1), drive, NAM amp, cab, mixer (unit 5), delay;
        // the split path below: chorus, reverb (off), a missing unit
        UiUnitList l{};
        const uint32_t cats[14] = {1, 28, 3, 23, 5, 28, 8, 6, 9, 4, 0, 0, 0, 0};
        const uint32_t types[14] = {0, kTypeSplitter, 0, 0, 0, kTypeMixer, 0, 0, 0, 0, 0, 0, 0, 0};
        // Index 8, the reverb, is the one unit switched off. The presets cycle through 0, 1 and 2,
        // so unit 4 gets 1 and unit 8 gets 2.
        for (int i = 0; i < 14; ++i) {
            l.category[i] = cats[i];
            l.type[i] = types[i];
            l.on[i] = i != 8;
            l.preset[i] = static_cast<uint32_t>(i % 3);
        }
        l.subKind[3] = 2;
        l.missing[9] = 1;
        UiChain_ApplyUnitList(&l, 14);
        // The last two arguments are the list positions of the splitter and the mixer, and must
        // match the two entries of category 28 above.
        UiChain_SetRouting(1, 1, 5);
    }
    void TearDown() override
    {
        // An empty screen becomes the active one first, so neither Home screen is still loaded
        // when it is deleted.
        lv_screen_load(lv_obj_create(nullptr));
        Home_L_Delete();
        Home_R_Delete();
        Ui_UseScreenSet(nullptr);
        Flow_Deinit();
        lvtest::Rig::TearDown();
    }
    void Step()
    {
        Flow_Tick();
        Home_L_Tick();
        Home_R_Tick();
    }
    // Leaves Home_R loaded. The names get the suffixes _l and _r, which the snapshot comparison
    // has to spell out.
    void Save(const std::string& name)
    {
        Step();
        Step();
        lv_screen_load(UiGenObjects[kUiSlot_home_l]);
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, SnapshotOutPath(name + "_l").c_str()));
        lv_screen_load(UiGenObjects[kUiSlot_home_r]);
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, SnapshotOutPath(name + "_r").c_str()));
    }
    bool Hidden(int32_t slot) { return lv_obj_has_flag(UiGenObjects[slot], LV_OBJ_FLAG_HIDDEN); }
};

TEST_F(HomePictures, SplitChain)
{
    // The picture names count from one: the splitter at position 1 gives 2, and the mixer at
    // position 5 gives 6.
    EXPECT_STREQ(get_var_routing_base_l(), "spritter_2_l");
    EXPECT_STREQ(get_var_routing_base_r(), "mixer_6_r");
    Save("home_logic_split");
    EXPECT_TRUE(SnapshotMatches("home_logic_split_l", FX_HOME_SNAPSHOTS));
    EXPECT_TRUE(SnapshotMatches("home_logic_split_r", FX_HOME_SNAPSHOTS));
}

TEST_F(HomePictures, StompModeStageViewAndPopup)
{
    set_var_stomp_mode(1);
    Save("home_logic_stomp");
    // No swipe runs here to slide these four, so they are put at the raised position by hand and
    // later back at 240 and 196.
    for (int32_t slot : {kUiSlot_stageview_l, kUiSlot_stageview_r, kUiSlot_menu_bar_l, kUiSlot_menu_bar_r})
        lv_obj_set_y(UiGenObjects[slot], 0);
    set_var_stomp_mode(0);
    set_var_stage_view_shown(1);
    EXPECT_FALSE(Hidden(kUiSlot_fx01_1));
    // 149 ms and then 151 ms in total bracket the 150 ms delay from both sides.
    Advance(149);
    EXPECT_FALSE(Hidden(kUiSlot_fx01_1));
    Advance(2);
    EXPECT_TRUE(Hidden(kUiSlot_fx01_1));
    EXPECT_TRUE(Hidden(kUiSlot_home_scene4));
    Save("home_logic_stage");
    set_var_stage_view_shown(0);
    // No time passes before these checks: showing the boxes is immediate, only hiding them is
    // delayed.
    EXPECT_FALSE(Hidden(kUiSlot_fx14_1));
    EXPECT_FALSE(Hidden(kUiSlot_home_scene1));
    for (int32_t slot : {kUiSlot_stageview_l, kUiSlot_stageview_r})
        lv_obj_set_y(UiGenObjects[slot], 240);
    for (int32_t slot : {kUiSlot_menu_bar_l, kUiSlot_menu_bar_r})
        lv_obj_set_y(UiGenObjects[slot], 196);
    set_var_fsw_popup_index(0);
    Save("home_logic_popup");
}

// The encoder's turns on Home: the first shows the cursor frame on the unit
// it was on, the next moves it two units on.
TEST_F(HomePictures, TheEncoderMovesTheCursorFrame)
{
    set_var_ui_mode(0);
    set_var_cursor_visible(0);
    set_var_cursor_pos(3);
    Step();
    EXPECT_TRUE(Hidden(kUiSlot_fx01_1__cursor_frame));
    for (const int32_t shown : {kUiSlot_fx01_1__cursor_frame, kUiSlot_fx03_1__cursor_frame}) {
        // Both passes turn by 2, but the first is spent on showing the cursor, so the position
        // goes 3, 3, 5. Steps larger than one are not dropped for coming too soon, so no time has
        // to pass between them.
        set_var_encoder_delta(2);
        action_home_encoder();
        Step();
        EXPECT_FALSE(Hidden(shown)) << shown;
        EXPECT_EQ(Hidden(kUiSlot_fx01_1__cursor_frame), shown != kUiSlot_fx01_1__cursor_frame);
        EXPECT_EQ(Hidden(kUiSlot_fx03_1__cursor_frame), shown != kUiSlot_fx03_1__cursor_frame);
    }
    EXPECT_EQ(get_var_cursor_pos(), 5);
    Save("home_logic_cursor");
}

}  // namespace
