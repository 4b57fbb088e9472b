// The value row widget by kind on the system menu's four rows: which parts
// show, rows past the count, and a PNG of the kinds.
#include "support/panel/edit_fixture.h"

#include <string>

#include "panelfw/ui/edit/menu_rows.h"
#include "platform/lvgl/host/lv_host.h"

namespace {

// The row is zero-based while object names count from 1, so row 0 and "slider" give
// menu_param1__slider. A missing object fails the test and reads as not visible, without following
// the null pointer. The part's own hidden flag decides, not that of its row.
bool Visible(int row, const char* part)
{
    const std::string n = "menu_param" + std::to_string(row + 1) + "__" + part;
    lv_obj_t* o = Ui_ObjectNamed(n.c_str());
    EXPECT_NE(o, nullptr) << n;
    return o && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
}

class ParamRowKinds : public EditFixture {};

TEST_F(ParamRowKinds, EachKindShowsItsParts)
{
    // New screens belong to the default display, so disp[1] takes that place while this one is
    // created, and disp[0] gets it back afterwards.
    lv_display_set_default(disp[1]);
    Ui_ScreenSet()->tables->create[kSystem_Menu_R]();
    lv_screen_load(Ui_Object(kSystem_Menu_R));
    lv_display_set_default(disp[0]);
    // Kind 0 has two looks: with empty captions it is a slider, with Off and On a toggle. Kind 2
    // keeps the slider and shows its captions.
    struct Kind {
        int32_t kind;
        const char* low;
        const char* high;
        // slider, toggle, value, chevron value, wide value, narrow name, captions
        bool slider, toggle, value, chevron, wide, narrow, captions;
    } kinds[] = {
        {0, "", "", true, false, true, false, false, false, false},
        {0, "Off", "On", false, true, false, false, false, false, false},
        {1, "", "", false, false, true, false, false, false, false},
        {2, "Low", "High", true, false, true, false, false, false, true},
        {3, "", "", false, false, false, true, false, false, false},
        {4, "", "", false, false, false, false, true, true, false},
    };
    set_var_system_menu_rows_shown(4);
    for (const Kind& k : kinds) {
        // MenuRow_Set comes first because it clears the captions and the kind that the next two
        // calls give.
        MenuRow_Set(0, "Brightness", 0, 10, 4, "4", 7);
        MenuRow_SetChoices(0, k.low, k.high);
        MenuRow_SetFlag(0, k.kind);
        for (int t = 0; t < 2; ++t) {
            Ui_FlowTick();
            Ui_TickScreen(kSystem_Menu_R);
        }
        EXPECT_EQ(Visible(0, "slider"), k.slider) << k.kind << k.low;
        EXPECT_EQ(Visible(0, "toggle_bg"), k.toggle) << k.kind << k.low;
        EXPECT_EQ(Visible(0, "label_value"), k.value) << k.kind << k.low;
        EXPECT_EQ(Visible(0, "label_value_chevron"), k.chevron) << k.kind;
        EXPECT_EQ(Visible(0, "label_value_chevron_wide"), k.wide) << k.kind;
        EXPECT_EQ(Visible(0, "label_name_narrow"), k.narrow) << k.kind;
        EXPECT_EQ(Visible(0, "label_name"), !k.narrow) << k.kind;
        EXPECT_EQ(Visible(0, "label_slider_min"), k.captions) << k.kind;
    }
    // rows at or past the count are empty
    set_var_system_menu_rows_shown(2);
    for (int t = 0; t < 2; ++t) {
        Ui_FlowTick();
        Ui_TickScreen(kSystem_Menu_R);
    }
    EXPECT_TRUE(Visible(1, "panel_frame"));
    // The row's own object is checked too, since a part keeps its flag when the row is hidden.
    EXPECT_FALSE(lv_obj_has_flag(Ui_ObjectNamed("menu_param2"), LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(lv_obj_has_flag(Ui_ObjectNamed("menu_param3"), LV_OBJ_FLAG_HIDDEN));

    // one picture of four kinds
    set_var_system_menu_rows_shown(4);
    const char* names[] = {"Volume", "Mode", "Pedal", "Device"};
    const int32_t rowKinds[] = {0, 0, 2, 4};
    for (int r = 0; r < 4; ++r) {
        MenuRow_Set(r, names[r], 0, 10, 3 + r, (std::to_string(3 + r)).c_str(), 7);
        MenuRow_SetFlag(r, rowKinds[r]);
    }
    // The captions follow the loop, since a later MenuRow_Set on the same row would clear them.
    // The last row then swaps its number for a longer device text.
    MenuRow_SetChoices(1, "Eco", "Normal");
    MenuRow_SetChoices(2, "Heel", "Toe");
    MenuRow_SetValue(3, 0, "R382 Stage");
    for (int t = 0; t < 2; ++t) {
        Ui_FlowTick();
        Ui_TickScreen(kSystem_Menu_R);
    }
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp[1], (std::string(FX_PNG_DIR) + "/param_row_kinds.png").c_str()));
}

}  // namespace
