// Home's keys through the described screens' flow into the footswitch
// actions, read as requests at fxcore's end of the link.
#include "native_vars.h"
#include "panelfw/Core/UI/GUI/gui_standin.h"
#include "panelfw/Core/UI/GUI/ui_keypad.h"
#include "panelfw/Core/UI/GUI/ui_screens.h"
#include "panelfw/Core/UI/home/chain_view.h"
#include "panelfw/Core/UI/home/footswitch.h"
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

#include <vector>

namespace {

uint32_t g_ms;
uint32_t Tick() { return g_ms; }
void FlushAtOnce(lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); }

constexpr uint32_t kSceneSelect = 35, kSceneParamGet = 38, kUnitList = 29, kOnOffAssign = 43, kPress = 62,
                   kRelease = 63;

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
        UiRecord_Clear();
        UiRecord_ResetAnswers();
        lv_init();
        lv_tick_set_cb(Tick);
        for (int i = 0; i < 2; ++i) {
            disp_[i] = lv_display_create(320, 240);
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
        lv_display_set_default(disp_[1]);
        Ui_ScreenSet()->tables->create[kHome_R]();
        lv_screen_load(Ui_Object(kHome_R));
        lv_display_set_default(disp_[0]);
        Ui_FlowTick();
        set_var_rig_number(7);
        set_var_program_number(1);
        set_var_edit_slot(0);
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
    EXPECT_EQ(Requests(), (Reqs{{kSceneSelect, 2}, {kSceneParamGet, 0}, {kUnitList, 7}, {kOnOffAssign, 2}}));
    Ui_InjectKey(kUiKeyFsw3Off);
    EXPECT_EQ(Requests(), (Reqs{{kRelease, 2}, {kUnitList, 7}}));
    // the answer arrives: program 2 is current; its footswitch steps the slot
    set_var_program_number(2);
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
    EXPECT_EQ(r.front(), std::make_pair(kSceneSelect, 2u)) << "back to the program of before";
    EXPECT_EQ(get_var_rig_step(), -1);
    // a second pair does nothing until the next single press
    Ui_InjectKey(kUiKeyFsw34);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(get_var_rig_step(), -1);
}

}  // namespace
