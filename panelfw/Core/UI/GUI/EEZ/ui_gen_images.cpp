// The pictures the described screens name, looked up by name.
#include <cstring>

#include "ui_gen_screens.h"

extern const lv_image_dsc_t list_arrow_left;
extern const lv_image_dsc_t velk_logo;
extern const lv_image_dsc_t help_qr_marvit;

namespace {
struct NamedImage {
    const char* name;
    const lv_image_dsc_t* image;
};
const NamedImage kImages[] = {{"list_arrow_left", &list_arrow_left}, {"velk_logo", &velk_logo},
                             {"help_qr_marvit", &help_qr_marvit}};
}  // namespace

const lv_image_dsc_t* UiGen_Image(const char* name)
{
    for (const NamedImage& i : kImages)
        if (std::strcmp(i.name, name) == 0)
            return i.image;
    return nullptr;
}
