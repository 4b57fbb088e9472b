/*
 * Finds edit-screen objects by comparing names through the screen set in use, with the row getters
 * building their names in RowPart from a zero-based index; nothing is cached, so a null set or an
 * absent name gives null.
 */
#include "panelfw/ui/edit/edit_objects.h"

#include <cstdio>
#include <cstring>

#include "panelfw/ui/gui/ui_screens.h"

lv_obj_t* Ui_ObjectNamed(const char* name)
{
    const UiScreenSet* set = Ui_ScreenSet();
    if (!set || !set->names)
        return nullptr;
    for (uint32_t k = 0; k < set->count; ++k)
        if (set->names[k] && std::strcmp(set->names[k], name) == 0)
            return set->objects[k];
    return nullptr;
}

namespace {
lv_obj_t* RowPart(uint32_t i, const char* part)
{
    if (i > 11)
        return nullptr;
    char name[40];
    // Names count from 1: index 11 with "__slider" gives param12__slider.
    std::snprintf(name, sizeof name, "param%u%s", static_cast<unsigned>(i + 1), part);
    return Ui_ObjectNamed(name);
}
}  // namespace

lv_obj_t* Ui_EditParamRow(uint32_t i) { return RowPart(i, ""); }
lv_obj_t* Ui_EditParamFrame(uint32_t i) { return RowPart(i, "__panel_frame"); }
lv_obj_t* Ui_EditParamSlider(uint32_t i) { return RowPart(i, "__slider"); }
lv_obj_t* Ui_EditParamToggle(uint32_t i, uint32_t option)
{
    return option > 1 ? nullptr : RowPart(i, option ? "__toggle_opt2" : "__toggle_opt1");
}
