// The described screen set in place of the placeholders: the start-up, the
// Home keys into the flow, the shared screen change to screens never shown,
// the left screens' entry and the menu pages' keys back to Home.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "native_vars.h"
#include "panelfw/ui/gui/gui_standin.h"
#include "panelfw/ui/gui/ui_keypad.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "platform/lvgl/host/lv_host.h"
#include "ui_gen_screens.h"
#include "support/panel/two_panels.h"

namespace {

uint32_t g_ms;
uint32_t Tick() { return g_ms; }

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
        TwoPanels_Open(disp, buf);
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

// The rhythm screens: shown by a change to their names, keys do nothing,
// the back control returns to Home.
TEST_F(GenStartUp, RhythmKeysDoNothingAndBackReturnsHome)
{
    Ui_FlowTick();
    lv_display_set_default(disp[1]);
    Flow_LoadScreen(kRhythm_R + 1);
    lv_display_set_default(disp[0]);
    Flow_LoadScreen(kRhythm_L + 1);
    Ui_FlowTick();
    EXPECT_EQ(get_var_ui_mode(), 15);
    EXPECT_EQ(Focused(), Ui_Object(kUiSlot_back_black_tuner_l_3));
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp[0], (std::string(FX_PNG_DIR) + "/rhythm_l.png").c_str()));
    int before[160];
    std::memcpy(before, g_calls, sizeof before);
    for (UiKey k : {kUiKeyEncoder, kUiKeyButtonOn, kUiKeyButtonOff, kUiKeyButtonLong, kUiKeyFsw1On, kUiKeyFsw1Off,
                    kUiKeyFsw4On, kUiKeyFsw12})
        Ui_InjectKey(k);
    Ui_FlowTick();
    EXPECT_EQ(std::memcmp(before, g_calls, sizeof before), 0) << "a key reached an action";
    EXPECT_EQ(Flow_CurrentScreen(), kRhythm_L);
    EXPECT_EQ(get_var_ui_mode(), 15);
    lv_obj_send_event(Ui_Object(kUiSlot_close_dummy_14), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(lv_display_get_screen_active(disp[0]), Ui_Object(kHome_L));
    EXPECT_EQ(lv_display_get_screen_active(disp[1]), Ui_Object(kHome_R));
    EXPECT_EQ(get_var_ui_mode(), 0);
}

// The home widgets' touches: a slot box's click and double click, an empty
// or missing unit, a footswitch box's long press and its looper function.
TEST_F(GenStartUp, HomeWidgetsTouches)
{
    Ui_FlowTick();
    set_var_slot_icon_index_1(3);
    set_var_slot_icon_name_1("icon_drive");
    set_var_slot_icon_index_2(3);
    set_var_slot_icon_name_2("icon_drive");
    Ui_FlowTick();
    auto click = [](int32_t slot, lv_event_code_t code) {
        lv_obj_send_event(Ui_Object(slot), code, nullptr);
        Ui_FlowTick();
    };
    // two clicks within 250 ms: on/off once, the parameters not opened
    click(kUiSlot_fx02_1__panel_fxbox_dummy, LV_EVENT_SHORT_CLICKED);
    g_ms += 100;
    click(kUiSlot_fx02_1__panel_fxbox_dummy, LV_EVENT_SHORT_CLICKED);
    EXPECT_EQ(g_calls[10], 1);
    g_ms += 200;
    Ui_FlowTick();
    EXPECT_EQ(g_calls[22], 0);
    EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
    // one click: the parameter view 250 ms later
    click(kUiSlot_fx01_1__panel_fxbox_dummy, LV_EVENT_SHORT_CLICKED);
    g_ms += 249;
    Ui_FlowTick();
    EXPECT_EQ(g_calls[22], 0);
    g_ms += 1;
    Ui_FlowTick();
    EXPECT_EQ(g_calls[22], 1);
    EXPECT_EQ(get_var_type_category(), 3);
    EXPECT_EQ(get_var_edit_slot(), 0);
    EXPECT_EQ(Flow_CurrentScreen(), kEdit_Parameter_L);
    EXPECT_EQ(lv_obj_get_display(Ui_Object(kEdit_Parameter_R)), disp[1]);
    EXPECT_EQ(g_calls[10], 1);
    // back home (by id, as native code does), then an empty slot and a missing unit
    lv_display_set_default(disp[1]);
    Flow_LoadScreen(kHome_R + 1);
    lv_display_set_default(disp[0]);
    Flow_LoadScreen(kHome_L + 1);
    Ui_FlowTick();
    click(kUiSlot_fx03_1__panel_fxbox_dummy, LV_EVENT_SHORT_CLICKED);
    EXPECT_EQ(Flow_CurrentScreen(), kType_Change_L);
    EXPECT_EQ(get_var_edit_slot(), 2);
    set_var_slot_icon_name_4("icon_missing");
    set_var_slot_icon_index_4(3);
    Ui_FlowTick();
    click(kUiSlot_fx04_1__panel_fxbox_dummy, LV_EVENT_SHORT_CLICKED);
    g_ms += 300;
    Ui_FlowTick();
    EXPECT_EQ(g_calls[13], 1);
    EXPECT_EQ(g_calls[22], 1);
    // the rig name: the rig list on both panels
    lv_obj_send_event(Ui_Object(kUiSlot_panel_rig_name_dummy), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kRig_List_L);
}

TEST_F(GenStartUp, FootswitchBoxLongPressAndLooper)
{
    Ui_FlowTick();
    set_var_program_number(0);
    set_var_ui_mode(0);
    lv_obj_send_event(Ui_Object(kUiSlot_home_scene2__bg), LV_EVENT_LONG_PRESSED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(get_var_touched_footswitch(), 1);
    EXPECT_EQ(get_var_fsw_popup_index(), 1);
    EXPECT_EQ(g_calls[41], 1);
    EXPECT_EQ(g_calls[132], 1);
    // a touch outside the popup closes it; the Save button asks first
    lv_obj_send_event(Ui_Object(kUiSlot_fsw_popup_catcher_l), LV_EVENT_CLICKED, nullptr);
    lv_obj_send_event(Ui_Object(kUiSlot_save_dummy_9), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(g_calls[133], 1);
    EXPECT_EQ(g_calls[76], 1);
    // the popup's entry: the program list on both panels
    lv_obj_send_event(Ui_Object(kUiSlot_fsw2_popup__panel_program_edit), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(get_var_fsw_popup_index(), -1);
    EXPECT_EQ(Flow_CurrentScreen(), kProgram_List_L);
    EXPECT_STREQ(get_var_right_screen_name(), "Program_List_R");
    // a looper box: its press action, then the looper pair
    lv_display_set_default(disp[1]);
    Flow_LoadScreen(kHome_R + 1);
    lv_display_set_default(disp[0]);
    Flow_LoadScreen(kHome_L + 1);
    set_var_footswitch_function_4(3);
    Ui_FlowTick();
    lv_obj_send_event(Ui_Object(kUiSlot_home_scene4__bg), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(g_calls[40], 1);
    EXPECT_EQ(get_var_touched_footswitch(), 3);
    EXPECT_EQ(Flow_CurrentScreen(), kLooper_L);
}

// A click on a scrolling label restarts its scroll: its width to 0 and back.
TEST_F(GenStartUp, LabelScrollRestartKeepsTheWidth)
{
    Ui_FlowTick();
    set_var_program_number(0);
    lv_obj_t* label = Ui_Object(kUiSlot_home_scene1__label_scene);
    const int32_t w = lv_obj_get_width(label);
    lv_obj_send_event(label, LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(lv_obj_get_width(label), w);
    EXPECT_EQ(g_calls[41], 0);  // the current program's box: no change
}

// The assignment screens: their entry, a slot box's click, the footswitch keys.
TEST_F(GenStartUp, OnOffControlAndStompAssign)
{
    Ui_FlowTick();
    set_var_program_number(0);
    set_var_ui_mode(0);
    // a footswitch box's long press outside Home's mode: the on/off control pair
    set_var_ui_mode(1);
    lv_obj_send_event(Ui_Object(kUiSlot_home_scene1__bg), LV_EVENT_LONG_PRESSED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kOnOff_Control_L);
    EXPECT_EQ(get_var_fsw_popup_index(), -1);
    EXPECT_EQ(get_var_ui_mode(), 4);
    EXPECT_EQ(g_calls[115], 1);
    EXPECT_EQ(Focused(), Ui_Object(kUiSlot_back_edit_unit_l_1));
    lv_obj_send_event(Ui_Object(kUiSlot_fx12_3__panel_fxbox_onoff_control_dummy), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(get_var_touched_slot(), 11);
    EXPECT_EQ(g_calls[43], 1);
    Ui_InjectKey(kUiKeyFsw3On);
    EXPECT_EQ(get_var_touched_footswitch(), 2);
    EXPECT_EQ(g_calls[137], 1);
    Ui_InjectKey(kUiKeyFsw3Off);  // releases do nothing here
    EXPECT_EQ(g_calls[39], 0);
    Ui_InjectKey(kUiKeyButtonOn);
    Ui_InjectKey(kUiKeyEncoder);
    EXPECT_EQ(g_calls[117], 1);
    EXPECT_EQ(g_calls[116], 1);
    // stomp assignment: the dots of other slots than the edited one look disabled
    lv_obj_send_event(Ui_Object(kUiSlot_close_dummy_3), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
    set_var_stomp_mode(1);
    set_var_slot_icon_index_2(3);
    set_var_slot_stomp_assigned_2(true);
    set_var_slot_icon_index_3(3);
    set_var_slot_stomp_assigned_3(true);
    set_var_int_472(1);
    lv_obj_send_event(Ui_Object(kUiSlot_home_scene1__bg), LV_EVENT_LONG_PRESSED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kStomp_Assign_L);
    EXPECT_EQ(get_var_assign_footswitch(), 0);
    EXPECT_EQ(get_var_ui_mode(), 5);
    EXPECT_EQ(g_calls[134], 1);
    Ui_FlowTick();
    auto disabled = [](int32_t slot) { return lv_obj_has_state(Ui_Object(slot), LV_STATE_DISABLED); };
    EXPECT_FALSE(disabled(kUiSlot_fx02_4__on_off_ctrl_dot));
    EXPECT_TRUE(disabled(kUiSlot_fx03_4__on_off_ctrl_dot));
    EXPECT_FALSE(lv_obj_has_flag(Ui_Object(kUiSlot_fx02_4__on_off_ctrl_dot), LV_OBJ_FLAG_HIDDEN));
}

// Move / Delete: the entry order (its action before ui_mode), the delete
// button by delete_hidden, the keys.
int32_t g_mode_at_chain_enter = -1;
void ChainEnter() { g_mode_at_chain_enter = get_var_ui_mode(); }

TEST_F(GenStartUp, MoveDelete)
{
    Ui_FlowTick();
    Ui_ActionTable()[112] = ChainEnter;
    set_var_slot_icon_index_3(3);
    set_var_slot_icon_name_3("icon_drive");
    Ui_FlowTick();
    lv_obj_send_event(Ui_Object(kUiSlot_fx03_1__panel_fxbox_dummy), LV_EVENT_LONG_PRESSED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kEdit_Unit_L);
    EXPECT_EQ(get_var_edit_slot(), 2);
    EXPECT_EQ(g_mode_at_chain_enter, 0);
    EXPECT_EQ(get_var_ui_mode(), 3);
    EXPECT_EQ(Focused(), Ui_Object(kUiSlot_back_edit_unit_l));
    lv_obj_send_event(Ui_Object(kUiSlot_delete_dummy), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(g_calls[33], 1);
    Ui_InjectKey(kUiKeyButtonOn);
    Ui_InjectKey(kUiKeyEncoder);
    EXPECT_EQ(g_calls[114], 1);
    EXPECT_EQ(g_calls[113], 1);
    // only the edited slot's box is lit
    EXPECT_FALSE(lv_obj_has_state(Ui_Object(kUiSlot_fx03_2__fx_img_l), LV_STATE_DISABLED));
    EXPECT_TRUE(lv_obj_has_state(Ui_Object(kUiSlot_fx02_2__fx_img_l), LV_STATE_DISABLED));
    Ui_InjectKey(kUiKeyFsw2On);
    EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
    EXPECT_EQ(Flow_GetGlobal(10).i, 1);
}

// The menus: the rig menu's entry and tabs, the system icons by index.
TEST_F(GenStartUp, MenusAndTheirIcons)
{
    Ui_FlowTick();
    set_var_rig_menu_tab(3);
    lv_obj_send_event(Ui_Object(kUiSlot_menu_dummy), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kRig_Menu_L);
    EXPECT_EQ(get_var_ui_mode(), 6);
    EXPECT_EQ(get_var_rig_menu_tab(), 0);  // the entry starts at the first tab
    EXPECT_EQ(g_calls[29], 1);
    Ui_FlowTick();
    EXPECT_TRUE(lv_obj_has_state(Ui_Object(kUiSlot_rig_menu_icon_1__panel_bg_1), LV_STATE_CHECKED));
    EXPECT_STREQ(lv_label_get_text(Ui_Object(kUiSlot_rig_menu_title_3)), "Volume");
    lv_obj_send_event(Ui_Object(kUiSlot_rig_menu_icon_2__system_rig_menubox_dummy_1), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(get_var_rig_menu_tab(), 1);
    EXPECT_EQ(g_calls[29], 2);
    Ui_FlowTick();
    EXPECT_FALSE(lv_obj_has_state(Ui_Object(kUiSlot_rig_menu_icon_1__panel_bg_1), LV_STATE_CHECKED));
    EXPECT_TRUE(lv_obj_has_state(Ui_Object(kUiSlot_rig_menu_icon_2__panel_bg_1), LV_STATE_CHECKED));
    EXPECT_STREQ(lv_label_get_text(Ui_Object(kUiSlot_rig_menu_title_3)), "BPM");
    EXPECT_FALSE(lv_obj_has_flag(Ui_Object(kUiSlot_button_tap_tempo), LV_OBJ_FLAG_HIDDEN));
    Ui_InjectKey(kUiKeyFsw2On);
    Ui_InjectKey(kUiKeyFsw2Off);
    Ui_InjectKey(kUiKeyButtonOff);
    EXPECT_EQ(g_calls[42], 1);
    EXPECT_EQ(g_calls[136], 1);
    EXPECT_EQ(g_calls[131], 1);
    EXPECT_EQ(get_var_touched_footswitch(), 1);
    // the System tab: its menu with page 0
    lv_obj_send_event(Ui_Object(kUiSlot_panel_system_1), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kSystem_Menu_L);
    EXPECT_EQ(get_var_ui_mode(), 7);
    EXPECT_EQ(g_calls[28], 1);
    // Wi-Fi without the cloud credentials: only the hint; the page stays
    set_var_cloud_credentials(false);
    Ui_FlowTick();
    EXPECT_TRUE(lv_obj_has_state(Ui_Object(kUiSlot_system_menu_icon_9__panel_bg), LV_STATE_DISABLED));
    lv_obj_send_event(Ui_Object(kUiSlot_system_menu_icon_9__system_menubox_dummy), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(g_calls[140], 1);
    EXPECT_EQ(get_var_system_menu_page(), 0);
    // Firmware: the system menu stays on the left, its page on the right
    lv_obj_send_event(Ui_Object(kUiSlot_system_menu_icon_12__system_menubox_dummy), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(get_var_system_menu_page(), 11);
    EXPECT_EQ(g_calls[32], 1);
    EXPECT_EQ(lv_display_get_screen_active(disp[1]), Ui_Object(kMenu_Firmware_R));
    EXPECT_EQ(lv_display_get_screen_active(disp[0]), Ui_Object(kSystem_Menu_L));
    EXPECT_STREQ(get_var_right_screen_name(), "Menu_Firmware_R");
    EXPECT_EQ(g_calls[28], 1);  // no second entry: the left screen was shown already
    // a plain page: the system menu's right screen and its title
    lv_obj_send_event(Ui_Object(kUiSlot_system_menu_icon_3__system_menubox_dummy), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(lv_display_get_screen_active(disp[1]), Ui_Object(kSystem_Menu_R));
    EXPECT_STREQ(lv_label_get_text(Ui_Object(kUiSlot_menu_title_2)), "MIDI");
}

// The looper: its keys, the ring written back, the way out by where it came from.
TEST_F(GenStartUp, LooperKeysRingAndClose)
{
    Ui_FlowTick();
    lv_obj_send_event(Ui_Object(kUiSlot_menu_dummy), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    lv_obj_send_event(Ui_Object(kUiSlot_panel_bg_looper), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    ASSERT_EQ(Flow_CurrentScreen(), kLooper_L);
    EXPECT_EQ(get_var_prev_ui_mode(), 6);
    EXPECT_EQ(g_calls[71], 1);  // the right screen's entry
    Ui_InjectKey(kUiKeyFsw1On);
    Ui_InjectKey(kUiKeyFsw2Long);
    Ui_InjectKey(kUiKeyFsw3On);
    Ui_InjectKey(kUiKeyButtonLong);
    EXPECT_EQ(g_calls[83], 1);
    EXPECT_EQ(g_calls[86], 1);
    EXPECT_EQ(g_calls[85], 1);
    EXPECT_EQ(g_calls[94], 1);
    // the state symbol; 1 and 3 the same
    for (int32_t st : {1, 3}) {
        set_var_looper_display_state(st);
        Ui_FlowTick();
        EXPECT_STREQ(lv_label_get_text(Ui_Object(kUiSlot_label_looper_status)), "\xE2\x97\x8F");
    }
    set_var_looper_undo_redo(1);
    Ui_FlowTick();
    EXPECT_STREQ(lv_label_get_text(Ui_Object(kUiSlot_looper_func3__label_func_name)), "Redo");
    // a drag on the ring writes the position back
    lv_obj_t* ring = Ui_Object(kUiSlot_looper_status_bar);
    lv_arc_set_value(ring, 64);
    lv_obj_send_event(ring, LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_EQ(get_var_looper_position(), 64);
    // entered from the rig menu: the close control returns there
    lv_obj_send_event(Ui_Object(kUiSlot_close_dummy_10), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kRig_Menu_L);
    // the Home box of the looper's right panel
    lv_obj_send_event(Ui_Object(kUiSlot_looper_func4__bg_1), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
}

// The rig list: pooled rows by the first row and the count, their numbers,
// a row's click, the operations beside it; the program list's title by the operation.
TEST_F(GenStartUp, RigAndProgramLists)
{
    Ui_FlowTick();
    // (the first row and the row names come from the list logic's stand-ins: row 0, "")
    set_var_rig_count(3);
    lv_obj_send_event(Ui_Object(kUiSlot_panel_rig_name_dummy), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    ASSERT_EQ(Flow_CurrentScreen(), kRig_List_L);
    EXPECT_EQ(get_var_ui_mode(), 11);
    EXPECT_EQ(g_calls[53], 1);
    Ui_FlowTick();
    auto hidden = [](int32_t slot) { return lv_obj_has_flag(Ui_Object(slot), LV_OBJ_FLAG_HIDDEN); };
    EXPECT_FALSE(hidden(kUiSlot_patch_row_3));  // index 2: the last rig
    EXPECT_TRUE(hidden(kUiSlot_patch_row_4));   // index 3: beyond the count
    EXPECT_STREQ(lv_label_get_text(Ui_Object(kUiSlot_patch_row_1__label_patch_num)), "001");
    EXPECT_STREQ(lv_label_get_text(Ui_Object(kUiSlot_patch_row_3__label_patch_num)), "003");
    EXPECT_EQ(lv_obj_get_y(Ui_Object(kUiSlot_item_pool_container_patch)), 0);
    EXPECT_EQ(lv_obj_get_y(Ui_Object(kUiSlot_scroll_anchor_patch)), 3 * 47);
    set_var_rig_count(12);
    Ui_FlowTick();
    EXPECT_EQ(lv_obj_get_y(Ui_Object(kUiSlot_scroll_anchor_patch)), 12 * 47);
    EXPECT_FALSE(hidden(kUiSlot_patch_row_8));
    lv_obj_send_event(Ui_Object(kUiSlot_patch_row_2__patch_item), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(get_var_rig_list_row(), 1);
    EXPECT_EQ(g_calls[54], 1);
    Ui_InjectKey(kUiKeyEncoder);
    EXPECT_EQ(g_calls[67], 1);
    // the operations: Program hidden in stomp mode; Move opens the move page beside the list
    set_var_stomp_mode(1);
    Ui_FlowTick();
    EXPECT_TRUE(hidden(kUiSlot_panel_program));
    lv_obj_send_event(Ui_Object(kUiSlot_panel_move_1), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(g_calls[60], 1);
    EXPECT_STREQ(get_var_right_screen_name(), "List_Move_R");
    EXPECT_EQ(Flow_CurrentScreen(), kRig_List_L);
    EXPECT_EQ(Focused(), Ui_Object(kUiSlot_back_black_list_move_r));  // only the right screen was loaded
    // the program list shows the rig, or the operation's title while one runs
    set_var_stomp_mode(0);
    set_var_rig_number(41);
    set_var_rig_name("Lead");
    lv_display_set_default(disp[1]);
    Flow_LoadScreen(kProgram_List_R + 1);
    lv_display_set_default(disp[0]);
    Flow_LoadScreen(kProgram_List_L + 1);
    Ui_FlowTick();
    EXPECT_EQ(get_var_ui_mode(), 12);
    EXPECT_STREQ(lv_label_get_text(Ui_Object(kUiSlot_label_current_rig_num)), "042");
    EXPECT_FALSE(hidden(kUiSlot_panel_patch_name));
    EXPECT_TRUE(hidden(kUiSlot_label_program_title));
    set_var_list_op(3);
    set_var_list_title("Rename");
    Ui_FlowTick();
    EXPECT_TRUE(hidden(kUiSlot_panel_patch_name));
    EXPECT_FALSE(hidden(kUiSlot_program_list_rename_grayout));
    EXPECT_STREQ(lv_label_get_text(Ui_Object(kUiSlot_label_program_title)), "Rename");
    lv_obj_send_event(Ui_Object(kUiSlot_scene_row_3__scene_item), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(get_var_program_list_row(), 2);
    EXPECT_EQ(g_calls[55], 1);
}

// The parameter view: its entry, the common footswitch keys (the current
// program's footswitch is the unit's switch; the tuner pair undoes a press),
// the preset buttons and the way to the effect list.
TEST_F(GenStartUp, ParameterViewKeysAndPresets)
{
    Ui_FlowTick();
    lv_display_set_default(disp[1]);
    Flow_LoadScreen(kEdit_Parameter_R + 1);
    lv_display_set_default(disp[0]);
    Flow_LoadScreen(kEdit_Parameter_L + 1);
    Ui_FlowTick();
    EXPECT_EQ(get_var_ui_mode(), 1);
    EXPECT_EQ(g_calls[24], 1);
    EXPECT_EQ(g_calls[25], 1);
    EXPECT_EQ(Focused(), Ui_Object(kUiSlot_back_black_editparameter_l));
    set_var_program_number(2);
    Ui_InjectKey(kUiKeyFsw3On);  // the current program's footswitch
    EXPECT_EQ(g_calls[138], 1);
    EXPECT_EQ(g_calls[41], 0);
    Ui_InjectKey(kUiKeyFsw3Off);
    EXPECT_EQ(g_calls[139], 1);
    Ui_InjectKey(kUiKeyFsw2On);  // a program change, its program saved
    EXPECT_EQ(get_var_touched_footswitch(), 1);
    EXPECT_EQ(g_calls[41], 1);
    Ui_InjectKey(kUiKeyFsw23);  // the tuner, and the change undone
    EXPECT_EQ(Flow_CurrentScreen(), kTuner_L);
    EXPECT_EQ(g_calls[41], 2);
    EXPECT_EQ(Flow_GetGlobal(10).i, 1);
    // back, then a preset and the effect list
    lv_display_set_default(disp[1]);
    Flow_LoadScreen(kEdit_Parameter_R + 1);
    lv_display_set_default(disp[0]);
    Flow_LoadScreen(kEdit_Parameter_L + 1);
    Ui_FlowTick();
    lv_obj_t* presets = Ui_Object(kUiSlot_buttons_preset_num);
    uint32_t button = 2;
    lv_obj_send_event(presets, LV_EVENT_VALUE_CHANGED, &button);
    Ui_FlowTick();
    EXPECT_EQ(get_var_edit_preset(), 2);
    EXPECT_EQ(g_calls[38], 1);
    set_var_cursor_visible(1);
    set_var_param_index(3);
    lv_obj_send_event(Ui_Object(kUiSlot_type_name_dummy), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kType_Change_L);
    EXPECT_EQ(get_var_cursor_pos(), 2);
    EXPECT_EQ(get_var_cursor_visible(), 0);
    EXPECT_EQ(get_var_param_index(), -1);
}

// The effect list: its entry (category 1 when none), a category's click, the
// unit's own type leaving the list, another type picked, the close restoring
// the category.
TEST_F(GenStartUp, EffectList)
{
    Ui_FlowTick();
    set_var_type_category(0);
    lv_obj_send_event(Ui_Object(kUiSlot_fx03_1__panel_fxbox_dummy), LV_EVENT_SHORT_CLICKED, nullptr);
    Ui_FlowTick();  // an empty slot: the effect list
    ASSERT_EQ(Flow_CurrentScreen(), kType_Change_L);
    Ui_FlowTick();
    EXPECT_EQ(get_var_ui_mode(), 2);
    EXPECT_EQ(get_var_prev_ui_mode(), 0);
    EXPECT_EQ(get_var_type_category(), 1);
    EXPECT_FALSE(lv_obj_has_flag(Ui_Object(kUiSlot_category_dynamics__panel_selected), LV_OBJ_FLAG_HIDDEN));
    lv_obj_send_event(Ui_Object(kUiSlot_category_delay__category), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(get_var_type_category(), 9);
    EXPECT_EQ(g_calls[23], 1);
    EXPECT_EQ(g_calls[27], 1);
    // another type: picked
    set_var_type_count(5);
    Ui_FlowTick();
    lv_obj_send_event(Ui_Object(kUiSlot_type_3__type), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(get_var_type_chosen(), 2);
    EXPECT_EQ(g_calls[26], 1);
    EXPECT_TRUE(lv_obj_has_flag(Ui_Object(kUiSlot_type_6), LV_OBJ_FLAG_HIDDEN));
    // close: back home with the category shown when the list opened
    lv_obj_send_event(Ui_Object(kUiSlot_close_dummy_1), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
    EXPECT_EQ(get_var_type_category(), 0);
}

// Remote play: each footswitch's press, release and hold as its own track command.
TEST_F(GenStartUp, PlayStudioKeys)
{
    Ui_FlowTick();
    lv_display_set_default(disp[1]);
    Flow_LoadScreen(kPlay_Studio_R + 1);
    lv_display_set_default(disp[0]);
    Flow_LoadScreen(kPlay_Studio_L + 1);
    Ui_FlowTick();
    EXPECT_EQ(get_var_ui_mode(), 18);
    for (uint32_t key = kUiKeyFsw1On; key <= kUiKeyFsw4Long; ++key)
        Ui_InjectKey(key);
    for (int n : {144, 145, 146, 147, 148, 149, 150, 151, 156, 157, 158, 159})  // on, off and alt of each track
        EXPECT_EQ(g_calls[n], 1) << n;
    EXPECT_EQ(g_calls[154], 1);  // the entry
    EXPECT_EQ(g_calls[152] + g_calls[153] + g_calls[155], 0);
    Ui_InjectKey(kUiKeyFsw23);  // no tuner here
    EXPECT_EQ(Flow_CurrentScreen(), kPlay_Studio_L);
}

}  // namespace
