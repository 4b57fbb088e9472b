/*
 * Builds a dialog from plain containers stacked in a column. Creation makes only the content; the
 * first title and the first footer button add the header and footer on demand. MsgBox remembers
 * these children, and BoxEvent clears a pointer once its child is marked deleted, so a later call
 * can build a header or footer anew.
 */
#include "platform/lvgl/widgets/lv_widget_base.h"

// Message box: header (title), content (texts) and footer (buttons), in a column.
namespace {
// Plain pointers to objects the widget tree owns; null means not made yet or deleted.
struct MsgBox {
    lv_obj_t* header;
    lv_obj_t* title;
    lv_obj_t* content;
    lv_obj_t* footer;
};

MsgBox* Data(const lv_obj_t* o) { return LvWidget_Data<MsgBox>(o); }

lv_obj_t* Part(lv_obj_t* parent, lv_flex_flow_t flow)
{
    lv_obj_t* p = lv_obj_create(parent);
    // The theme's look goes first: the size, flex and padding set below are styles too and would
    // be removed with it.
    lv_obj_remove_style_all(p);
    lv_obj_set_size(p, lv_pct(100), LV_SIZE_CONTENT);
    lv_obj_set_flex_flow(p, flow);
    lv_obj_set_style_pad_all(p, 8, 0);
    lv_obj_set_style_pad_gap(p, 8, 0);
    lv_obj_remove_flag(p, LV_OBJ_FLAG_CLICKABLE);
    return p;
}

void BoxConstructor(const lv_obj_class_t*, lv_obj_t* o)
{
    o->widget = new MsgBox{};
    lv_obj_remove_flag(o, LV_OBJ_FLAG_SCROLLABLE);
}

void BoxDestructor(const lv_obj_class_t*, lv_obj_t* o)
{
    delete Data(o);
    o->widget = nullptr;
}

void BoxEvent(const lv_obj_class_t* cls, lv_event_t* e)
{
    // The base result is not checked, so the pointers are tidied whatever it returns.
    lv_obj_event_base(cls, e);
    if (e->code == LV_EVENT_CHILD_DELETED || e->code == LV_EVENT_DELETE) {
        auto* o = static_cast<lv_obj_t*>(e->current_target);
        MsgBox* m = Data(o);
        // BoxDestructor leaves the data null.
        if (!m)
            return;
        // The flag is read through the stored pointer, so a deleted child must still be readable
        // when the event arrives.
        for (lv_obj_t** p : {&m->header, &m->title, &m->content, &m->footer})
            if (*p && (*p)->deleted)
                *p = nullptr;
    }
}
// Shared by the message boxes: each BoxTheme call rebuilds it, so the theme passed last sets the
// colours.
lv_style_t g_box;
void BoxTheme(lv_obj_t* o, const lv_theme_t* t)
{
    lv_style_reset(&g_box);
    lv_style_set_bg_color(&g_box, lv_color_hex(t->dark ? 0x282B30 : 0xFFFFFF));
    lv_style_set_bg_opa(&g_box, LV_OPA_COVER);
    lv_style_set_radius(&g_box, 8);
    lv_style_set_text_color(&g_box, lv_color_hex(t->dark ? 0xF0F0F0 : 0x202124));
    lv_obj_add_style(o, &g_box, 0);
}
}  // namespace

const lv_obj_class_t lv_msgbox_class = {
    &lv_obj_class, BoxConstructor, BoxDestructor, BoxEvent, "msgbox", 260, LV_SIZE_CONTENT, 0, 0, 1,
};

lv_obj_t* lv_msgbox_create(lv_obj_t* parent)
{
    LvTheme_Register(&lv_msgbox_class, BoxTheme);
    if (!parent)
        parent = lv_layer_top();
    lv_obj_t* o = LvWidget_Create(&lv_msgbox_class, parent);
    // No padding or gap here, as each Part brings its own 8 pixels.
    lv_obj_set_style_pad_all(o, 0, 0);
    lv_obj_set_style_pad_gap(o, 0, 0);
    lv_obj_set_flex_flow(o, LV_FLEX_FLOW_COLUMN);
    lv_obj_center(o);
    MsgBox* m = Data(o);
    m->content = Part(o, LV_FLEX_FLOW_COLUMN);
    return o;
}

lv_obj_t* lv_msgbox_add_title(lv_obj_t* obj, const char* title)
{
    MsgBox* m = Data(obj);
    if (!m->header) {
        m->header = Part(obj, LV_FLEX_FLOW_ROW);
        // The content exists already, so a new header would otherwise land below it.
        lv_obj_move_to_index(m->header, 0);
        lv_obj_set_flex_align(m->header, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    }
    // Tested apart from the header, as the title alone may have been deleted; a second call just
    // replaces the text.
    if (!m->title) {
        m->title = lv_label_create(m->header);
        lv_obj_set_flex_grow(m->title, 1);
    }
    lv_label_set_text(m->title, title);
    return m->title;
}

lv_obj_t* lv_msgbox_add_text(lv_obj_t* obj, const char* text)
{
    lv_obj_t* l = lv_label_create(Data(obj)->content);
    lv_label_set_text(l, text);
    lv_obj_set_width(l, lv_pct(100));
    return l;
}

lv_obj_t* lv_msgbox_add_footer_button(lv_obj_t* obj, const char* text)
{
    MsgBox* m = Data(obj);
    if (!m->footer) {
        m->footer = Part(obj, LV_FLEX_FLOW_ROW);
        lv_obj_set_flex_align(m->footer, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    }
    lv_obj_t* b = lv_button_create(m->footer);
    lv_obj_t* l = lv_label_create(b);
    lv_label_set_text(l, text);
    lv_obj_center(l);
    return b;
}

lv_obj_t* lv_msgbox_get_header(lv_obj_t* obj) { return Data(obj)->header; }
lv_obj_t* lv_msgbox_get_content(lv_obj_t* obj) { return Data(obj)->content; }
lv_obj_t* lv_msgbox_get_footer(lv_obj_t* obj) { return Data(obj)->footer; }
lv_obj_t* lv_msgbox_get_title(lv_obj_t* obj) { return Data(obj)->title; }
void lv_msgbox_close(lv_obj_t* obj) { lv_obj_delete(obj); }
