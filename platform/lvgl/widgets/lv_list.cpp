/*
 * Stacks its children in a flex column. The add functions make ordinary labels and buttons as
 * children of the list and return them, so the list keeps no data of its own.
 */
#include "platform/lvgl/widgets/lv_widget_base.h"

namespace {
void ListConstructor(const lv_obj_class_t*, lv_obj_t* o)
{
    lv_obj_set_flex_flow(o, LV_FLEX_FLOW_COLUMN);
}
}  // namespace

const lv_obj_class_t lv_list_class = {
    &lv_obj_class, ListConstructor, nullptr, nullptr, "list", 200, 200, 0, 0, 1,
};

lv_obj_t* lv_list_create(lv_obj_t* parent) { return LvWidget_Create(&lv_list_class, parent); }

lv_obj_t* lv_list_add_text(lv_obj_t* list, const char* text)
{
    lv_obj_t* l = lv_label_create(list);
    lv_label_set_text(l, text);
    lv_label_set_long_mode(l, LV_LABEL_LONG_MODE_SCROLL_CIRCULAR);
    lv_obj_set_width(l, lv_pct(100));
    return l;
}

lv_obj_t* lv_list_add_button(lv_obj_t* list, const void* icon, const char* text)
{
    lv_obj_t* b = lv_button_create(list);
    lv_obj_set_width(b, lv_pct(100));
    lv_obj_set_flex_flow(b, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(b, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    // Icon and text are each optional; with both null the button stays empty.
    if (icon) {
        lv_obj_t* img = lv_image_create(b);
        lv_image_set_src(img, icon);
    }
    if (text) {
        lv_obj_t* l = lv_label_create(b);
        lv_label_set_text(l, text);
        // Takes the row width the icon leaves.
        lv_obj_set_flex_grow(l, 1);
    }
    return b;
}
