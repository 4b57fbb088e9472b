// The image table (the pictures that have descriptions, in the table's
// order), the look-up by name, and the label scroll template.
#include <cstring>

#include "ui_gen_screens.h"

#include "ui_gen_image_table.inc"

const uint32_t kUiGenImageCount = sizeof UiGenImages / sizeof UiGenImages[0];

const lv_image_dsc_t* UiGen_Image(const char* name)
{
    for (const FlowImage& i : UiGenImages)
        if (std::strcmp(i.name, name) == 0)
            return i.image;
    return nullptr;
}

void UiGen_ScrollTemplate(lv_obj_t* label)
{
    // a scrolling text starts 1,280 ms after it is shown
    static lv_anim_t tmpl;
    static bool made;
    if (!made) {
        made = true;
        lv_anim_init(&tmpl);
        lv_anim_set_delay(&tmpl, 1280);
        lv_anim_set_repeat_count(&tmpl, 1);
    }
    lv_obj_set_style_anim(label, &tmpl, 0);
}
