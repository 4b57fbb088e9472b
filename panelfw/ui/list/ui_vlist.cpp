/*
 * Converts between the scroll position of a list and row numbers, so that a few row objects can
 * stand for many rows. Scrolls go to whole multiples of rowHeight, and the count is taken from
 * rowCount at each use; a missing callback or a negative answer counts as 0.
 */
#include "panelfw/ui/list/ui_vlist.h"

#include <algorithm>

#include "panelfw/ui/gui/ui_steps.h"

namespace {
bool Usable(const VirtualList* v) { return v && v->list && v->rowHeight >= 1; }
int32_t Count(const VirtualList* v) { return v->rowCount ? std::max<int32_t>(v->rowCount(), 0) : 0; }
int32_t ClampRow(const VirtualList* v, int32_t row) { return std::clamp<int32_t>(row, 0, std::max<int32_t>(Count(v) - 1, 0)); }
}  // namespace

int32_t UiVList_FirstVisible(const VirtualList* v)
{
    if (!Usable(v))
        return 0;
    // With 47 pixel rows, an offset of 1, 8 row objects and 20 rows, scroll 470 gives 10 - 1 = 9;
    // the upper limit is 20 - 8 = 12.
    const int32_t first = lv_obj_get_scroll_y(v->list) / v->rowHeight - v->topOffset;
    return std::clamp<int32_t>(first, 0, std::max<int32_t>(Count(v) - v->rowObjects, 0));
}

void UiVList_ScrollToRow(const VirtualList* v, int32_t row)
{
    if (!Usable(v))
        return;
    // The anchor is moved and the layout updated before scrolling, because the extent of the
    // content limits how far the list can scroll.
    if (v->anchor)
        lv_obj_set_y(v->anchor, Count(v) * v->rowHeight);
    lv_obj_update_layout(v->list);
    lv_anim_delete(v->list, nullptr);
    lv_obj_scroll_to_y(v->list, v->rowHeight * std::max<int32_t>(row, 0), LV_ANIM_OFF);
    lv_obj_invalidate(v->list);
}

void UiVList_ScrollTo(const VirtualList* v, int32_t row)
{
    if (Usable(v))
        UiVList_ScrollToRow(v, ClampRow(v, row));
}

void UiVList_EnsureVisible(const VirtualList* v, int32_t row)
{
    if (!Usable(v))
        return;
    row = ClampRow(v, row);
    // Rounded up, so a row cut at the top counts as hidden: scroll 50 with 47 pixel rows gives top
    // 2. With room for 7 rows, 2 to 8 are in view and row 9 scrolls to row 3.
    const int32_t top = (lv_obj_get_scroll_y(v->list) + v->rowHeight - 1) / v->rowHeight;
    const int32_t rows = std::max<int32_t>(lv_obj_get_content_height(v->list) / v->rowHeight, 1);
    if (top > row)
        UiVList_ScrollToRow(v, row);
    else if (row >= top + rows)
        UiVList_ScrollToRow(v, row - rows + 1);
}

int32_t UiVList_TopRow(const VirtualList* v)
{
    if (!Usable(v))
        return 0;
    return std::max<int32_t>(lv_obj_get_scroll_y(v->list) / v->rowHeight, 0);
}

void UiVList_FitHeight(const VirtualList* v)
{
    if (!Usable(v))
        return;
    const int32_t below = std::max<int32_t>(Count(v) - UiVList_FirstVisible(v), 0);
    lv_obj_set_height(v->list, std::min<int32_t>(below, v->rowObjects) * v->rowHeight);
}

void UiVList_Reset(const VirtualList* v)
{
    if (!Usable(v))
        return;
    lv_anim_delete(v->list, nullptr);
    lv_obj_scroll_to_y(v->list, 0, LV_ANIM_OFF);
}

void UiVList_MarkRow(const VirtualList* v, lv_obj_t* const* rowObjects, int32_t columns, int32_t row)
{
    if (!Usable(v) || !rowObjects || columns < 1)
        return;
    const bool valid = row >= 0 && row < Count(v);
    // Row object k stands for row first + k; an invalid row leaves them all unmarked.
    const int32_t first = UiVList_FirstVisible(v);
    for (int32_t k = 0; k < v->rowObjects; ++k)
        for (int32_t c = 0; c < columns; ++c)
            Ui_SetLabelScroll(rowObjects[k * columns + c], valid && first + k == row);
}
