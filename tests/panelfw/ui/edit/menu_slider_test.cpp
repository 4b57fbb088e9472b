// Row sliders of the parameter editor under scripted touches, and the
// mappings as tables.
#include "support/panel/edit_fixture.h"

#include "panelfw/ui/edit/menu_rows.h"

namespace {

// The touch that ReadPointer reports. Tests change it, and LVGL picks the change up at its next
// read.
struct Ptr {
    bool pressed;
    int32_t x, y;
} g_ptr;
void ReadPointer(lv_indev_t*, lv_indev_data_t* d)
{
    d->point.x = g_ptr.x;
    d->point.y = g_ptr.y;
    d->state = g_ptr.pressed ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
}

class Slider : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        SetUnit(3, 2);
        set_var_edit_slot(3);
        set_var_ui_mode(1);
        indev = lv_indev_create();
        lv_indev_set_type(indev, LV_INDEV_TYPE_POINTER);
        lv_indev_set_read_cb(indev, ReadPointer);
        lv_indev_set_display(indev, disp[1]);
        // One read every 10 ms matches the Run(10) after each move in Drag, so LVGL sees the moves
        // one by one.
        lv_indev_set_read_period(indev, 10);
        g_ptr = {};
    }
    // Sets up zero-based row i and settles the screen. The layout update at the end matters
    // because Drag places the touch by the slider's coordinates.
    void Row(int32_t i, int32_t min, int32_t max, int32_t value)
    {
        set_var_param_count(12);
        Ui_EditParamSetRange(static_cast<uint32_t>(i), min, max, value);
        action_edit_rows_reset();
        for (int k = 0; k < 2; ++k) {
            Ui_FlowTick();
            Ui_TickScreen(kEdit_Parameter_R);
        }
        lv_obj_update_layout(Ui_Object(kEdit_Parameter_R));
    }
    // Runs ms milliseconds; every value sent is answered as fxcore does.
    void Run(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; ++t) {
            Advance(1);
            lv_timer_handler();
            // Command 18 carries a row in words[1] and a value in words[2]. The value is kept for
            // the test and written back to that row's variable. Clearing the list afterwards keeps
            // a request from being counted again in the next millisecond.
            for (const SentRequest& r : g_Sent)
                if (r.cmd == 18) {
                    sent.push_back(static_cast<int32_t>(r.words[2]));
                    NativeVarTable[kVar_param_value_1 + r.words[1]].set_int(static_cast<int32_t>(r.words[2]));
                }
            g_Sent.clear();
        }
    }
    // Presses fx pixels from the slider's left edge at mid height, then moves in 40 steps of 10
    // ms. Dividing last makes step 40 land exactly on dx although earlier steps are truncated: for
    // dx -66 the first offset is -1.
    void Drag(lv_obj_t* s, int32_t fx, int32_t dx, int32_t dy)
    {
        lv_area_t a;
        lv_obj_get_coords(s, &a);
        const int32_t y = (a.y1 + a.y2) / 2;
        g_ptr = {true, a.x1 + fx, y};
        Run(30);
        const int32_t steps = 40;
        for (int32_t k = 1; k <= steps; ++k) {
            g_ptr.x = a.x1 + fx + dx * k / steps;
            g_ptr.y = y + dy * k / steps;
            Run(10);
        }
        g_ptr.pressed = false;
        Run(30);
    }
    lv_indev_t* indev = nullptr;
    std::vector<int32_t> sent;
};

TEST_F(Slider, ScriptedTouchesOnTheFixtureRows)
{
    // Ranges 1 and 5 count steps from the press: 100 pixels at 30 a step give 1, 2, 3 from value
    // 0. Three positions follow the touch itself: 132 - 125 leaves it 7 pixels from the left, so 0
    // is sent once. Moves of 9 pixels, or 30 across against 60 down, send nothing.
    struct Case {
        const char* what;
        int32_t min, max, value;
        int32_t from, dx, dy;  // press at `from` pixels into the slider, then move
        std::vector<int32_t> expect;  // every value sent, in order
    } cases[] = {
        {"9 px", 0, 2000, 1000, 132, 9, 0, {}},
        {"mostly vertical", 0, 2000, 1000, 132, 30, 60, {}},
        {"three positions jump", 0, 2, 1, 132, -125, 0, {0}},
        {"2000 follows in 50s", 0, 2000, 1000, 132, -66, 0, {}},
        {"range 1: 100 px a step", 0, 1, 0, 20, 120, 0, {1}},
        {"range 5: 30 px a step", 0, 5, 0, 20, 100, 0, {1, 2, 3}},
        {"range 40 over the width", 0, 40, 0, 10, 240, 0, {}},
    };
    lv_obj_t* s = Ui_EditParamSlider(0);
    ASSERT_NE(s, nullptr);
    for (Case& c : cases) {
        sent.clear();
        MenuSlider_ResetForTest();
        Row(0, c.min, c.max, c.value);
        Drag(s, c.from, c.dx, c.dy);
        // This case and the range 40 one are picked by their text and checked by rule, so their
        // empty lists are not the expected result. If renamed, they would fall to the last branch
        // and be compared with those empty lists.
        if (std::string(c.what) == "2000 follows in 50s") {
            ASSERT_FALSE(sent.empty());
            for (int32_t v : sent)
                EXPECT_EQ(v % 50, 0);
            // The touch ends at 132 - 66 = 66, and 66 / 265 of 2000 is about 498, which in steps
            // of 50 is 500.
            EXPECT_EQ(sent.back(), 500);  // 66 of 265 pixels from the left
        } else if (std::string(c.what) == "range 40 over the width") {
            ASSERT_FALSE(sent.empty());
            EXPECT_GE(sent.back(), 30);  // 240 of 265 pixels: about 36
            EXPECT_LE(sent.back(), 40);
            for (size_t k = 1; k < sent.size(); ++k)
                EXPECT_GT(sent[k], sent[k - 1]);  // each step sent at once
        } else {
            EXPECT_EQ(sent, c.expect) << c.what;
        }
    }
}

TEST_F(Slider, ThreePositionsDrawTicksButNotAtTheValue)
{
    Row(4, 0, 2, 1);
    lv_obj_t* s = Ui_EditParamSlider(4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(lv_obj_get_style_bg_opa(s, LV_PART_INDICATOR), LV_OPA_TRANSP);
    Row(0, 0, 2000, 10);
    EXPECT_EQ(lv_obj_get_style_bg_opa(Ui_EditParamSlider(0), LV_PART_INDICATOR), LV_OPA_COVER);
}

// Cursor position 6 is row 0 and 7 is row 1. While row 0 is edited, a press on slider 1 leaves the
// cursor where it is; once param_adjust is cleared, a new touch start lets the same press select
// row 1 and begin adjusting.
TEST_F(Slider, APressOnAnotherRowWhileOneIsEditedDoesNotSelectIt)
{
    Row(0, 0, 2000, 1000);
    Row(1, 0, 2000, 1000);
    // row 0 edited: the press token holds it
    Ui_EditFocusParam(0);
    set_var_param_index(0);
    Gui_OnTouchStart();
    lv_obj_t* s1 = Ui_EditParamSlider(1);
    lv_obj_send_event(s1, LV_EVENT_PRESSED, nullptr);
    EXPECT_EQ(get_var_cursor_pos(), 6);
    // nothing edited: the press selects
    set_var_param_adjust(false);
    Gui_OnTouchStart();
    lv_obj_send_event(s1, LV_EVENT_PRESSED, nullptr);
    EXPECT_EQ(get_var_cursor_pos(), 7);
    EXPECT_TRUE(get_var_param_adjust());
}

}  // namespace

namespace {

TEST_F(Slider, RowWritersFillTheirFamiliesAndClearWhatASetLeavesOut)
{
    // Filled in first so that the MenuRow_Set below has something to clear: it resets captions,
    // kind, status and button text. Index 2 is zero-based and belongs to the variables ending in
    // _3.
    MenuRow_SetChoices(2, "Off", "On");
    MenuRow_SetFlag(2, 3);
    MenuRow_SetStatus(2, "busy");
    MenuRow_SetSecondText(2, "Pair");
    MenuRow_Set(2, "Level", -15, 15, 4, "+4", 7);
    EXPECT_STREQ(get_var_menu_row_name_3(), "Level");
    EXPECT_EQ(get_var_menu_row_min_3(), -15);
    EXPECT_EQ(get_var_menu_row_max_3(), 15);
    EXPECT_EQ(get_var_menu_row_value_3(), 4);
    EXPECT_STREQ(get_var_menu_row_text_3(), "+4");
    EXPECT_STREQ(get_var_menu_row_low_text_3(), "");
    EXPECT_STREQ(get_var_menu_row_high_text_3(), "");
    EXPECT_EQ(get_var_menu_row_kind_3(), 0);
    EXPECT_STREQ(get_var_menu_row_status_3(), "");
    EXPECT_STREQ(get_var_menu_row_button_3(), "");
    // A null text gives an empty one, and the value is still taken over.
    MenuRow_SetValue(2, 5, nullptr);
    EXPECT_STREQ(get_var_menu_row_text_3(), "");
    EXPECT_EQ(MenuRow_CachedValue(2), 5);
    MenuRow_Set(4, "x", 0, 1, 0, "", 7);  // no such row
    RigRow_SetChoices("A", "B");
    RigRow_Set(0, "Mode", 0, 1, 1, "B");
    EXPECT_STREQ(get_var_rig_menu_row_low_text_1(), "");
    RigRow_Set(3, "Pedal", 0, 100, 40, "40");
    RigRow_Set(4, "Ext", 0, 3, 2, "Tap");
    EXPECT_STREQ(get_var_rig_menu_row_name_4(), "Pedal");
    EXPECT_EQ(get_var_rig_menu_row_value_4(), 40);
    EXPECT_STREQ(get_var_rig_menu_row_text_5(), "Tap");
    EXPECT_EQ(get_var_rig_menu_row_max_5(), 3);
    // Looper rows have variables named by purpose instead of by number: row 1 writes the volume
    // and row 2 the stop mode.
    LooperRow_Set(1, 0, 100, 80, "80");
    LooperRow_SetValue(2, 1, "Fade");
    EXPECT_EQ(get_var_looper_volume_value(), 80);
    EXPECT_STREQ(get_var_looper_stop_mode_text(), "Fade");
    EXPECT_EQ(LooperRow_CachedValue(2), 1);
}

}  // namespace
