// The virtual list: scroll positions, the first row the pool shows, keeping a
// row in view, the fitted height and the marked row's label scrolling.
#include "panelfw/ui/list/ui_vlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

int32_t g_count;
int32_t Count() { return g_count; }
void FlushAtOnce(lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); }

class VList : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_init();
        d = lv_display_create(320, 240);
        buf.assign(320 * 20 * 2, 0);
        lv_display_set_buffers(d, buf.data(), nullptr, uint32_t(buf.size()), LV_DISPLAY_RENDER_MODE_PARTIAL);
        lv_display_set_flush_cb(d, FlushAtOnce);
        list = lv_obj_create(lv_screen_active());
        lv_obj_set_pos(list, 0, 50);
        lv_obj_set_size(list, 320, 188);
        lv_obj_set_style_pad_all(list, 0, 0);
        lv_obj_set_style_border_width(list, 0, 0);
        pool = lv_obj_create(list);
        lv_obj_set_size(pool, 320, 8 * 47);
        lv_obj_remove_flag(pool, LV_OBJ_FLAG_SCROLLABLE);
        for (int k = 0; k < 8; ++k) {
            lv_obj_t* row = lv_obj_create(pool);
            lv_obj_set_pos(row, 0, k * 47);
            lv_obj_set_size(row, 320, 47);
            labels[k] = lv_label_create(row);
            lv_label_set_text(labels[k], "A name much longer than its label is wide");
        }
        anchor = lv_obj_create(list);
        lv_obj_set_size(anchor, 1, 1);
        v = VirtualList{list, anchor, pool, 47, 8, 1, Count};
    }
    void TearDown() override { lv_deinit(); }
    // Scroll delay of a label's template (0 when it has none).
    static uint32_t Delay(lv_obj_t* label)
    {
        const lv_anim_t* a = lv_obj_get_style_anim(label, LV_PART_MAIN);
        return a ? lv_anim_get_delay(a) : 0;
    }
    lv_display_t* d;
    std::vector<uint8_t> buf;
    lv_obj_t *list, *pool, *anchor, *labels[8];
    VirtualList v;
};

TEST_F(VList, ScrollPositionsAndTheFirstRowShown)
{
    struct Row {
        int32_t count, scrollTo, first, top;
    };
    const Row rows[] = {
        {200, 0, 0, 0},      // the pool reaches one row above: clamped to 0
        {200, 5, 4, 5},      // one row of the pool above the view
        {200, 198, 192, 196},  // scrolling stops where the last row is at the bottom
        {200, 500, 192, 196},  // past the end: the last row
        {10, 6, 2, 6},       // the pool never starts past count - 8
        {3, 2, 0, 0},        // fewer rows than the view: nothing scrolls
        {0, 4, 0, 0},
        {200, -7, 0, 0},
    };
    for (const Row& r : rows) {
        g_count = r.count;
        lv_obj_set_height(pool, std::min<int32_t>(r.count, 8) * 47);  // rows past the count are hidden
        UiVList_Reset(&v);
        UiVList_ScrollTo(&v, r.scrollTo);
        EXPECT_EQ(UiVList_FirstVisible(&v), r.first) << r.count << " " << r.scrollTo;
        EXPECT_EQ(UiVList_TopRow(&v), r.top) << r.count << " " << r.scrollTo;
        EXPECT_EQ(lv_obj_get_y(anchor), r.count * 47);
    }
    UiVList_Reset(&v);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
}

TEST_F(VList, EnsureVisibleScrollsOnlyWhenTheRowIsOutside)
{
    struct Row {
        int32_t from, row, top;
    };
    const Row rows[] = {
        {10, 5, 5},     // above: becomes the first row shown
        {10, 10, 10}, {10, 13, 10},  // inside the four rows shown: no scroll
        {10, 14, 11},   // below: becomes the last row shown
        {10, 500, 196},  // clamped to the last row
        {0, -3, 0},
    };
    g_count = 200;
    for (const Row& r : rows) {
        UiVList_ScrollToRow(&v, r.from);
        UiVList_EnsureVisible(&v, r.row);
        EXPECT_EQ(UiVList_TopRow(&v), r.top) << r.from << " -> " << r.row;
    }
}

TEST_F(VList, FitHeightCountsTheRowsLeft)
{
    struct Row {
        int32_t count, scrollTo, height;
    };
    const Row rows[] = {{200, 0, 8 * 47}, {3, 0, 3 * 47}, {0, 0, 0}, {10, 6, 8 * 47}, {9, 0, 8 * 47}};
    for (const Row& r : rows) {
        g_count = r.count;
        lv_obj_set_height(list, 188);
        UiVList_ScrollToRow(&v, r.scrollTo);
        UiVList_FitHeight(&v);
        EXPECT_EQ(lv_obj_get_height(list), r.height) << r.count << " " << r.scrollTo;
    }
}

TEST_F(VList, MarkRowScrollsOnlyTheLabelOfThatRow)
{
    g_count = 200;
    UiVList_ScrollToRow(&v, 5);  // the pool shows rows 4..11
    struct Row {
        int32_t row, marked;  // the label index marked, -1 none
    };
    const Row rows[] = {{6, 2}, {4, 0}, {11, 7}, {12, -1}, {3, -1}, {-1, -1}, {200, -1}};
    for (const Row& r : rows) {
        UiVList_MarkRow(&v, labels, 1, r.row);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(lv_label_get_long_mode(labels[k]), LV_LABEL_LONG_SCROLL_CIRCULAR);
            EXPECT_EQ(Delay(labels[k]), k == r.marked ? 1280u : 1073741824u) << "row " << r.row << " label " << k;
        }
    }
}

TEST_F(VList, NothingHappensWithoutAListOrARowHeight)
{
    g_count = 200;
    const VirtualList none{nullptr, anchor, pool, 47, 8, 1, Count};
    const VirtualList flat{list, anchor, pool, 0, 8, 1, Count};
    for (const VirtualList* x : {&none, &flat}) {
        UiVList_ScrollTo(x, 50);
        UiVList_EnsureVisible(x, 50);
        UiVList_FitHeight(x);
        UiVList_MarkRow(x, labels, 1, 3);
        EXPECT_EQ(UiVList_FirstVisible(x), 0);
        EXPECT_EQ(UiVList_TopRow(x), 0);
    }
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
    EXPECT_EQ(lv_obj_get_height(list), 188);
    EXPECT_EQ(Delay(labels[0]), 0u);
}

}  // namespace
