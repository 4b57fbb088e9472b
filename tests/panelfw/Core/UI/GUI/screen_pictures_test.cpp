// Every described screen drawn under its own name into build/snapshots: the
// screens no other picture test saves, each in a plain state of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/lvgl/host/lv_host.h"
#include "tests/platform/lvgl/lv_rig.h"
#include "native_vars.h"
#include "panelfw/Core/UI/native_var_flow.h"
#include "panelfw/Core/UI/GUI/ui_screens.h"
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
        Flow_Deinit();
        lvtest::Rig::TearDown();
    }
};

struct Shot {
    int32_t screen;
    std::function<void()> state;  // variables set before the screen is made
    bool black = false;           // nothing visible but its black key panel
};

TEST_F(ScreenPictures, ScreensWithoutAPictureElsewhere)
{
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
    };
    const ScreenFuncTablesT* t = UiGenScreenSet.tables;
    for (const Shot& s : shots) {
        SCOPED_TRACE(kUiScreenNames[s.screen]);
        s.state();
        t->create[s.screen]();
        Flow_Tick();
        t->tick[s.screen]();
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
        for (size_t i = 0; i + 3 < rgba.size() && colours.size() < 3; i += 4)
            colours.insert(rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]);
        if (s.black)
            EXPECT_EQ(colours, std::set<uint32_t>{0u});
        else
            EXPECT_GE(colours.size(), 3u);
        lv_screen_load(lv_obj_create(nullptr));
        t->destroy[s.screen]();
        EXPECT_EQ(UiGenObjects[s.screen], nullptr);
    }
}

}  // namespace
