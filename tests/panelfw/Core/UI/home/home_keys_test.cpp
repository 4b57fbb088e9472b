// Home's keys through the described screens' flow into the footswitch
// actions, read as requests at fxcore's end of the link.
#include "native_vars.h"
#include "panelfw/Core/UI/GUI/gui_standin.h"
#include "panelfw/Core/UI/GUI/ui_keypad.h"
#include "panelfw/Core/UI/GUI/ui_screens.h"
#include "panelfw/Core/UI/home/chain_view.h"
#include "panelfw/Core/UI/home/footswitch.h"
#include "panelfw/Core/UI/home/home_actions.h"
#include "panelfw/Core/UI/home/home_logic.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/led.h"
#include "panelfw/Core/port_inputs.h"
#include "panelfw/Core/power.h"
#include "panelfw/ui_record/ui_record.h"
#include "platform/panel_board/board_led.h"
#include "ui_gen_screens.h"
#include "../../link_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t g_ms;
// LVGL's millisecond clock. It stands still until a test adds to g_ms, so a timer with a period
// becomes due when the test says so and not by real time.
uint32_t Tick() { return g_ms; }
// LVGL waits for this call before it draws into the buffer again. With one buffer per display,
// leaving it out would stall the next strip.
void FlushAtOnce(lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); }

constexpr uint32_t kPatchNameGet = 30, kPatchListGet = 65, kAutoSaveGet = 112;
constexpr uint32_t kSceneSelect = 35, kSceneParamGet = 38, kUnitList = 29, kOnOffAssign = 43, kPress = 62,
                   kRelease = 63;

// Builds both displays and the screen flow on top of the link fixture. A test injects a key or
// calls an action, then reads the effect as requests and as interface variables.
class HomeKeys : public PanelLinkTest {
protected:
    void SetUp() override
    {
        PanelLinkTest::SetUp();
        if (HasFatalFailure())
            return;
        ApTimer_Init();
        Port_SetInputActive(kPortInputExtPower, 0);
        Power_Init(0);
        Led_AllOff();
        Led_EnablePolicies();
        NativeVar_ResetAll();
        UiChain_Reset();
        UiFootswitch_Reset();
        UiHome_Reset();
        UiHomeActions_Reset();
        UiRecord_Clear();
        UiRecord_ResetAnswers();
        lv_init();
        lv_tick_set_cb(Tick);
        for (int i = 0; i < 2; ++i) {
            disp_[i] = lv_display_create(320, 240);
            // Room for 20 of the 240 lines at two bytes a pixel, 12800 bytes. Partial mode draws a
            // screen strip by strip through it.
            buf_[i].assign(320 * 20 * 2, 0);
            lv_display_set_buffers(disp_[i], buf_[i].data(), nullptr, buf_[i].size(),
                                   LV_DISPLAY_RENDER_MODE_PARTIAL);
            lv_display_set_flush_cb(disp_[i], FlushAtOnce);
        }
        lv_display_set_default(disp_[0]);
        GuiStandin_Init(disp_[0], disp_[1]);
        Ui_UseScreenSet(&UiGenScreenSet);
        Ui_CreateGroups();
        g_UiKeypad.keypad = Ui_CreateKeypad();
        lv_indev_set_group(g_UiKeypad.keypad, keypad_group);
        Ui_FlowInit();
        // LVGL puts a new screen on the default display, so the default moves to the right panel
        // while Home_R is created and loaded, then back to the left for the flow.
        lv_display_set_default(disp_[1]);
        Ui_ScreenSet()->tables->create[kHome_R]();
        lv_screen_load(Ui_Object(kHome_R));
        lv_display_set_default(disp_[0]);
        Ui_FlowTick();
        // Rig 7 and program 1 are the starting point of the expected requests: the 7 in each
        // kUnitList pair comes from here.
        set_var_rig_number(7);
        set_var_program_number(1);
        set_var_edit_slot(0);
        // Drops what set-up itself has sent, so a test's first reading holds its own requests.
        Requests();
    }
    void TearDown() override
    {
        Flow_Deinit();
        lv_deinit();
        Ui_ScreensForget();
        Ui_UseScreenSet(nullptr);
        PanelLinkTest::TearDown();
    }
    // Waits for the link to settle, takes the bytes sent since the last call and cuts them into
    // messages: the command is at offset 0, the payload length at offset 12. Each becomes the
    // command with its first payload word, so command 29 with payload 7 gives {29, 7}. A payload
    // under four bytes gives 0, which looks the same as a first word of 0.
    std::vector<std::pair<uint32_t, uint32_t>> Requests()
    {
        Settle();
        const std::vector<uint8_t> b = Sent(2);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (size_t i = 0; i + kIpcHeaderSize <= b.size();) {
            const uint32_t len = IpcMessage_ReadU32(&b[i + 12]);
            out.emplace_back(IpcMessage_ReadU32(&b[i]), len >= 4 ? IpcMessage_ReadU32(&b[i + kIpcHeaderSize]) : 0);
            i += kIpcHeaderSize + len;
        }
        return out;
    }
    using Reqs = std::vector<std::pair<uint32_t, uint32_t>>;
    lv_display_t* disp_[2] = {};
    std::vector<uint8_t> buf_[2];
};

TEST_F(HomeKeys, ProgramChangeCurrentProgramAndPairs)
{
    // footswitch 3 chooses program 2
    Ui_InjectKey(kUiKeyFsw3On);
    // Program 2 is not current, so the key selects it and sends no kPress. The release below is
    // sent all the same.
    EXPECT_EQ(Requests(), (Reqs{{kSceneSelect, 2}, {kSceneParamGet, 0}, {kUnitList, 7}, {kOnOffAssign, 2}}));
    Ui_InjectKey(kUiKeyFsw3Off);
    EXPECT_EQ(Requests(), (Reqs{{kRelease, 2}, {kUnitList, 7}}));
    // the answer arrives: program 2 is current; its footswitch steps the slot
    set_var_program_number(2);
    // The answer is played in two steps, the current program and the end of the pending selection.
    // After them the same key gives kPress instead of kSceneSelect.
    Ui_ClearRequestedScene(2);
    Ui_InjectKey(kUiKeyFsw3On);
    EXPECT_EQ(Requests(), (Reqs{{kPress, 2}, {kUnitList, 7}}));
    Ui_InjectKey(kUiKeyFsw3Off);
    EXPECT_EQ(Requests(), (Reqs{{kRelease, 2}, {kUnitList, 7}}));
    // footswitch 1 alone changes to program 0, then 1+2 together undo it
    Ui_InjectKey(kUiKeyFsw1On);
    EXPECT_EQ(Requests().front(), std::make_pair(kSceneSelect, 0u));
    Ui_InjectKey(kUiKeyFsw12);
    const Reqs r = Requests();
    ASSERT_FALSE(r.empty());
    // the save view's rig-info question (action_save_prepare), then back to the program of before
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0], std::make_pair(31u, 1u));
    // The selection goes back to 2, which was current when footswitch 1 was pressed, not to the 1
    // of set-up.
    EXPECT_EQ(r[1], std::make_pair(kSceneSelect, 2u)) << "back to the program of before";
    EXPECT_EQ(get_var_rig_step(), -1);
    // a second pair does nothing until the next single press
    Ui_InjectKey(kUiKeyFsw34);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(get_var_rig_step(), -1);
}

TEST_F(HomeKeys, EnteringHomeAsksForTheViewInOrder)
{
    UiChain_SetRouting(3, static_cast<uint32_t>(-1), 2);  // kept for Home
    // Emptied after the routing is set, so the warning found below was logged by entering Home.
    UiRecord_Clear();
    set_var_cursor_pos(2);
    action_home_enter();
    const Reqs r = Requests();
    std::vector<uint32_t> cmds;
    for (const auto& p : r)
        cmds.push_back(p.first);
    // Compares the order of the commands alone; their first words are left out.
    EXPECT_EQ(cmds, (std::vector<uint32_t>{kUnitList, kPatchNameGet, kPatchListGet, kOnOffAssign, kAutoSaveGet}));
    EXPECT_TRUE(lv_obj_has_flag(Ui_Object(kUiSlot_save_dummy_9), LV_OBJ_FLAG_HIDDEN));
    EXPECT_EQ(get_var_cursor_pos(), 1) << "a cursor on the hidden save button snaps back";
    EXPECT_NE(std::string(UiRecord_Log()).find("Split Point Required"), std::string::npos) << UiRecord_Log();
    // Showing the warning also uses it up, so it is no longer pending for a later entry.
    EXPECT_EQ(UiChain_PendingWarning(), 0u);
}

TEST_F(HomeKeys, PanelButtonOnTheCurrentProgramsBox)
{
    set_var_cursor_visible(1);
    // Box 18 is 17 plus program 1. The popup test below ends on 19 for index 2 by the same sum.
    set_var_cursor_pos(18);  // footswitch 2 = program 1, the current one
    action_home_push();
    Reqs r = Requests();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0], std::make_pair(kPress, 1u));
    EXPECT_EQ(r[1], std::make_pair(kUnitList, 7u));
    action_home_push_release();
    r = Requests();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0], std::make_pair(kRelease, 1u));
    // the hidden cursor is shown by the first push, nothing sent
    set_var_cursor_visible(0);
    action_home_push();
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(get_var_cursor_visible(), 1);
}

TEST_F(HomeKeys, FootswitchPopupClosesIntoTheCursor)
{
    set_var_fsw_popup_index(2);
    action_fsw_popup_open();
    // While the popup is open the cursor counts from 240; closing it maps the footswitch index
    // back to a Home box.
    EXPECT_EQ(get_var_cursor_pos(), 240);
    EXPECT_EQ(get_var_assign_footswitch(), 2);
    set_var_cursor_visible(1);
    Ui_HomeFocusStep(1);
    EXPECT_EQ(get_var_cursor_pos(), 241);
    action_fsw_popup_close();
    EXPECT_EQ(get_var_fsw_popup_index(), -1);
    EXPECT_EQ(get_var_cursor_pos(), 19);
}

TEST_F(HomeKeys, ChainChangesReturnToHome)
{
    // the editor: back at the first 10 ms tick
    Flow_LoadScreen(kEdit_Parameter_L + 1);
    Ui_FlowTick();
    ASSERT_EQ(get_var_ui_mode(), 1);
    Ui_EditReturnHomeArm();
    // The return hangs on a timer. Without these 10 ms lv_timer_handler would find nothing due and
    // the mode would stay 1.
    g_ms += 10;
    lv_timer_handler();
    Ui_FlowTick();
    EXPECT_EQ(get_var_ui_mode(), 0);
    EXPECT_STREQ(get_var_right_screen_name(), "Home_R");
    // the effect list: asynchronously, not once the user has left
    Flow_LoadScreen(kType_Change_L + 1);
    Ui_FlowTick();
    ASSERT_EQ(get_var_ui_mode(), 2);
    Ui_TypeListReturnHomeAsync();
    // Still the list, because the return waits for the next lv_timer_handler. No time has to pass
    // for it, so g_ms is left alone here.
    EXPECT_EQ(get_var_ui_mode(), 2);
    lv_timer_handler();
    Ui_FlowTick();
    EXPECT_EQ(get_var_ui_mode(), 0);
    Flow_LoadScreen(kType_Change_L + 1);
    Ui_FlowTick();
    Ui_TypeListReturnHomeAsync();
    // Changed between the request and the handler, so the deferred return must look at the mode
    // when it runs and leave 7 in place.
    set_var_ui_mode(7);  // the user went on to another view
    lv_timer_handler();
    EXPECT_EQ(get_var_ui_mode(), 7);
}

}  // namespace
