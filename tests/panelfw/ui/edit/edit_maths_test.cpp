// The parameter editor's step rule and the row sliders' mappings (also on
// the Cortex-M33 image).
#include <gtest/gtest.h>

#include "panelfw/ui/edit/edit_param.h"
#include "panelfw/ui/edit/menu_slider.h"

namespace {

// Checks the arithmetic behind parameter editing against tables of expected results, with no
// screen set up. The first test fixes how a delta and a range become an unsigned step; the second
// covers the row sliders' pixel-to-position, step-width and drag mappings.
TEST(EditStep, TableOfDeltasAndRanges)
{
    // From a range of 1000 up the larger deltas follow |d| * (|d| - 1) * r / 200, so 5 on 2000
    // gives 200, while a delta of 1 still gives 1. Below that, -4 on 999 gives 4 * 3 * 2 = 24.
    struct {
        int32_t d, r;
        uint32_t step;
    } rows[] = {{1, 2000, 1}, {2, 1000, 10}, {5, 2000, 200}, {3, 100, 12}, {2, 100, 4}, {-4, 999, 24},
                {3, 40, 10},  {2, 40, 4},    {3, 60, 12},    {3, 3, 3},    {2, 8, 2},  {0, 100, 0},
                // 300 steps on 60,000: 300 * 299 * 60000 / 200 needs 64 bits on the way
                {300, 60000, 26910000}};
    for (const auto& c : rows)
        EXPECT_EQ(Ui_EditStepSize(c.d, c.r), c.step) << c.d << " on " << c.r;
}

TEST(SliderMaths, DiscreteAbsoluteAndRelativeRules)
{
    // three positions over 265 pixels from 20
    EXPECT_EQ(MenuSlider_DiscreteIndex(3, 20, 20, 265), 0);
    EXPECT_EQ(MenuSlider_DiscreteIndex(3, 150, 20, 265), 1);
    EXPECT_EQ(MenuSlider_DiscreteIndex(3, 300, 20, 265), 2);
    EXPECT_EQ(MenuSlider_DiscreteIndex(3, -50, 20, 265), 0);
    EXPECT_EQ(MenuSlider_DiscreteIndex(3, 150, 20, 0), 0);
    // The ranges sit at the switch-overs: 121 holds 60 steps of 2 and keeps 2, 122 holds 61 and
    // moves on to 5.
    const struct {
        int64_t range;
        int32_t step;
    } steps[] = {{121, 2}, {122, 5}, {304, 5}, {305, 10}, {610, 20}, {1220, 25}, {1525, 50},
                 {3049, 50}, {3050, 100}, {6100, 200}, {12200, 250}, {15250, 500}, {60000, 500}};
    for (const auto& s : steps)
        EXPECT_EQ(MenuSlider_StepOfRange(s.range), s.step) << s.range;
    EXPECT_EQ(MenuSlider_AbsoluteValue(0, 2000, 10, 20, 265), 0);     // left of the slider
    EXPECT_EQ(MenuSlider_AbsoluteValue(0, 2000, 400, 20, 265), 2000);  // right of it
    for (int32_t x = 20; x < 285; x += 7)
        EXPECT_EQ(MenuSlider_AbsoluteValue(0, 2000, x, 20, 265) % 50, 0) << x;
    // 132 of 265 pixels is 996.2 of 2000, which the step of 50 rounds to 1000.
    EXPECT_EQ(MenuSlider_AbsoluteValue(0, 2000, 20 + 132, 20, 265), 1000);
    const int32_t ppx[] = {0, 100, 70, 50, 30, 30};
    for (int32_t r = 1; r <= 5; ++r)
        EXPECT_EQ(MenuSlider_PixelsPerStep(r), ppx[r]);
}

}  // namespace
