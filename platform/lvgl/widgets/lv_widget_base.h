#pragma once
// Shared pieces of the widgets: class data and creation.
#include <algorithm>

#include "platform/lvgl/lv_private.h"
#include "platform/lvgl/widgets/lv_widgets.h"

template <typename T>
T* LvWidget_Data(const lv_obj_t* obj)
{
    return static_cast<T*>(obj->widget);
}

// Creates an object of a class and runs its constructors.
inline lv_obj_t* LvWidget_Create(const lv_obj_class_t* cls, lv_obj_t* parent)
{
    lv_obj_t* obj = lv_obj_class_create_obj(cls, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

// The content area of an object (coordinates up to date).
inline lv_area_t LvWidget_ContentArea(const lv_obj_t* obj)
{
    lv_area_t a;
    a.x1 = obj->coords.x1 + lv_obj_get_style_space_left(obj, 0);
    a.y1 = obj->coords.y1 + lv_obj_get_style_space_top(obj, 0);
    a.x2 = obj->coords.x2 - lv_obj_get_style_space_right(obj, 0);
    a.y2 = obj->coords.y2 - lv_obj_get_style_space_bottom(obj, 0);
    return a;
}

// A value range (swapped when given backwards); the value is kept inside it.
inline void LvWidget_SetRange(lv_obj_t* obj, int32_t* min, int32_t* max, int32_t* value, int32_t lo, int32_t hi)
{
    if (lo > hi)
        std::swap(lo, hi);
    *min = lo;
    *max = hi;
    *value = std::clamp(*value, lo, hi);
    lv_obj_invalidate(obj);
}

// A DRAW_MAIN event that a widget draws itself: the layer, else NULL.
inline lv_layer_t* LvWidget_DrawLayer(lv_event_t* e)
{
    return e->code == LV_EVENT_DRAW_MAIN ? static_cast<lv_layer_t*>(e->param) : nullptr;
}
