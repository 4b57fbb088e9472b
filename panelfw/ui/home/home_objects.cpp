/*
 * Answers name lookups for the one screen set last registered, scanning its object names or its
 * image table in order and comparing whole names. With no set registered both lookups return null,
 * so callers have to check the result.
 */
#include "panelfw/ui/home/home_objects.h"

#include "panelfw/ui/gui/ui_screens.h"

#include <cstring>

namespace {
const UiScreenSet* s_set;
}

void UiHome_UseScreenSet(const UiScreenSet* set) { s_set = set; }

lv_obj_t* UiHome_Object(const char* name)
{
    if (!s_set || !s_set->names || !name)
        return nullptr;
    for (uint32_t i = 0; i < s_set->count; ++i)
        if (s_set->names[i] && std::strcmp(s_set->names[i], name) == 0)
            return s_set->objects[i];
    return nullptr;
}

const lv_image_dsc_t* UiHome_Image(const char* name)
{
    if (!s_set || !s_set->images || !name)
        return nullptr;
    for (uint32_t i = 0; i < s_set->nimages; ++i)
        if (s_set->images[i].name && std::strcmp(s_set->images[i].name, name) == 0)
            return s_set->images[i].image && s_set->images[i].image->data ? s_set->images[i].image : nullptr;
    return nullptr;
}
