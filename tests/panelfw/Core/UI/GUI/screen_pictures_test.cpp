// Every described screen drawn under its own name into build/snapshots: the
// screens no other picture test saves under that name, each in a plain state.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/lvgl/host/lv_host.h"
#include "support/lvgl/lv_rig.h"
#include "native_vars.h"
#include "panelfw/ui/vars/native_var_flow.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/Core/ipc.h"
#include "ui_gen_screens.h"

int32_t Ipc_Send(uint32_t, const IpcMsgRef*) { return 0; }

namespace {

class ScreenPictures : public lvtest::Rig {
protected:
    void SetUp() override
    {
        lvtest::Rig::SetUp();
        Ui_ScreensForget();
        Ui_CreateGroups();
        NativeVar_ResetAll();
        Flow_Init(&UiGenAssets, UiGenObjects, kUiGenObjectCount, UiGenImages, kUiGenImageCount, nullptr, 0, [] {});
        Flow_SetNativeVars(NativeVar_FlowGet, NativeVar_FlowSet);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the flow holds the table of LVGL objects, so
        // it ends before LVGL does.
        Flow_Deinit();
        lvtest::Rig::TearDown();
    }
};

// The state function runs before the screen is created, so bindings evaluated at creation already
// see its values.
struct Shot {
    int32_t screen;
    std::function<void()> state;  // variables set before the screen is made
    bool black = false;           // nothing visible but its black key panel
};

TEST_F(ScreenPictures, ScreensWithoutAPictureElsewhere)
{
    // Variables are reset once per test and not per shot, so values set for one screen stay for
    // the ones after it.
    const std::vector<Shot> shots = {
        {kMenu_ResetAll_R, [] {}},
        {kRig_List_Keyboard_R, [] {}},
        {kProgram_List_L, [] {}},
        {kProgram_List_R, [] {}},
        {kProgram_List_Keyboard_R, [] {}},
        {kRhythm_L, [] {}},
        {kRhythm_R, [] {}, true},
        {kOta_Update_L, [] {}},
        {kOta_Update_R, [] {}},
        {kMenu_Bt_Name_R, [] {}},
        {kHome_L, [] {}},
        {kHome_R, [] {}},
        {kEdit_Parameter_L, [] {}},
        {kEdit_Parameter_R,
         [] {  // its rows show only with a parameter count
             set_var_param_count(2);
             set_var_param_name_1("Drive");
             set_var_param_text_1("6.5");
             set_var_param_max_1(100);
             set_var_param_value_1(65);
             set_var_param_name_2("Level");
             set_var_param_text_2("7.2");
             set_var_param_max_2(100);
             set_var_param_value_2(72);
         }},
        {kType_Change_L, [] {}},
        {kType_Change_R, [] {}},
        {kEdit_Unit_L, [] {}},
        {kEdit_Unit_R, [] {}},
        {kOnOff_Control_L, [] {}},
        {kOnOff_Control_R, [] {}},
        {kStomp_Assign_L, [] {}},
        {kStomp_Assign_R, [] {}},
        {kRig_Menu_L, [] {}},
        {kRig_Menu_R, [] {}},
        {kSystem_Menu_L, [] {}},
        {kSystem_Menu_R, [] {}},
        {kMenu_Firmware_R, [] {}},
        {kMenu_Help_R, [] {}},
        {kRig_List_L, [] {}},
        {kRig_List_R, [] {}},
        {kList_Move_R, [] {}},
        {kList_Copy_R, [] {}},
        {kLooper_L, [] {}},
        {kLooper_R, [] {}},
    };
    const ScreenFuncTablesT* t = UiGenScreenSet.tables;
    for (const Shot& s : shots) {
        SCOPED_TRACE(kUiScreenNames[s.screen]);
        s.state();
        t->create[s.screen]();
        Flow_Tick();
        t->tick[s.screen]();
        // Screens take the first slots in screen order, so a screen's number is also its index in
        // the object table.
        lv_obj_t* scr = UiGenObjects[s.screen];
        ASSERT_NE(scr, nullptr);
        lv_screen_load(scr);
        const std::string png = std::string(FX_PNG_DIR) + "/" + kUiScreenNames[s.screen] + ".png";
        ASSERT_TRUE(LvHost_SaveDisplayPng(disp, png.c_str()));
        // a drawn screen, not an empty background (the black one all black)
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(LvHost_ReadPng(png.c_str(), &rgba, &w, &h));
        std::set<uint32_t> colours;
        // Counting stops at three colours, which is enough for the check below. Alpha is left out:
        // 0x34, 0xC7, 0x59 becomes 0x34C759.
        for (size_t i = 0; i + 3 < rgba.size() && colours.size() < 3; i += 4)
            colours.insert(rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]);
        if (s.black)
            EXPECT_EQ(colours, std::set<uint32_t>{0u});
        else
            EXPECT_GE(colours.size(), 3u);
        // An empty screen is made active first, so that the destroy does not delete the screen the
        // display is showing.
        lv_screen_load(lv_obj_create(nullptr));
        t->destroy[s.screen]();
        EXPECT_EQ(UiGenObjects[s.screen], nullptr);
    }
}

}  // namespace
