// A screen made from its description: objects in their slots, the binding
// table, the picture it draws and a delete that empties every slot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/lvgl/host/lv_host.h"
#include "tests/platform/lvgl/lv_rig.h"
#include "native_vars.h"
#include "panelfw/Core/UI/native_var_flow.h"
#include "panelfw/Core/UI/GUI/ui_screens.h"
#include "panelfw/Core/UI/ui_later.h"
#include "ui_gen_screens.h"

namespace {

// The described screens over their own flow program and the native variables.
class GenScreen : public lvtest::Rig {
protected:
    void SetUp() override
    {
        lvtest::Rig::SetUp();
        Ui_ScreensForget();
        Ui_CreateGroups();
        NativeVar_ResetAll();
        Flow_Init(&UiGenAssets, UiGenObjects, kUiGenObjectCount, nullptr, 0, nullptr, 0, [] {});
        Flow_SetNativeVars(NativeVar_FlowGet, NativeVar_FlowSet);
    }
    void TearDown() override
    {
        Flow_Deinit();
        lvtest::Rig::TearDown();
    }
};

bool Hidden(int32_t slot) { return lv_obj_has_flag(UiGenObjects[slot], LV_OBJ_FLAG_HIDDEN); }

int Slot(const char* name)
{
    for (int i = 0; i < kUiGenObjectCount; ++i)
        if (std::strcmp(UiGenObjectNames[i], name) == 0)
            return i;
    return -1;
}

TEST_F(GenScreen, FirmwarePageFromItsDescription)
{
    Menu_Firmware_R_Create();
    lv_obj_t* scr = UiGenObjects[kUiSlot_menu_firmware_r];
    ASSERT_NE(scr, nullptr);
    // screens first in screen order, then each screen's named objects in creation order
    EXPECT_EQ(Slot("menu_reset_all_r"), 0);
    EXPECT_EQ(Slot("menu_firmware_r"), 1);
    EXPECT_EQ(Slot("menu_help_r"), 2);
    EXPECT_EQ(Slot("back_black_reset_r"), 3);
    EXPECT_EQ(Slot("back_black_firmware_r"), Slot("cursor_reset_arrow") + 1);
    EXPECT_EQ(Slot("back_black_help_r"), Slot("cursor_firmware_arrow") + 1);
    EXPECT_EQ(lv_obj_get_child(scr, 0), UiGenObjects[kUiSlot_back_black_firmware_r]);
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_menu_title_firmware]), "Firmware");
    EXPECT_EQ(lv_obj_get_parent(UiGenObjects[kUiSlot_obj45]), UiGenObjects[kUiSlot_firmware_update_button]);
    EXPECT_EQ(lv_obj_get_x(UiGenObjects[kUiSlot_system_version]), 152);
    EXPECT_EQ(lv_obj_get_width(UiGenObjects[kUiSlot_cursor_firmware_button]), 228);
    EXPECT_FALSE(lv_obj_has_flag(UiGenObjects[kUiSlot_cursor_firmware_arrow], LV_OBJ_FLAG_CLICKABLE));

    // The bindings, in the description's order, for the flow to evaluate.
    ASSERT_EQ(kMenu_Firmware_R_BindingCount, 8);
    EXPECT_EQ(Menu_Firmware_R_Bindings[0].slot, kUiSlot_system_version);
    EXPECT_STREQ(Menu_Firmware_R_Bindings[0].kind, "text");
    EXPECT_STREQ(Menu_Firmware_R_Bindings[0].expression, "system_version_text");
    EXPECT_EQ(Menu_Firmware_R_Bindings[5].slot, kUiSlot_cursor_firmware_button);
    EXPECT_STREQ(Menu_Firmware_R_Bindings[5].expression, "!(system_menu_cursor == 16 && menu_cursor_hidden == 0)");

    // The first tick ran at creation: empty texts, cursor 0 hides every mark.
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_system_version]), "");
    EXPECT_TRUE(Hidden(kUiSlot_cursor_firmware_button));
    EXPECT_TRUE(Hidden(kUiSlot_firmware_list_arrow_left));
    EXPECT_TRUE(Hidden(kUiSlot_cursor_firmware_arrow));

    // The versions arrive and the cursor moves on the button, then the arrow.
    set_var_system_version_text("1.2.0");
    set_var_boot1_version_text("0.9.1");
    set_var_boot2_version_text("0.9.4");
    set_var_contents_version_text("2026.12");
    set_var_str_352("A1B2C3");
    set_var_system_menu_cursor(17);
    Menu_Firmware_R_Tick();
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_checksum_value]), "A1B2C3");
    EXPECT_TRUE(Hidden(kUiSlot_cursor_firmware_button));
    EXPECT_FALSE(Hidden(kUiSlot_firmware_list_arrow_left));
    EXPECT_FALSE(Hidden(kUiSlot_cursor_firmware_arrow));
    set_var_menu_cursor_hidden(1);
    Menu_Firmware_R_Tick();
    EXPECT_TRUE(Hidden(kUiSlot_firmware_list_arrow_left));
    EXPECT_TRUE(Hidden(kUiSlot_cursor_firmware_arrow));
    set_var_menu_cursor_hidden(0);
    set_var_system_menu_cursor(16);
    Menu_Firmware_R_Tick();
    EXPECT_FALSE(Hidden(kUiSlot_cursor_firmware_button));
    EXPECT_FALSE(Hidden(kUiSlot_firmware_list_arrow_left));
    EXPECT_TRUE(Hidden(kUiSlot_cursor_firmware_arrow));
    lv_group_add_obj(keypad_group, lv_obj_create(lv_screen_active()));
    lv_screen_load(scr);
    // its load makes the key object the keypad group's only member
    ASSERT_EQ(lv_group_get_obj_count(keypad_group), 1u);
    EXPECT_EQ(lv_group_get_focused(keypad_group), UiGenObjects[kUiSlot_back_black_firmware_r]);
    const std::string png = std::string(FX_PNG_DIR) + "/menu_firmware_r.png";
    ASSERT_TRUE(LvHost_SaveDisplayPng(disp, png.c_str()));

    UiLater_Reset();
    lv_obj_send_event(UiGenObjects[kUiSlot_firmware_update_button], LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(UiLater_Record(kUiLaterOtaCheck).calls, 1);
    Menu_Firmware_R_Delete();
    for (int i = 0; i < kUiGenObjectCount; ++i)
        EXPECT_EQ(UiGenObjects[i], nullptr) << UiGenObjectNames[i];
    Menu_Firmware_R_Create();  // made anew
    EXPECT_NE(UiGenObjects[kUiSlot_obj45], nullptr);
    Menu_Firmware_R_Delete();
}

// The other pages beside the system menu, drawn as their first tick leaves them (cursor on the reset button).
TEST_F(GenScreen, ResetAndHelpPages)
{
    struct Page {
        void (*create)();
        void (*remove)();
        int32_t slot;
        const char* png;
    };
    const Page pages[] = {{Menu_ResetAll_R_Create, Menu_ResetAll_R_Delete, kUiSlot_menu_reset_all_r, "menu_reset_all_r"},
                          {Menu_Help_R_Create, Menu_Help_R_Delete, kUiSlot_menu_help_r, "menu_help_r"}};
    set_var_system_menu_cursor(16);
    Menu_ResetAll_R_Create();
    EXPECT_FALSE(Hidden(kUiSlot_cursor_reset_button));
    EXPECT_TRUE(Hidden(kUiSlot_cursor_reset_arrow));
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_obj44]), "Reset");
    // the button's click calls its native action directly
    UiLater_Reset();
    lv_obj_send_event(UiGenObjects[kUiSlot_reset_exec_button], LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(UiLater_Record(kUiLaterFactoryResetConfirm).calls, 1);
    lv_obj_send_event(UiGenObjects[kUiSlot_reset_exec_button], LV_EVENT_PRESSED, nullptr);
    EXPECT_EQ(UiLater_Record(kUiLaterFactoryResetConfirm).calls, 1);
    Menu_ResetAll_R_Delete();
    Menu_Help_R_Create();
    EXPECT_STREQ(lv_label_get_text(UiGenObjects[kUiSlot_menu_help_url]), "https://example.invalid/r382/help");
    EXPECT_EQ(kMenu_Help_R_BindingCount, 0);
    Menu_Help_R_Delete();
    for (const Page& p : pages) {
        p.create();
        lv_screen_load(UiGenObjects[p.slot]);
        const std::string png = std::string(FX_PNG_DIR) + "/" + p.png + ".png";
        EXPECT_TRUE(LvHost_SaveDisplayPng(disp, png.c_str()));
        lv_screen_load(lv_obj_create(nullptr));
        p.remove();
        EXPECT_EQ(UiGenObjects[p.slot], nullptr);
    }
}

}  // namespace
