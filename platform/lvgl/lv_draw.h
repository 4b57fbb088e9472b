#pragma once
// Software drawing into a layer: rectangles, images, lines and arcs.
#include "platform/lvgl/lv_style.h"

#define LV_IMAGE_HEADER_MAGIC 0x19
#define LV_SCALE_NONE 256

typedef struct {
    uint8_t magic;
    uint8_t cf;
    uint16_t flags;
    uint16_t w;
    uint16_t h;
    uint16_t stride;
    uint16_t reserved_2;
} lv_image_header_t;

typedef struct {
    lv_image_header_t header;
    uint32_t data_size;
    const uint8_t* data;
    const void* reserved;
} lv_image_dsc_t;

// A drawing target: pixels of buf_area, drawing limited to clip_area.
struct _lv_layer_t {
    uint8_t* buf;
    lv_color_format_t color_format;  // RGB565 (native order), XRGB8888 or ARGB8888 (transparent)
    uint32_t stride;                 // bytes
    lv_area_t buf_area;
    lv_area_t clip_area;
    lv_opa_t opa;                    // multiplies everything drawn
};

typedef struct {
    int32_t radius;
    lv_opa_t bg_opa;
    lv_color_t bg_color;
    lv_grad_dir_t bg_grad_dir;
    lv_color_t bg_grad_color;
    int32_t bg_main_stop;
    int32_t bg_grad_stop;
    lv_color_t border_color;
    int32_t border_width;
    lv_opa_t border_opa;
    lv_border_side_t border_side;
    lv_color_t outline_color;
    int32_t outline_width;
    int32_t outline_pad;
    lv_opa_t outline_opa;
    lv_color_t shadow_color;
    int32_t shadow_width;
    int32_t shadow_offset_x;
    int32_t shadow_offset_y;
    int32_t shadow_spread;
    lv_opa_t shadow_opa;
} lv_draw_rect_dsc_t;

typedef struct {
    const void* src;  // const lv_image_dsc_t*
    int32_t rotation; // 0.1 degrees
    int32_t scale_x;
    int32_t scale_y;
    lv_point_t pivot; // relative to the image's top left
    lv_opa_t opa;
    lv_color_t recolor;
    lv_opa_t recolor_opa;
    bool antialias;
} lv_draw_image_dsc_t;

typedef struct {
    lv_point_t p1;
    lv_point_t p2;
    lv_color_t color;
    int32_t width;
    lv_opa_t opa;
    bool round_start;
    bool round_end;
} lv_draw_line_dsc_t;

typedef struct {
    lv_color_t color;
    int32_t width;
    int32_t start_angle;  // degrees, 0 at 3 o'clock, clockwise
    int32_t end_angle;
    lv_point_t center;
    uint16_t radius;
    lv_opa_t opa;
    bool rounded;
} lv_draw_arc_dsc_t;

void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc);
void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc);
void lv_draw_line_dsc_init(lv_draw_line_dsc_t* dsc);
void lv_draw_arc_dsc_init(lv_draw_arc_dsc_t* dsc);
void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords);
// coords: the image's area at scale 256; scale and rotation act around the pivot.
void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords);
void lv_draw_line(lv_layer_t* layer, const lv_draw_line_dsc_t* dsc);
void lv_draw_arc(lv_layer_t* layer, const lv_draw_arc_dsc_t* dsc);

// Fills the descriptors from an object's styles of a part.
void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* dsc);
void lv_obj_init_draw_image_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_image_dsc_t* dsc);
void lv_obj_init_draw_line_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_line_dsc_t* dsc);
void lv_obj_init_draw_arc_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_arc_dsc_t* dsc);

// Low-level blending into a layer (clipped): coverage 0..255.
void lv_draw_blend_pixel(lv_layer_t* layer, int32_t x, int32_t y, lv_color_t c, lv_opa_t opa);
bool lv_image_dsc_is_valid(const lv_image_dsc_t* dsc);
