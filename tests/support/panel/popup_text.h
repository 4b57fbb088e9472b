// What the real popup shows: whether a label under obj holds a text.
#pragma once

#include "platform/lvgl/lvgl.h"

#include <cstdint>
#include <cstring>

inline bool PopupSays(lv_obj_t* obj, const char* text)
{
    if (!obj)
        return false;
    if (lv_obj_check_type(obj, &lv_label_class) && std::strstr(lv_label_get_text(obj), text))
        return true;
    for (uint32_t i = 0; i < lv_obj_get_child_count(obj); i++)
        if (PopupSays(lv_obj_get_child(obj, static_cast<int32_t>(i)), text))
            return true;
    return false;
}
