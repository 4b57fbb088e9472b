// The described screen set in place of the placeholders: the start-up, the
// Home keys into the flow, the shared screen change to screens never shown,
// the left screens' entry and the menu pages' keys back to Home.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "native_vars.h"
#include "panelfw/Core/UI/GUI/gui_standin.h"
#include "panelfw/Core/UI/GUI/ui_keypad.h"
#include "panelfw/Core/UI/GUI/ui_screens.h"
#include "ui_gen_screens.h"

namespace {

uint32_t g_ms;
uint32_t Tick() { return g_ms; }
void FlushAtOnce(lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); }

// Every native action counts its calls.
int g_calls[160];
template <int N> void Count() { ++g_calls[N]; }
template <int... N> void FillActions(std::integer_sequence<int, N...>)
{
    FlowAction* t = Ui_ActionTable();
    ((t[N] = N > 1 ? Count<N> : t[N]), ...);
}

class GenStartUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_init();
        lv_tick_set_cb(Tick);
        NativeVar_ResetAll();
        for (int& c : g_calls)
            c = 0;
        for (int i = 0; i < 2; ++i) {
            disp[i] = lv_display_create(320, 240);
            buf[i].assign(320 * 20 * 2, 0);
            lv_display_set_buffers(disp[i], buf[i].data(), nullptr, buf[i].size(), LV_DISPLAY_RENDER_MODE_PARTIAL);
            lv_display_set_flush_cb(disp[i], FlushAtOnce);
        }
        lv_display_set_default(disp[0]);
        GuiStandin_Init(disp[0], disp[1]);
        Ui_UseScreenSet(&UiGenScreenSet);
        Ui_CreateGroups();
        g_UiKeypad.keypad = Ui_CreateKeypad();
        lv_indev_set_group(g_UiKeypad.keypad, keypad_group);
        Ui_FlowInit();
        FillActions(std::make_integer_sequence<int, 160>());
        lv_display_set_default(disp[1]);
        Ui_ScreenSet()->tables->create[kHome_R]();
        lv_screen_load(Ui_Object(kHome_R));
        lv_display_set_default(disp[0]);
    }
    void TearDown() override
    {
        Flow_Deinit();
        lv_deinit();
        Ui_ScreensForget();
        Ui_UseScreenSet(nullptr);
    }
    lv_obj_t* Focused() { return lv_group_get_focused(keypad_group); }
    lv_display_t* disp[2];
    std::vector<uint8_t> buf[2];
};

TEST_F(GenStartUp, FourteenScreensHomeOnBothPanelsThenTheFirstStep)
{
    const int32_t left[] = {kHome_L, kEdit_Parameter_L, kType_Change_L, kEdit_Unit_L, kOnOff_Control_L,
                            kStomp_Assign_L, kRig_Menu_L, kSystem_Menu_L, kRig_List_L, kProgram_List_L,
                            kTuner_L, kLooper_L, kPlay_Studio_L, kRhythm_L};
    for (int32_t i : left) {
        ASSERT_NE(Ui_Object(i), nullptr) << i;
        EXPECT_EQ(lv_obj_get_display(Ui_Object(i)), disp[0]);
    }
    EXPECT_EQ(Ui_Object(kTuner_R), nullptr);
    EXPECT_EQ(lv_obj_get_display(Ui_Object(kHome_R)), disp[1]);
    EXPECT_EQ(lv_display_get_screen_active(disp[0]), Ui_Object(kHome_L));
    EXPECT_EQ(lv_display_get_screen_active(disp[1]), Ui_Object(kHome_R));
    EXPECT_STREQ(get_var_right_screen_name(), "");
    EXPECT_EQ(Focused(), Ui_Object(kUiSlot_back_black_home_r));  // loaded last
    set_var_stage_view_shown(1);
    Ui_FlowTick();
    // Home_L's start: the status action, the stage view in, the pair's change (nothing to load)
    EXPECT_EQ(g_calls[9], 1);
    EXPECT_EQ(get_var_stage_view_shown(), 0);
    EXPECT_STREQ(get_var_right_screen_name(), "Home_R");
    EXPECT_EQ(g_calls[20], 1);  // entered once: the runtime's first load of Home_L, none from the change
    EXPECT_EQ(lv_display_get_default(), disp[0]);
    EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
}

TEST_F(GenStartUp, HomeKeysReachTheFlow)
{
    Ui_FlowTick();
    // footswitch 1 on the current program: its press action, no program change
    set_var_program_number(0);
    Ui_InjectKey(kUiKeyFsw1On);
    EXPECT_EQ(g_calls[40], 1);
    EXPECT_EQ(g_calls[41], 0);
    EXPECT_EQ(get_var_touched_footswitch(), 0);
    // footswitch 2: a program change
    Ui_InjectKey(kUiKeyFsw2On);
    EXPECT_EQ(g_calls[41], 1);
    EXPECT_EQ(get_var_touched_footswitch(), 1);
    Ui_InjectKey(kUiKeyFsw2Off);
    EXPECT_EQ(g_calls[39], 1);
    Ui_InjectKey(kUiKeyEncoder);
    Ui_InjectKey(kUiKeyButtonOn);
    Ui_InjectKey(kUiKeyButtonOff);
    Ui_InjectKey(kUiKeyButtonLong);
    EXPECT_EQ(g_calls[15], 1);
    EXPECT_EQ(g_calls[17], 1);
    EXPECT_EQ(g_calls[119], 1);
    EXPECT_EQ(g_calls[118], 1);
    // footswitches 1 and 2 together: the previous rig, once until a single press clears the latch
    Ui_InjectKey(kUiKeyFsw12);
    Ui_InjectKey(kUiKeyFsw12);
    EXPECT_EQ(get_var_rig_step(), -1);
    EXPECT_EQ(g_calls[30], 1);
    EXPECT_EQ(g_calls[41], 2);
    EXPECT_EQ(Flow_GetGlobal(10).i, 1);
    // a looper footswitch released after the pair opens nothing
    set_var_footswitch_function_3(3);
    Ui_InjectKey(kUiKeyFsw3Off);
    EXPECT_EQ(Ui_Object(kLooper_R), nullptr);
}

TEST_F(GenStartUp, SharedChangeToScreensNeverShownAndBackFromAMenuPage)
{
    Ui_FlowTick();
    // a looper footswitch's release: the looper pair, the right one made on the right panel
    set_var_footswitch_function_1(3);
    Ui_InjectKey(kUiKeyFsw1On);
    Ui_InjectKey(kUiKeyFsw1Off);
    ASSERT_NE(Ui_Object(kLooper_R), nullptr);
    EXPECT_EQ(lv_obj_get_display(Ui_Object(kLooper_R)), disp[1]);
    EXPECT_EQ(lv_display_get_screen_active(disp[0]), Ui_Object(kLooper_L));
    EXPECT_EQ(lv_display_get_screen_active(disp[1]), Ui_Object(kLooper_R));
    EXPECT_STREQ(get_var_right_screen_name(), "Looper_R");
    EXPECT_EQ(Flow_CurrentScreen(), kLooper_L);
    EXPECT_EQ(Focused(), Ui_Object(kUiSlot_back_black_tuner_l_1));  // the left one was loaded last
    EXPECT_EQ(get_var_ui_mode(), 14);
    EXPECT_EQ(get_var_prev_ui_mode(), 0);
    EXPECT_EQ(g_calls[18], 2);  // both Home screens unloaded
    EXPECT_EQ(g_calls[75], 1);  // Home_L's autosave
    // a menu page on the right panel: a footswitch takes both panels back to Home
    lv_display_set_default(disp[1]);
    Flow_LoadScreen(kMenu_Firmware_R + 1);
    lv_display_set_default(disp[0]);
    EXPECT_EQ(Focused(), Ui_Object(kUiSlot_back_black_firmware_r));
    Ui_InjectKey(kUiKeyEncoder);
    EXPECT_EQ(g_calls[37], 1);
    Ui_InjectKey(kUiKeyButtonOn);
    EXPECT_EQ(g_calls[87], 1);
    Ui_InjectKey(kUiKeyFsw4On);
    EXPECT_EQ(lv_display_get_screen_active(disp[0]), Ui_Object(kHome_L));
    EXPECT_EQ(lv_display_get_screen_active(disp[1]), Ui_Object(kHome_R));
    EXPECT_STREQ(get_var_right_screen_name(), "Home_R");
    EXPECT_EQ(get_var_ui_mode(), 0);
    EXPECT_EQ(get_var_prev_ui_mode(), 14);
    EXPECT_EQ(g_calls[20], 2);  // Home entered again
    EXPECT_EQ(Flow_GetGlobal(10).i, 1);
    EXPECT_EQ(Focused(), Ui_Object(kUiSlot_back_black_home_l));
    // the tuner pair: its entry action after ui_mode
    Ui_InjectKey(kUiKeyFsw1On);  // clears the latch
    Ui_InjectKey(kUiKeyFsw23);
    EXPECT_EQ(get_var_ui_mode(), 13);
    EXPECT_EQ(g_calls[34], 1);
    EXPECT_EQ(Focused(), Ui_Object(kUiSlot_back_black_tuner_l));
}

}  // namespace
