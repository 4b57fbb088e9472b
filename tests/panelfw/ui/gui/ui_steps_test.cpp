// Encoder steps, the index ring, label scrolling and the slider knob.
#include "panelfw/ui/gui/ui_steps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "panelfw/ui/gui/ui_screens.h"
#include "platform/lvgl/fonts/lv_fonts.h"

namespace {

// Checks the encoder arithmetic by tables and the label scrolling by comparing drawn pixels. The
// LabelScroll fixture draws two labels into g_frame through Flush, while the clock g_ms moves only
// when a test asks for it. At runs the LVGL timers up to a given time, redraws the screen and
// returns the pixel rows of one label's box. Equal bands mean the text stood still and different
// ones that it moved. Since time never runs back, the times given to At within a test must not
// fall.
TEST(UiSteps, ClampAndRing)
{
    EXPECT_EQ(Ui_EncoderClamp(100), 40);
    EXPECT_EQ(Ui_EncoderClamp(-100), -40);
    EXPECT_EQ(Ui_EncoderClamp(0), 1);
    EXPECT_EQ(Ui_EncoderClamp(-3), -3);
    struct Row {
        int32_t current, count, delta, base, want;
    };
    // The ring begins at base: with count 5 and base 3 the order is 3, 4, 0, 1, 2. A step of one
    // wraps, as 4 to 0 in the first row, while a larger step stops at the ends. So index 1, fourth
    // in that order, moved by 3 stops at the last entry, index 2. A count of 0 gives 0.
    const Row rows[] = {
        {4, 5, 1, 0, 0},  {0, 5, -1, 0, 4}, {3, 5, 3, 0, 4},  {2, 5, -7, 0, 0}, {1, 5, 2, 0, 3},
        {0, 0, 1, 0, 0},  {3, 0, 5, 2, 0},  {1, 5, 3, 3, 2},  {4, 5, -2, 3, 3}, {2, 5, 40, 3, 2},
        {3, 5, -40, 3, 3}, {0, 1, 7, 0, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Ui_StepIndex(r.current, r.count, r.delta, r.base), r.want)
            << r.current << " " << r.count << " " << r.delta << " " << r.base;
}

uint32_t g_ms;
uint32_t Tick() { return g_ms; }
std::vector<uint8_t> g_frame(320 * 240 * 2);
// Copies the drawn area row by row into the full frame. The rows in px are w pixels long, those in
// g_frame 320, so the two offsets differ.
void Flush(lv_display_t* d, const lv_area_t* a, uint8_t* px)
{
    // LVGL areas include both end coordinates, hence the 1.
    const int32_t w = a->x2 - a->x1 + 1;
    for (int32_t y = a->y1; y <= a->y2; ++y)
        std::memcpy(&g_frame[size_t(y * 320 + a->x1) * 2], px + size_t(y - a->y1) * size_t(w) * 2, size_t(w) * 2);
    lv_display_flush_ready(d);
}

class LabelScroll : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_init();
        lv_tick_set_cb(Tick);
        g_ms = 0;
        d = lv_display_create(320, 240);
        buf.assign(320 * 240 * 2, 0);
        lv_display_set_buffers(d, buf.data(), nullptr, uint32_t(buf.size()), LV_DISPLAY_RENDER_MODE_PARTIAL);
        lv_display_set_flush_cb(d, Flush);
        // The boxes cover rows 0 to 59 and 80 to 139, so neither label draws into the other's
        // band. The labels are narrower than their text, as there is nothing to scroll otherwise.
        for (int i = 0; i < 2; ++i) {
            box[i] = lv_obj_create(lv_screen_active());
            lv_obj_set_size(box[i], 200, 60);
            lv_obj_set_pos(box[i], 0, i * 80);
            label[i] = lv_label_create(box[i]);
            lv_obj_set_width(label[i], 120);
            lv_obj_set_style_text_font(label[i], &INTER_24_regular, 0);
            lv_obj_set_style_text_color(label[i], lv_color_white(), 0);
            lv_label_set_text(label[i], "A long text that does not fit");
        }
    }
    void TearDown() override { lv_deinit(); }
    // The pixels of label i's box row band after time moved to ms.
    std::vector<uint8_t> At(uint32_t ms, int i)
    {
        // Steps of 10 ms let the scroll animation run as it would in use. When ms is already
        // reached, the loop does nothing and both labels can be read at the same moment.
        while (g_ms < ms) {
            g_ms += 10;
            lv_timer_handler();
        }
        lv_obj_invalidate(lv_screen_active());
        lv_refr_now(d);
        // A row is 640 bytes, so label 1's band runs from byte 51200 up to 89600.
        return std::vector<uint8_t>(g_frame.begin() + i * 80 * 640, g_frame.begin() + (i * 80 + 60) * 640);
    }
    lv_display_t* d;
    std::vector<uint8_t> buf;
    lv_obj_t* box[2];
    lv_obj_t* label[2];
};

TEST_F(LabelScroll, ActiveMovesAfterTheDelayInactiveStaysStill)
{
    Ui_SetLabelScroll(label[0], 1);
    Ui_SetLabelScroll(label[1], 0);
    Ui_SetLabelScroll(nullptr, 1);
    const auto a0 = At(20, 0), b0 = At(20, 1);
    // Counts the bytes that differ from the first one. On a blank band the equality checks below
    // would pass without proving anything.
    size_t inked = 0;
    for (uint8_t v : a0)
        inked += v != a0[0];
    ASSERT_GT(inked, 100u);
    EXPECT_EQ(At(1200, 0), a0);  // still waiting
    EXPECT_NE(At(1600, 0), a0);
    EXPECT_EQ(At(1600, 1), b0);
    EXPECT_EQ(At(5000, 1), b0);
}

TEST_F(LabelScroll, WalksStopAndStartEveryLabelBelow)
{
    lv_obj_t* inner = lv_obj_create(box[0]);
    lv_obj_t* deep = lv_label_create(inner);
    // The long modes are set by hand: two scrolling labels at different depths and one that wraps.
    // Stop turns the scrolling ones to clip and must leave the wrapping one as it is.
    lv_label_set_long_mode(deep, LV_LABEL_LONG_SCROLL_CIRCULAR);
    lv_label_set_long_mode(label[0], LV_LABEL_LONG_SCROLL_CIRCULAR);
    lv_label_set_long_mode(label[1], LV_LABEL_LONG_WRAP);
    Ui_StopLabelScroll(lv_screen_active());
    EXPECT_EQ(lv_label_get_long_mode(deep), LV_LABEL_LONG_CLIP);
    EXPECT_EQ(lv_label_get_long_mode(label[0]), LV_LABEL_LONG_CLIP);
    EXPECT_EQ(lv_label_get_long_mode(label[1]), LV_LABEL_LONG_WRAP);
    Ui_StartLabelScroll(box[0]);
    EXPECT_EQ(lv_label_get_long_mode(deep), LV_LABEL_LONG_SCROLL_CIRCULAR);
    EXPECT_EQ(lv_label_get_long_mode(label[0]), LV_LABEL_LONG_SCROLL_CIRCULAR);
    Ui_RestartLabelScroll(box[0]);
    EXPECT_EQ(lv_label_get_long_mode(deep), LV_LABEL_LONG_SCROLL_CIRCULAR);
    EXPECT_EQ(lv_label_get_long_mode(label[1]), LV_LABEL_LONG_WRAP);
}

TEST_F(LabelScroll, RestartByScreenNameStartsThatScreenOver)
{
    Ui_SetLabelScroll(label[0], 1);
    Ui_SetLabelScroll(label[1], 1);
    const auto a0 = At(20, 0), b0 = At(20, 1);
    ASSERT_NE(At(1600, 0), a0);
    ASSERT_NE(At(1600, 1), b0);
    lv_obj_t* const saved = UiObjects[kHome_R];
    // Lends the Home_R entry to the first box, so that the lookup by name finds a label of this
    // test. UiObjects is global, so the entry is put back before the checks.
    UiObjects[kHome_R] = box[0];
    Ui_RestartLabelScroll("Home_R");
    Ui_RestartLabelScroll("Home_X");
    Ui_RestartLabelScroll(static_cast<const char*>(nullptr));
    UiObjects[kHome_R] = saved;
    // Only 10 ms after the restart the text is back at its start position. By 3000 ms the delay
    // has passed again and it has moved.
    EXPECT_EQ(At(1610, 0), a0);  // waits its delay again
    EXPECT_NE(At(1610, 1), b0);  // another screen's label runs on
    EXPECT_NE(At(3000, 0), a0);
}

TEST_F(LabelScroll, SliderKnobRoundAndPadded)
{
    lv_obj_t* s = lv_slider_create(lv_screen_active());
    lv_obj_set_style_pad_all(s, 1, LV_PART_KNOB | LV_STATE_PRESSED);
    Ui_StyleSliderKnob(s);
    Ui_StyleSliderKnob(nullptr);
    EXPECT_EQ(lv_obj_get_style_radius(s, LV_PART_KNOB), LV_RADIUS_CIRCLE);
    EXPECT_EQ(lv_obj_get_style_pad_left(s, LV_PART_KNOB), 5);
    EXPECT_EQ(lv_obj_get_style_pad_bottom(s, LV_PART_KNOB), 5);
    EXPECT_EQ(lv_obj_get_style_bg_opa(s, LV_PART_KNOB), LV_OPA_COVER);
}

}  // namespace
