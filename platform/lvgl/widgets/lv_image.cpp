/*
 * Shows one image descriptor, optionally scaled about its centre. The layout sees the unscaled
 * size, while the extra drawing margin grows with the scale, so a scaled image can spill over its
 * box without moving its neighbours. The setters change the record and request the matching
 * refresh, and ImageEvent answers the size, margin and draw events from it.
 */
#include "platform/lvgl/widgets/lv_widget_base.h"

namespace {
struct Image {
    const lv_image_dsc_t* src;
    uint32_t scale;
};

Image* Data(const lv_obj_t* o) { return LvWidget_Data<Image>(o); }

// Margin needed on each side when enlarged. The longer side is used for both directions: for 100
// by 50 at twice LV_SCALE_NONE it is (200 - 100) / 2 + 1 = 51.
int32_t Overhang(const Image* im)
{
    if (!im->src || im->scale <= LV_SCALE_NONE)
        return 0;
    const int32_t big = std::max(im->src->header.w, im->src->header.h);
    return static_cast<int32_t>((big * static_cast<int64_t>(im->scale) / LV_SCALE_NONE - big) / 2 + 1);
}

void ImageEvent(const lv_obj_class_t* cls, lv_event_t* e)
{
    if (lv_obj_event_base(cls, e) != LV_RESULT_OK)
        return;
    auto* o = static_cast<lv_obj_t*>(e->current_target);
    Image* im = Data(o);
    if (e->code == LV_EVENT_GET_SELF_SIZE && im->src) {
        auto* s = static_cast<LvSelfSize*>(e->param);
        s->w = std::max<int32_t>(s->w, im->src->header.w);
        s->h = std::max<int32_t>(s->h, im->src->header.h);
    } else if (e->code == LV_EVENT_REFR_EXT_DRAW_SIZE) {
        lv_event_set_ext_draw_size(e, Overhang(im));
    } else if (lv_layer_t* layer = LvWidget_DrawLayer(e)) {
        if (!im->src || !lv_image_dsc_is_valid(im->src))
            return;
        lv_draw_image_dsc_t d;
        lv_obj_init_draw_image_dsc(o, 0, &d);
        d.src = im->src;
        d.scale_x = d.scale_y = static_cast<int32_t>(im->scale);
        d.pivot = {im->src->header.w / 2, im->src->header.h / 2};
        const lv_area_t ca = LvWidget_ContentArea(o);
        lv_area_t a{ca.x1, ca.y1, ca.x1 + im->src->header.w - 1, ca.y1 + im->src->header.h - 1};
        lv_draw_image(layer, &d, &a);
    }
}

void ImageConstructor(const lv_obj_class_t*, lv_obj_t* o)
{
    o->widget = new Image{nullptr, LV_SCALE_NONE};
    lv_obj_remove_flag(o, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE);
    lv_obj_add_flag(o, LV_OBJ_FLAG_OVERFLOW_VISIBLE);
}

void ImageDestructor(const lv_obj_class_t*, lv_obj_t* o)
{
    delete Data(o);
    o->widget = nullptr;
}
}  // namespace

const lv_obj_class_t lv_image_class = {
    &lv_obj_class, ImageConstructor, ImageDestructor, ImageEvent, "image", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0, 0, 1,
};

lv_obj_t* lv_image_create(lv_obj_t* parent) { return LvWidget_Create(&lv_image_class, parent); }

// src must point to an lv_image_dsc_t, because it is cast unchecked. Only the pointer is kept, so
// the descriptor must outlive its use here; null shows nothing.
void lv_image_set_src(lv_obj_t* obj, const void* src)
{
    Image* im = Data(obj);
    // Invalidated before and after the change, to cover both the old and the new extent.
    lv_obj_invalidate(obj);
    im->src = static_cast<const lv_image_dsc_t*>(src);
    LvLayout_Mark(obj);
    lv_obj_refresh_ext_draw_size(obj);
    lv_obj_invalidate(obj);
}

const void* lv_image_get_src(lv_obj_t* obj) { return Data(obj)->src; }

void lv_image_set_scale(lv_obj_t* obj, uint32_t scale)
{
    lv_obj_invalidate(obj);
    Data(obj)->scale = scale;
    lv_obj_refresh_ext_draw_size(obj);
}

uint32_t lv_image_get_scale(lv_obj_t* obj) { return Data(obj)->scale; }
