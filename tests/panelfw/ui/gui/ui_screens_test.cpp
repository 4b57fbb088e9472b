// Start-up of the screen set with placeholder screens, the right screen's
// tick, and keys reaching the key object of the screen loaded last.
#include <gtest/gtest.h>

#include <vector>

#include "native_vars.h"
#include "panelfw/ui/gui/gui_standin.h"
#include "panelfw/ui/gui/ui_keypad.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "platform/lvgl/widgets/lv_widgets.h"

namespace {

uint32_t g_ms;
uint32_t Tick() { return g_ms; }
void FlushAtOnce(lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); }
std::vector<uint32_t> g_keys;  // keys seen by the key object under watch
void KeyWatch(lv_event_t* e)
{
    if (lv_event_get_code(e) == LV_EVENT_KEY)
        g_keys.push_back(lv_event_get_key(e));
}

class Screens : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_init();
        lv_tick_set_cb(Tick);
        NativeVar_ResetAll();
        for (int i = 0; i < 2; ++i) {
            disp[i] = lv_display_create(320, 240);
            buf[i].assign(320 * 20 * 2, 0);
            lv_display_set_buffers(disp[i], buf[i].data(), nullptr, buf[i].size(), LV_DISPLAY_RENDER_MODE_PARTIAL);
            lv_display_set_flush_cb(disp[i], FlushAtOnce);
        }
        lv_display_set_default(disp[0]);
        GuiStandin_Init(disp[0], disp[1]);
        // As the GUI port's start will: groups, keypad, flow, then Home_R on the right.
        Ui_CreateGroups();
        g_UiKeypad.keypad = Ui_CreateKeypad();
        lv_indev_set_group(g_UiKeypad.keypad, keypad_group);
        Ui_FlowInit();
        lv_display_set_default(disp[1]);
        ScreenFuncTables.create[kHome_R]();
        lv_screen_load(UiObjects[kHome_R]);
        lv_display_set_default(disp[0]);
    }
    void TearDown() override
    {
        Flow_Deinit();
        lv_deinit();
        Ui_ScreensForget();
    }
    lv_display_t* disp[2];
    std::vector<uint8_t> buf[2];
};

TEST_F(Screens, StartUpWithPlaceholders)
{
    const int32_t left[] = {kHome_L, kEdit_Parameter_L, kType_Change_L, kEdit_Unit_L, kOnOff_Control_L,
                            kStomp_Assign_L, kRig_Menu_L, kSystem_Menu_L, kRig_List_L, kProgram_List_L,
                            kTuner_L, kLooper_L, kPlay_Studio_L, kRhythm_L};
    for (int32_t i : left) {
        ASSERT_NE(UiObjects[i], nullptr) << i;
        EXPECT_EQ(lv_obj_get_display(UiObjects[i]), disp[0]);
    }
    EXPECT_EQ(UiObjects[kTuner_R], nullptr);
    EXPECT_EQ(lv_obj_get_display(UiObjects[kHome_R]), disp[1]);
    EXPECT_EQ(lv_display_get_screen_active(disp[0]), UiObjects[kHome_L]);
    EXPECT_EQ(lv_display_get_screen_active(disp[1]), UiObjects[kHome_R]);
    EXPECT_EQ(Flow_CurrentScreen(), kHome_L);
    EXPECT_STREQ(get_var_right_screen_name(), "");
    const uint32_t home_r_ticks = UiPlaceholder_Ticks(kHome_R);
    Ui_FlowTick();
    EXPECT_STREQ(get_var_right_screen_name(), "Home_R");
    EXPECT_EQ(UiPlaceholder_Ticks(kHome_R), home_r_ticks + 1);  // the right screen ticked by name
    EXPECT_EQ(lv_display_get_default(), disp[0]);
    // Home_R was loaded last: its key object takes the keys.
    EXPECT_EQ(lv_group_get_focused(keypad_group), UiObjects[kUiScreenCount + kHome_R]);
    g_keys.clear();
    lv_obj_add_event_cb(UiObjects[kUiScreenCount + kHome_R], KeyWatch, LV_EVENT_ALL, nullptr);
    Ui_InjectKey(kUiKeyFsw1On);
    Ui_InjectKey(kUiKeyFsw1Off);
    EXPECT_EQ(g_keys, (std::vector<uint32_t>{33, 34}));  // one KEY each, nothing at the release reads
    EXPECT_EQ(g_UiKeypad.pendingKey, 0u);
    EXPECT_EQ(g_UiKeypad.releasePending, 0);
}

int32_t g_entry_prev = -1, g_entry_mode = -1;
void TunerEntry()
{
    g_entry_prev = get_var_prev_ui_mode();
    g_entry_mode = get_var_ui_mode();
}

TEST_F(Screens, RightTickAndLoadsByIdAndTheUpdateScreens)
{
    Ui_ActionTable()[34] = TunerEntry;
    Ui_FlowTick();
    EXPECT_EQ(get_var_ui_mode(), 0);
    set_var_ui_mode(6);  // as if the rig menu had been shown
    // Tuner pair by id (right first, each on its display): keys go to the left key object.
    lv_display_set_default(disp[1]);
    Flow_LoadScreen(kTuner_R + 1);
    lv_display_set_default(disp[0]);
    Flow_LoadScreen(kTuner_L + 1);
    set_var_right_screen_name("Tuner_R");
    EXPECT_EQ(lv_obj_get_display(UiObjects[kTuner_R]), disp[1]);
    EXPECT_EQ(lv_group_get_focused(keypad_group), UiObjects[kUiScreenCount + kTuner_L]);
    const uint32_t t = UiPlaceholder_Ticks(kTuner_R), l = UiPlaceholder_Ticks(kTuner_L);
    Ui_FlowTick();
    // The entry: prev_ui_mode and ui_mode set before the entry action.
    EXPECT_EQ(g_entry_prev, 6);
    EXPECT_EQ(g_entry_mode, 13);
    EXPECT_EQ(get_var_prev_ui_mode(), 6);
    EXPECT_EQ(UiPlaceholder_Ticks(kTuner_R), t + 1);
    EXPECT_EQ(UiPlaceholder_Ticks(kTuner_L), l + 1);
    // Rhythm_R, an unknown name and a screen never made tick nothing.
    for (const char* name : {"Rhythm_R", "Nowhere_R", "Looper_R"}) {
        set_var_right_screen_name(name);
        uint32_t before[kUiScreenCount];
        for (int32_t i = 0; i < kUiScreenCount; ++i)
            before[i] = UiPlaceholder_Ticks(i);
        Ui_TickRightScreen();
        for (int32_t i = 0; i < kUiScreenCount; ++i)
            EXPECT_EQ(UiPlaceholder_Ticks(i), before[i]) << name << " " << i;
    }
    EXPECT_EQ(UiObjects[kLooper_R], nullptr);
    // Ui_TickScreen above 41 and loads outside 1..42 do nothing.
    Ui_TickScreen(42);
    Flow_LoadScreen(43);
    Flow_LoadScreen(0);
    EXPECT_EQ(Flow_CurrentScreen(), kTuner_L);
    // With Ota_Update_L loaded no key reaches a flow: the group is empty.
    Flow_LoadScreen(kOta_Update_L + 1);
    EXPECT_EQ(lv_group_get_focused(keypad_group), nullptr);
    Ui_InjectKey(kUiKeyFsw2On);
    EXPECT_EQ(g_UiKeypad.pendingKey, 0u);
}

TEST_F(Screens, DriveStyleAddsAndRemovesItsThreeStyles)
{
    lv_obj_t* o = lv_buttonmatrix_create(UiObjects[kHome_L]);
    const int32_t before = lv_obj_get_style_pad_column(o, LV_PART_MAIN);
    Ui_AddStyle(o, 0);
    EXPECT_EQ(lv_obj_get_style_pad_column(o, LV_PART_MAIN), 33);
    EXPECT_EQ(lv_obj_get_style_border_width(o, LV_PART_ITEMS), 1);
    EXPECT_EQ(lv_obj_get_style_text_opa(o, LV_PART_ITEMS), 127);
    lv_obj_add_state(o, LV_STATE_CHECKED);
    EXPECT_EQ(lv_obj_get_style_text_opa(o, LV_PART_ITEMS), 255);
    Ui_RemoveStyle(o, 0);
    EXPECT_EQ(lv_obj_get_style_pad_column(o, LV_PART_MAIN), before);
}

}  // namespace
