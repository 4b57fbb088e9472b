// Flex layout and scrolling: where children end up.
#include <functional>

#include "support/lvgl/lv_rig.h"

using namespace lvtest;

namespace {
using Layout = Rig;

// Makes an object without padding, border or gaps, so that positions can be worked out exactly.
// The size comes last, since removing the styles would remove it too.
lv_obj_t* Bare(lv_obj_t* parent, int32_t w, int32_t h)
{
    lv_obj_t* o = lv_obj_create(parent);
    lv_obj_remove_style_all(o);
    lv_obj_set_size(o, w, h);
    return o;
}

// One layout to check. build sets up the box and adds the items in the order of want. Corners are
// inclusive: an item 50 wide at x = 10 ends at 59.
struct FlexCase {
    const char* name;
    std::function<void(lv_obj_t* box, std::vector<lv_obj_t*>& items)> build;
    std::vector<lv_area_t> want;  // coordinates of the items on the display
    int32_t box_h;                // -1: not checked
};
}  // namespace

TEST_F(Layout, FlexPlacesChildren)
{
    // The box sits at (10, 20), 320 × 100 inside, padding 0.
    const FlexCase cases[] = {
        {"row start with gap",
         [](lv_obj_t* b, std::vector<lv_obj_t*>& it) {
             lv_obj_set_flex_flow(b, LV_FLEX_FLOW_ROW);
             // 10 + 50 + 10 puts the second item at x = 70 and the third at 130.
             lv_obj_set_style_pad_column(b, 10, 0);
             for (int i = 0; i < 3; ++i) it.push_back(Bare(b, 50, 30));
         },
         {{10, 20, 59, 49}, {70, 20, 119, 49}, {130, 20, 179, 49}}, 100},
        {"space between, cross centre",
         [](lv_obj_t* b, std::vector<lv_obj_t*>& it) {
             lv_obj_set_flex_flow(b, LV_FLEX_FLOW_ROW);
             // Three items leave 320 - 150 = 170, split into two gaps of 85: x = 10, 145, 280.
             // Across, (100 - 30) / 2 = 35 gives y = 55.
             lv_obj_set_flex_align(b, LV_FLEX_ALIGN_SPACE_BETWEEN, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
             for (int i = 0; i < 3; ++i) it.push_back(Bare(b, 50, 30));
         },
         {{10, 55, 59, 84}, {145, 55, 194, 84}, {280, 55, 329, 84}}, 100},
        {"centre both ways",
         [](lv_obj_t* b, std::vector<lv_obj_t*>& it) {
             lv_obj_set_flex_flow(b, LV_FLEX_FLOW_ROW);
             // Items and gaps take 170, so the row starts (320 - 170) / 2 = 75 pixels in, at x =
             // 85.
             lv_obj_set_flex_align(b, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
             lv_obj_set_style_pad_column(b, 10, 0);
             for (int i = 0; i < 3; ++i) it.push_back(Bare(b, 50, 30));
         },
         {{85, 55, 134, 84}, {145, 55, 194, 84}, {205, 55, 254, 84}}, 100},
        {"wrap to a second track",
         [](lv_obj_t* b, std::vector<lv_obj_t*>& it) {
             lv_obj_set_flex_flow(b, LV_FLEX_FLOW_ROW_WRAP);
             // Three items and two gaps fill exactly 320, so they must still fit; the fourth wraps
             // to y = 20 + 30 + 5 = 55.
             lv_obj_set_style_pad_column(b, 10, 0);
             lv_obj_set_style_pad_row(b, 5, 0);
             for (int i = 0; i < 4; ++i) it.push_back(Bare(b, 100, 30));
         },
         {{10, 20, 109, 49}, {120, 20, 219, 49}, {230, 20, 329, 49}, {10, 55, 109, 84}}, 100},
        {"grow shares the free space",
         [](lv_obj_t* b, std::vector<lv_obj_t*>& it) {
             lv_obj_set_flex_flow(b, LV_FLEX_FLOW_ROW);
             it.push_back(Bare(b, 50, 30));
             it.push_back(Bare(b, 0, 30));
             // The fixed item leaves 270 pixels, shared 1 to 2: 90 for this item and 180 for the
             // next.
             lv_obj_set_flex_grow(it.back(), 1);
             it.push_back(Bare(b, 0, 30));
             lv_obj_set_flex_grow(it.back(), 2);
         },
         {{10, 20, 59, 49}, {60, 20, 149, 49}, {150, 20, 329, 49}}, 100},
        {"column sized to content, margins",
         [](lv_obj_t* b, std::vector<lv_obj_t*>& it) {
             // Replaces the height of 100: three items of 20, two gaps of 5 and the margin of 6
             // give 76.
             lv_obj_set_height(b, LV_SIZE_CONTENT);
             lv_obj_set_flex_flow(b, LV_FLEX_FLOW_COLUMN);
             lv_obj_set_style_pad_row(b, 5, 0);
             for (int i = 0; i < 3; ++i) it.push_back(Bare(b, lv_pct(50), 20));
             // The margin adds to the gap, so the third item moves down from y = 70 to 76.
             lv_obj_set_style_margin_bottom(it[1], 6, 0);
         },
         {{10, 20, 169, 39}, {10, 45, 169, 64}, {10, 76, 169, 95}}, 76},
        {"no layout: align and percentages",
         [](lv_obj_t* b, std::vector<lv_obj_t*>& it) {
             it.push_back(Bare(b, 40, 20));
             // Offsets count from the aligned corner: 329 - 5 = 324 and 119 - 5 = 114.
             lv_obj_align(it.back(), LV_ALIGN_BOTTOM_RIGHT, -5, -5);
             // Percentages are of the box: 80 × 50, centred at x = 10 + 120 and y = 20 + 25.
             it.push_back(Bare(b, lv_pct(25), lv_pct(50)));
             lv_obj_center(it.back());
         },
         {{285, 95, 324, 114}, {130, 45, 209, 94}}, 100},
    };
    for (const FlexCase& c : cases) {
        SCOPED_TRACE(c.name);
        lv_obj_t* box = Bare(lv_screen_active(), 320, 100);
        lv_obj_set_pos(box, 10, 20);
        std::vector<lv_obj_t*> items;
        c.build(box, items);
        // Stops the test before the loop could index past the end of want.
        ASSERT_EQ(items.size(), c.want.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            lv_area_t a;
            // No time passes after build, so the coordinates have to be laid out by now without a
            // refresh.
            lv_obj_get_coords(items[i], &a);
            EXPECT_EQ(a.x1, c.want[i].x1) << i;
            EXPECT_EQ(a.y1, c.want[i].y1) << i;
            EXPECT_EQ(a.x2, c.want[i].x2) << i;
            EXPECT_EQ(a.y2, c.want[i].y2) << i;
        }
        if (c.box_h >= 0) {
            EXPECT_EQ(lv_obj_get_height(box), c.box_h);
        }
        // The next case needs a fresh box, free of this one's flow, padding and items.
        lv_obj_delete(box);
    }
}

TEST_F(Layout, ScrollingMovesTheContentWithinItsBounds)
{
    // A 100-pixel window on ten 40-pixel rows: 300 pixels to scroll.
    lv_obj_t* list = Bare(lv_screen_active(), 200, 100);
    lv_obj_set_pos(list, 0, 50);
    lv_obj_add_flag(list, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    std::vector<lv_obj_t*> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(Bare(list, 200, 40));
    // The steps run in order on the same list, each starting where the last one ended. top is what
    // is scrolled away above and bottom what is left below, so they add up to 300. Row 3 starts at
    // 50 + 120 - scroll_y, for example 70 at 100. Scrolling by a negative amount moves the content
    // up and raises scroll_y. Bringing a row into view moves no further than needed: row 8 ends at
    // 360, so 360 - 100 = 260.
    struct Step {
        const char* what;
        std::function<void()> act;
        int32_t scroll_y, top, bottom, row3_y1;
    } steps[] = {
        {"start", [] {}, 0, 0, 300, 170},
        {"to y 100", [&] { lv_obj_scroll_to_y(list, 100, LV_ANIM_OFF); }, 100, 100, 200, 70},
        {"by -24", [&] { lv_obj_scroll_by(list, 0, -24, LV_ANIM_OFF); }, 124, 124, 176, 46},
        {"bounded by -1000", [&] { lv_obj_scroll_by_bounded(list, 0, -1000, LV_ANIM_OFF); }, 300, 300, 0, -130},
        {"to y beyond the end", [&] { lv_obj_scroll_to_y(list, 5000, LV_ANIM_OFF); }, 300, 300, 0, -130},
        {"row 3 into view", [&] { lv_obj_scroll_to_view(rows[3], LV_ANIM_OFF); }, 120, 120, 180, 50},
        {"row 8 into view", [&] { lv_obj_scroll_to_view(rows[8], LV_ANIM_OFF); }, 260, 260, 40, -90},
        {"to x ignored (no width to scroll)", [&] { lv_obj_scroll_to_x(list, 50, LV_ANIM_OFF); }, 260, 260, 40, -90},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(lv_obj_get_scroll_y(list), s.scroll_y);
        EXPECT_EQ(lv_obj_get_scroll_top(list), s.top);
        EXPECT_EQ(lv_obj_get_scroll_bottom(list), s.bottom);
        EXPECT_EQ(lv_obj_get_scroll_x(list), 0);
        lv_area_t a;
        lv_obj_get_coords(rows[3], &a);
        EXPECT_EQ(a.y1, s.row3_y1);
        // The position within the parent leaves scrolling out: three rows of 40 above make 120
        // throughout.
        EXPECT_EQ(lv_obj_get_y(rows[3]), 120);
    }
    lv_obj_set_scrollbar_mode(list, LV_SCROLLBAR_MODE_OFF);
    EXPECT_EQ(lv_obj_get_scrollbar_mode(list), LV_SCROLLBAR_MODE_OFF);
    lv_obj_set_scroll_dir(list, LV_DIR_HOR);
    lv_obj_scroll_to_view(rows[0], LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 260);  // vertical scrolling is off now
    // Animated: ends on the target.
    lv_obj_set_scroll_dir(list, LV_DIR_VER);
    lv_obj_scroll_to_y(list, 0, LV_ANIM_ON);
    // Gives the animation time to finish; the check is on where it ends, not on the way there.
    Advance(600);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
}

TEST_F(Layout, ContentSizeAndExtClickArea)
{
    lv_obj_t* box = Bare(lv_screen_active(), LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_style_pad_all(box, 4, 0);
    lv_obj_set_style_border_width(box, 2, 0);
    lv_obj_t* c = Bare(box, 30, 20);
    lv_obj_set_pos(c, 10, 5);
    // The child's offset and width, plus padding 4 and border 2 on both sides: 52.
    EXPECT_EQ(lv_obj_get_width(box), 10 + 30 + 12);
    EXPECT_EQ(lv_obj_get_height(box), 5 + 20 + 12);
    // Without padding and border, 52 - 12 = 40 remain.
    EXPECT_EQ(lv_obj_get_content_width(box), 40);
    // Counted from the content area, so the 6 pixels of border and padding are not included.
    EXPECT_EQ(lv_obj_get_x(c), 10);
    lv_obj_set_ext_click_area(c, 5);
    lv_area_t a;
    lv_obj_get_click_area(c, &a);
    // On the display the child starts at 6 + 10 = 16, and the click area reaches 5 further out, to
    // 11.
    EXPECT_EQ(a.x1, 6 + 10 - 5);
}
