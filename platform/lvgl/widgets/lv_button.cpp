/*
 * Defines a button as a base object with its own flags and theme, and no data or event handler.
 * Creating one registers the theme callback before the widget is built; the callback refills three
 * shared styles and attaches them for the normal, pressed and disabled states.
 */
#include "platform/lvgl/widgets/lv_widget_base.h"

namespace {
void ButtonConstructor(const lv_obj_class_t*, lv_obj_t* o)
{
    lv_obj_remove_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(o, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
}

lv_style_t g_btn, g_btn_pressed, g_btn_disabled;

void ButtonTheme(lv_obj_t* o, const lv_theme_t* t)
{
    lv_style_reset(&g_btn);
    lv_style_set_bg_color(&g_btn, t->color_primary);
    lv_style_set_bg_opa(&g_btn, LV_OPA_COVER);
    lv_style_set_radius(&g_btn, 8);
    lv_style_set_pad_all(&g_btn, 10);
    lv_style_set_text_color(&g_btn, lv_color_white());
    lv_style_reset(&g_btn_pressed);
    lv_style_set_bg_color(&g_btn_pressed, lv_color_darken(t->color_primary, 60));
    lv_style_reset(&g_btn_disabled);
    // Only the opacity is set, so a disabled button keeps its background colour.
    lv_style_set_bg_opa(&g_btn_disabled, LV_OPA_50);
    lv_obj_add_style(o, &g_btn, 0);
    lv_obj_add_style(o, &g_btn_pressed, LV_STATE_PRESSED);
    lv_obj_add_style(o, &g_btn_disabled, LV_STATE_DISABLED);
}

}  // namespace

const lv_obj_class_t lv_button_class = {
    &lv_obj_class, ButtonConstructor, nullptr, nullptr, "button", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0, 1, 1,
};

lv_obj_t* lv_button_create(lv_obj_t* parent)
{
    LvTheme_Register(&lv_button_class, ButtonTheme);
    return LvWidget_Create(&lv_button_class, parent);
}
