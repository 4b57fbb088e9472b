// Bound properties: compare before writing, the slider's range rule, and
// write-back that ignores what a tick wrote.
#include <gtest/gtest.h>

#include "panelfw/ui/gui/ui_bind.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "platform/lvgl/widgets/lv_widgets.h"
#include "support/lvgl/flow_fixture.h"

using namespace flowtest;

namespace {

int g_invalidated;
void CountInvalidate(lv_event_t*) { ++g_invalidated; }

class Bindings : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_init();
        lv_tick_set_cb(Tick);
        disp = lv_display_create(320, 240);
        buf.assign(320 * 20 * 2, 0);
        lv_display_set_buffers(disp, buf.data(), nullptr, buf.size(), LV_DISPLAY_RENDER_MODE_PARTIAL);
        lv_display_set_flush_cb(disp, FlushAtOnce);
        lv_display_add_event_cb(disp, CountInvalidate, LV_EVENT_INVALIDATE_AREA, nullptr);
        // One flow, one widget component whose properties are the globals 1..4
        // (string 2 for the text); a test sets them by assigning.
        p.Flow();
        p.Add(kFlowWidget, {p.Glob(1), p.Glob(2), p.Glob(3), p.Glob(4)});
        p.globals[2] = Flow_String("");
        Flow_Init(p.Build(), objects, 1, nullptr, 0, nullptr, 0, nullptr);
        state = Flow_ScreenState(0);
        scr = lv_obj_create(nullptr);
        lv_screen_load(scr);
    }
    void TearDown() override
    {
        Flow_Deinit();
        lv_deinit();
    }
    UiBinding B(int32_t property) { return {state, 0, property, "a_l.cpp", 10 + property}; }
    void Set(int32_t property, int32_t v) { Flow_AssignInt(state, 0, property, v, "x", "t", 0); }
    void Redraw()
    {
        lv_refr_now(disp);
        g_invalidated = 0;
    }

    Program p;
    lv_obj_t* objects[1] = {};
    lv_display_t* disp = nullptr;
    std::vector<uint8_t> buf;
    FlowState* state = nullptr;
    lv_obj_t* scr = nullptr;
};

TEST_F(Bindings, UnchangedValuesWriteNothing)
{
    lv_obj_t* label = lv_label_create(scr);
    Flow_AssignString(state, 0, 1, "Rig 01", "x", "t", 0);
    UiBind_LabelText(label, B(1));
    EXPECT_STREQ(lv_label_get_text(label), "Rig 01");
    Redraw();
    const char* before = lv_label_get_text(label);
    UiBind_LabelText(label, B(1));
    EXPECT_EQ(lv_label_get_text(label), before);  // not rewritten
    EXPECT_EQ(g_invalidated, 0);
    // A Hidden binding turning true adds the flag once.
    lv_obj_t* box = lv_obj_create(scr);
    UiBind_Hidden(box, B(0));
    EXPECT_FALSE(lv_obj_has_flag(box, LV_OBJ_FLAG_HIDDEN));
    Redraw();
    Set(0, 1);
    UiBind_Hidden(box, B(0));
    EXPECT_TRUE(lv_obj_has_flag(box, LV_OBJ_FLAG_HIDDEN));
    EXPECT_GT(g_invalidated, 0);
    Redraw();
    UiBind_Hidden(box, B(0));
    EXPECT_EQ(g_invalidated, 0);
    EXPECT_EQ(tickTarget, nullptr);
}

TEST_F(Bindings, SliderRangeRule)
{
    struct Case {
        int32_t property, value, want_min, want_max;
    };
    // From (0, 100): a minimum is taken only below the maximum, a maximum only
    // above the minimum; both as 16-bit signed numbers.
    const Case cases[] = {
        {0, 50, 50, 100}, {0, 150, 50, 100}, {1, 40, 50, 100}, {1, 200, 50, 200},
        {1, 70000, 50, 4464}, {0, -70000, -4464, 4464}, {0, 4464, -4464, 4464},
    };
    lv_obj_t* s = lv_slider_create(scr);
    lv_slider_set_range(s, 0, 100);
    for (const Case& c : cases) {
        Set(c.property == 0 ? 0 : 2, c.value);
        if (c.property == 0)
            UiBind_SliderMin(s, B(0));
        else
            UiBind_SliderMax(s, B(2));
        EXPECT_EQ(lv_slider_get_min_value(s), c.want_min) << c.value;
        EXPECT_EQ(lv_slider_get_max_value(s), c.want_max) << c.value;
    }
    Set(3, 77);
    UiBind_SliderValue(s, B(3));
    EXPECT_EQ(lv_slider_get_value(s), 77);
}

TEST_F(Bindings, WriteBackIgnoresWhatATickWrote)
{
    static UiBinding binding;
    binding = B(0);
    lv_obj_t* button = lv_button_create(scr);
    lv_obj_add_flag(button, LV_OBJ_FLAG_CHECKABLE);
    lv_obj_add_event_cb(button, [](lv_event_t* e) { UiBind_WriteBackChecked(e, binding); }, LV_EVENT_ALL, nullptr);
    // The tick checks it (a change seen while it writes is not written back).
    Set(0, 1);
    UiBind_Checked(button, B(0));
    EXPECT_TRUE(lv_obj_has_state(button, LV_STATE_CHECKED));
    Set(0, 0);
    tickTarget = button;
    lv_obj_send_event(button, LV_EVENT_VALUE_CHANGED, nullptr);
    tickTarget = nullptr;
    EXPECT_FALSE(Flow_EvalBool(state, 0, 0, "x", "t", 0));
    // A touch: checked state into the flow.
    lv_obj_send_event(button, LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_TRUE(Flow_EvalBool(state, 0, 0, "x", "t", 0));
    // A slider dragged: its value into the flow; other events write nothing.
    static UiBinding slider_binding;
    slider_binding = B(3);
    lv_obj_t* s = lv_slider_create(scr);
    lv_obj_add_event_cb(s, [](lv_event_t* e) { UiBind_WriteBackSlider(e, slider_binding); }, LV_EVENT_ALL, nullptr);
    lv_slider_set_value(s, 30, LV_ANIM_OFF);
    lv_obj_send_event(s, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(Flow_EvalInt(state, 0, 3, "x", "t", 0), 0);
    lv_obj_send_event(s, LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_EQ(Flow_EvalInt(state, 0, 3, "x", "t", 0), 30);
}

}  // namespace
