/*
 * Builds the default theme's shared styles and attaches them to objects according to their class.
 * lv_theme_default_init fills g_theme first and then turns it into styles, and LvTheme_Apply does
 * nothing until that has happened. Widgets register a rule for their own class, which takes
 * precedence over the built-in look for plain objects. Switching between light and dark means
 * calling init again, which rebuilds the same style variables and reports the change.
 */
#include <vector>

#include "platform/lvgl/lv_private.h"

// Our default look: light or dark surfaces, thin borders, a slim scrollbar.
namespace {
struct ThemeRule {
    const lv_obj_class_t* cls;
    void (*apply)(lv_obj_t*, const lv_theme_t*);
};

lv_theme_t g_theme;
bool g_inited;
lv_style_t g_scr, g_panel, g_scrollbar;
std::vector<ThemeRule>& Rules()
{
    // Created on first use, so a registration made during static initialisation of another file
    // still finds a constructed list.
    static std::vector<ThemeRule> r;
    return r;
}

// Reads g_theme, so its fields must be set before the call.
void BuildStyles()
{
    const bool dark = g_theme.dark;
    const lv_color_t surface = dark ? lv_color_hex(0x15171A) : lv_color_hex(0xFFFFFF);
    const lv_color_t text = dark ? lv_color_hex(0xF0F0F0) : lv_color_hex(0x202124);
    // The font is set only when there is one, so without this reset a second init with a null font
    // would keep the earlier font.
    for (lv_style_t* s : {&g_scr, &g_panel, &g_scrollbar})
        lv_style_reset(s);
    lv_style_set_bg_color(&g_scr, surface);
    lv_style_set_bg_opa(&g_scr, LV_OPA_COVER);
    lv_style_set_text_color(&g_scr, text);
    if (g_theme.font_normal)
        lv_style_set_text_font(&g_scr, g_theme.font_normal);

    lv_style_set_bg_color(&g_panel, dark ? lv_color_hex(0x282B30) : lv_color_hex(0xFFFFFF));
    lv_style_set_bg_opa(&g_panel, LV_OPA_COVER);
    lv_style_set_border_color(&g_panel, dark ? lv_color_hex(0x3A3D42) : lv_color_hex(0xE0E0E0));
    lv_style_set_border_width(&g_panel, 2);
    lv_style_set_radius(&g_panel, 8);
    lv_style_set_pad_all(&g_panel, 12);
    lv_style_set_pad_row(&g_panel, 8);
    lv_style_set_pad_column(&g_panel, 8);
    lv_style_set_text_color(&g_panel, text);

    lv_style_set_bg_color(&g_scrollbar, dark ? lv_color_hex(0x9E9E9E) : lv_color_hex(0x757575));
    lv_style_set_bg_opa(&g_scrollbar, LV_OPA_40);
    lv_style_set_radius(&g_scrollbar, LV_RADIUS_CIRCLE);
    lv_style_set_width(&g_scrollbar, 5);
    lv_style_set_pad_right(&g_scrollbar, 3);
    lv_style_set_pad_top(&g_scrollbar, 3);
}
}  // namespace

void LvTheme_Register(const lv_obj_class_t* cls, void (*apply)(lv_obj_t*, const lv_theme_t*))
{
    // The first rule for a class wins. Widget create functions register on every call, and this
    // check keeps the list from growing.
    for (const ThemeRule& r : Rules())
        if (r.cls == cls)
            return;
    Rules().push_back({cls, apply});
}

void LvTheme_Apply(lv_obj_t* obj)
{
    if (!g_inited)
        return;
    for (const ThemeRule& r : Rules()) {
        // The match is on the exact class, not on base classes: a spinner does not pick up the
        // arc's rule and needs its own entry.
        if (r.cls == obj->class_p) {
            r.apply(obj, &g_theme);
            return;
        }
    }
    // A widget class without a rule gets no theme styles; the fallback below is for plain objects.
    if (obj->class_p != &lv_obj_class)
        return;
    // An object without a parent is a screen and gets the surface style; nested ones get the
    // bordered panel.
    if (!obj->parent) {
        lv_obj_add_style(obj, &g_scr, 0);
    } else {
        lv_obj_add_style(obj, &g_panel, 0);
    }
    lv_obj_add_style(obj, &g_scrollbar, LV_PART_SCROLLBAR);
}

lv_theme_t* lv_theme_default_init(lv_display_t* disp, lv_color_t primary, lv_color_t secondary, bool dark,
                                  const lv_font_t* font)
{
    g_theme.apply_cb = nullptr;
    g_theme.color_primary = primary;
    g_theme.color_secondary = secondary;
    g_theme.dark = dark;
    g_theme.font_small = g_theme.font_normal = g_theme.font_large = font;
    // Taken before the flag is set, so that only a repeated init, when objects may already carry
    // these styles, triggers the style report.
    const bool again = g_inited;
    g_inited = true;
    BuildStyles();
    if (disp)
        disp->theme = &g_theme;
    if (again)
        lv_obj_report_style_change(nullptr);
    return &g_theme;
}

lv_theme_t* lv_theme_default_get(void) { return g_inited ? &g_theme : nullptr; }
bool lv_theme_default_is_inited(void) { return g_inited; }
void lv_display_set_theme(lv_display_t* disp, lv_theme_t* theme) { disp->theme = theme; }
// Accepts a null display. The result can still be null when the default theme is not initialised.
lv_theme_t* lv_display_get_theme(lv_display_t* disp) { return disp && disp->theme ? disp->theme : lv_theme_default_get(); }
void lv_theme_apply(lv_obj_t* obj)
{
    // Strips every style from the object, not just the theme's. If the theme is not initialised,
    // nothing is put back.
    lv_obj_remove_style_all(obj);
    LvTheme_Apply(obj);
}
lv_color_t lv_theme_get_color_primary(lv_obj_t*) { return g_theme.color_primary; }
lv_color_t lv_theme_get_color_secondary(lv_obj_t*) { return g_theme.color_secondary; }
const lv_font_t* lv_theme_get_font_normal(lv_obj_t*) { return g_theme.font_normal; }

// Leaves g_theme and the registered rules in place, so a later init needs no new registration; it
// then counts as a first init.
void LvTheme_Deinit() { g_inited = false; }
