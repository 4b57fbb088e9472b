#pragma once
// One scrolling list of many rows drawn with a small pool of row objects
// (the rig list, the Wi-Fi list, the effect list).
#include <cstdint>

#include "platform/lvgl/lvgl.h"

struct VirtualList {
    lv_obj_t* list;    // the scrolling list object
    lv_obj_t* anchor;  // placed at the list's full height so that it scrolls that far
    lv_obj_t* pool;    // the container of the row objects (may be null)
    int32_t rowHeight;
    int32_t rowObjects;
    int32_t topOffset;  // rows the pool reaches above the first row shown
    int32_t (*rowCount)(void);
};

// Every function does nothing (or answers 0) when the list object is absent
// or the row height is below 1.
int32_t UiVList_FirstVisible(const VirtualList* v);
void UiVList_ScrollToRow(const VirtualList* v, int32_t row);
void UiVList_ScrollTo(const VirtualList* v, int32_t row);
void UiVList_EnsureVisible(const VirtualList* v, int32_t row);
int32_t UiVList_TopRow(const VirtualList* v);
void UiVList_FitHeight(const VirtualList* v);
void UiVList_Reset(const VirtualList* v);
// rowObjects holds v->rowObjects x columns labels, row by row; the labels of
// the row object showing `row` get the marked scroll style, the rest the
// normal one.
void UiVList_MarkRow(const VirtualList* v, lv_obj_t* const* rowObjects, int32_t columns, int32_t row);
