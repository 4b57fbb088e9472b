/*
 * Draws rectangles, images, lines and arcs in software, pixel by pixel, with antialiased edges. A
 * draw call puts its geometry into a small context struct and hands it with a coverage function to
 * FillCoverage, which clips the box and asks for a coverage from 0 to 1 at each pixel centre.
 * Rectangle backgrounds and images run their own loops, because their colour changes from pixel to
 * pixel. Both paths end in lv_draw_blend_pixel, which applies the layer's clip and opacity and
 * writes the buffer. The descriptor functions set defaults first and then lay an object's style
 * values over them, so the caller adds only geometry.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/lvgl/lv_private.h"

namespace {
constexpr float kPi = 3.14159265358979f;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Weighted average of a and b, rounded to nearest: opa 255 gives exactly a, 0 exactly b. With
// a=200, b=100 and opa=128 the result is 150.
uint8_t Mix8(uint8_t a, uint8_t b, uint32_t opa) { return static_cast<uint8_t>((a * opa + b * (255 - opa) + 127) / 255); }

// Signed distance from a pixel centre to a rounded box (negative inside).
float BoxDistance(float px, float py, const lv_area_t& a, float r)
{
    // Area ends are inclusive, hence the +1: x1=10, x2=19 covers ten pixels, with its centre at
    // 15.0 and a half width of 5.0.
    const float cx = (a.x1 + a.x2 + 1) * 0.5f, cy = (a.y1 + a.y2 + 1) * 0.5f;
    const float hw = (a.x2 - a.x1 + 1) * 0.5f, hh = (a.y2 - a.y1 + 1) * 0.5f;
    r = std::min(r, std::min(hw, hh));
    // Symmetry folds the point into one quadrant, measured from the centre of that corner's
    // circle. Past it on both axes the root gives the distance to the corner; otherwise the nearer
    // straight edge decides, and the min term supplies the negative depth inside.
    const float qx = std::fabs(px - cx) - hw + r, qy = std::fabs(py - cy) - hh + r;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// A ramp one pixel wide centred on the edge: distance -0.5 gives 1, 0 gives 0.5 and +0.5 gives 0.
float Coverage(float sd) { return Clamp01(0.5f - sd); }

bool ClipBox(const lv_layer_t* layer, const lv_area_t& a, lv_area_t* out) { return lv_area_intersect(out, &a, &layer->clip_area); }

lv_area_t Expand(const lv_area_t& a, int32_t d) { return lv_area_t{a.x1 - d, a.y1 - d, a.x2 + d, a.y2 + d}; }

// Limits a radius to half the shorter side, so an oversized one yields a pill shape: 100x40 with
// radius 1000 gives 20. Negative radii become 0.
int32_t Radius(const lv_area_t& a, int32_t r)
{
    const int32_t m = std::min(lv_area_get_width(&a), lv_area_get_height(&a)) / 2;
    return std::max<int32_t>(0, std::min(r, m));
}

// Position is measured over the whole box, not the clipped part, so a box rendered in several
// pieces gets a continuous gradient. A direction that is neither NONE nor VER runs horizontally.
lv_color_t GradColor(const lv_draw_rect_dsc_t* d, const lv_area_t& a, int32_t x, int32_t y)
{
    if (d->bg_grad_dir == LV_GRAD_DIR_NONE)
        return d->bg_color;
    const bool ver = d->bg_grad_dir == LV_GRAD_DIR_VER;
    const int32_t len = ver ? lv_area_get_height(&a) : lv_area_get_width(&a);
    const int32_t pos = ver ? y - a.y1 : x - a.x1;
    // Scales the position to 0..255; a box one pixel long would divide by zero and takes the start
    // colour instead.
    const int32_t p = len > 1 ? pos * 255 / (len - 1) : 0;
    // The end stop is kept at least one above the start, so the division below is never by zero
    // and equal stops give a hard edge.
    const int32_t s0 = d->bg_main_stop, s1 = std::max(d->bg_grad_stop, s0 + 1);
    if (p <= s0)
        return d->bg_color;
    if (p >= s1)
        return d->bg_grad_color;
    // mix is the share of bg_color, so it falls as p rises: stops 0 and 255 with p=127 give 128,
    // about half of each.
    const uint8_t mix = static_cast<uint8_t>(255 - (p - s0) * 255 / (s1 - s0));
    return lv_color_mix(d->bg_color, d->bg_grad_color, mix);
}

// Checks neither format nor bounds: the image must have passed lv_image_dsc_is_valid, and x and y
// must lie inside it. Formats other than the two 32-bit ones are read as RGB565.
lv_color32_t ReadPixel(const lv_image_dsc_t* img, int32_t x, int32_t y)
{
    const lv_image_header_t& h = img->header;
    lv_color32_t c{};
    if (h.cf == LV_COLOR_FORMAT_ARGB8888 || h.cf == LV_COLOR_FORMAT_XRGB8888) {
        const uint8_t* p = img->data + y * h.stride + x * 4;
        c = lv_color32_t{p[0], p[1], p[2], h.cf == LV_COLOR_FORMAT_ARGB8888 ? p[3] : uint8_t(255)};
    } else {
        const uint8_t* p = img->data + y * h.stride + x * 2;
        // Put together from single bytes, low byte first, so the pixel data needs no 16-bit
        // alignment.
        const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
        const uint8_t r = static_cast<uint8_t>((v >> 11) & 0x1F), g = static_cast<uint8_t>((v >> 5) & 0x3F),
                      b = static_cast<uint8_t>(v & 0x1F);
        // The top bits are repeated in the low ones so that full scale stays full scale: 31
        // becomes 248 | 7 = 255, not 248.
        c.red = static_cast<uint8_t>((r << 3) | (r >> 2));
        c.green = static_cast<uint8_t>((g << 2) | (g >> 4));
        c.blue = static_cast<uint8_t>((b << 3) | (b >> 2));
        c.alpha = 255;
        if (h.cf == LV_COLOR_FORMAT_RGB565A8) {
            // The alpha plane starts after all the colour rows. It holds one byte per pixel
            // against two for colour, so its row step is half the colour stride.
            const uint32_t astride = h.stride / 2;
            c.alpha = img->data[static_cast<uint32_t>(h.stride) * h.h + y * astride + x];
        }
    }
    return c;
}

// Bilinear sample at a continuous source position (texel centres at +0.5).
bool Sample(const lv_image_dsc_t* img, float u, float v, lv_color32_t* out)
{
    const int32_t w = img->header.w, h = img->header.h;
    // Outside the picture *out is left untouched, and the caller has to skip the pixel.
    if (u < 0 || v < 0 || u >= w || v >= h)
        return false;
    // Moves texel centres onto whole numbers: u=0.5 reads texel 0 alone, while u=2.0 becomes 1.5
    // and takes half each of texels 1 and 2.
    float fx = u - 0.5f, fy = v - 0.5f;
    int32_t x0 = static_cast<int32_t>(std::floor(fx)), y0 = static_cast<int32_t>(std::floor(fy));
    const float ax = fx - x0, ay = fy - y0;
    float acc[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        // Bit 0 of k picks the column and bit 1 the row. Within half a texel of the border a
        // neighbour falls outside (x0 may be -1), so the edge texel is used again.
        const int32_t x = std::clamp<int32_t>(x0 + (k & 1), 0, w - 1), y = std::clamp<int32_t>(y0 + (k >> 1), 0, h - 1);
        const float wgt = ((k & 1) ? ax : 1 - ax) * ((k >> 1) ? ay : 1 - ay);
        if (wgt <= 0)
            continue;
        const lv_color32_t c = ReadPixel(img, x, y);
        // Colours are weighted by alpha as well, so transparent texels don't tint the edge. Half
        // opaque red and half transparent black gives full red at alpha 128, not dark red.
        const float a = c.alpha * wgt;
        acc[0] += c.red * a;
        acc[1] += c.green * a;
        acc[2] += c.blue * a;
        acc[3] += a;
    }
    // With no alpha there is nothing to divide by. This still counts as a hit; the caller drops it
    // for its zero alpha.
    if (acc[3] <= 0.0f) {
        *out = lv_color32_t{0, 0, 0, 0};
        return true;
    }
    out->red = static_cast<uint8_t>(acc[0] / acc[3] + 0.5f);
    out->green = static_cast<uint8_t>(acc[1] / acc[3] + 0.5f);
    out->blue = static_cast<uint8_t>(acc[2] / acc[3] + 0.5f);
    out->alpha = static_cast<uint8_t>(std::min(255.0f, acc[3] + 0.5f));
    return true;
}

// ctx must be the struct that cov casts it to. box has to enclose every pixel with coverage, as
// anything beyond it is cut off. Each pixel is blended once, so overlapping parts of one shape
// don't add up when translucent.
void FillCoverage(lv_layer_t* layer, const lv_area_t& box, lv_color_t color, lv_opa_t opa,
                  float (*cov)(const void*, float, float), const void* ctx)
{
    lv_area_t a;
    if (opa == 0 || !ClipBox(layer, box, &a))
        return;
    for (int32_t y = a.y1; y <= a.y2; ++y)
        for (int32_t x = a.x1; x <= a.x2; ++x) {
            const float c = cov(ctx, x + 0.5f, y + 0.5f);
            if (c > 0.0f)
                lv_draw_blend_pixel(layer, x, y, color, static_cast<lv_opa_t>(opa * c + 0.5f));
        }
}

// The band between two rounded boxes, used for borders and outlines. Without an inner box the
// whole outer one is filled.
struct RingCtx {
    lv_area_t outer;
    float r_out;
    lv_area_t inner;
    float r_in;
    bool has_inner;
};

float RingCov(const void* p, float x, float y)
{
    const auto* c = static_cast<const RingCtx*>(p);
    float v = Coverage(BoxDistance(x, y, c->outer, c->r_out));
    // Multiplying by what the inner box leaves free antialiases the inner edge too.
    if (v > 0 && c->has_inner)
        v *= 1.0f - Coverage(BoxDistance(x, y, c->inner, c->r_in));
    return v;
}

// box already includes spread and offset; w is the width of the fade and must be above 0, since
// ShadowCov divides by it.
struct ShadowCtx {
    lv_area_t box;
    float r;
    float w;
};

float ShadowCov(const void* p, float x, float y)
{
    const auto* c = static_cast<const ShadowCtx*>(p);
    const float sd = BoxDistance(x, y, c->box, c->r);
    // The fade straddles the box edge. With w=20 it goes from 1 at 10 pixels inside to 0 at 10
    // pixels outside; squaring then lowers the value at the edge from 0.5 to 0.25.
    const float t = Clamp01(0.5f - sd / c->w);
    return t * t;
}
}  // namespace

void lv_draw_blend_pixel(lv_layer_t* layer, int32_t x, int32_t y, lv_color_t c, lv_opa_t opa)
{
    // Pixels outside the clip area are dropped here. The offsets below aren't checked against the
    // buffer, so clip_area must lie within buf_area.
    if (x < layer->clip_area.x1 || x > layer->clip_area.x2 || y < layer->clip_area.y1 || y > layer->clip_area.y2)
        return;
    // The layer's opacity scales the pixel's own: 128 on a layer at 128 gives 64. Rounding down
    // can reach 0, which leaves the buffer unchanged.
    const uint32_t o = static_cast<uint32_t>(opa) * layer->opa / 255;
    if (o == 0)
        return;
    // The buffer's first pixel stands for the top left of buf_area, not for 0,0, and stride counts
    // bytes.
    uint8_t* row = layer->buf + (y - layer->buf_area.y1) * layer->stride;
    const int32_t col = x - layer->buf_area.x1;
    if (layer->color_format == LV_COLOR_FORMAT_XRGB8888) {
        uint8_t* p = row + col * 4;
        p[0] = Mix8(c.blue, p[0], o);
        p[1] = Mix8(c.green, p[1], o);
        p[2] = Mix8(c.red, p[2], o);
        p[3] = 255;
    } else if (layer->color_format == LV_COLOR_FORMAT_ARGB8888) {
        // Over a picture that may be transparent itself.
        uint8_t* p = row + col * 4;
        // The old pixel keeps only the alpha that the new one lets through. With o=128 over d=255,
        // under is 127 and out 255; over d=0, out is 128 and the colour is purely the new one.
        const uint32_t d = p[3], under = d * (255 - o) / 255, out = o + under;
        if (out == 0)
            return;
        // Colours are stored without alpha multiplied in, so the weighted sum is divided by the
        // resulting alpha; out / 2 rounds to nearest.
        p[0] = static_cast<uint8_t>((c.blue * o + p[0] * under + out / 2) / out);
        p[1] = static_cast<uint8_t>((c.green * o + p[1] * under + out / 2) / out);
        p[2] = static_cast<uint8_t>((c.red * o + p[2] * under + out / 2) / out);
        p[3] = static_cast<uint8_t>(out);
    } else {
        // Other formats are handled as RGB565. The old pixel is widened to 8 bits, low bits filled
        // from the top ones, before mixing and packing again, so white under a translucent white
        // stays white.
        uint16_t* p = reinterpret_cast<uint16_t*>(row) + col;
        uint16_t v = *p;
        uint8_t r = static_cast<uint8_t>(((v >> 11) & 0x1F) << 3), g = static_cast<uint8_t>(((v >> 5) & 0x3F) << 2),
                b = static_cast<uint8_t>((v & 0x1F) << 3);
        r |= r >> 5;
        g |= g >> 6;
        b |= b >> 5;
        *p = lv_color_to_u16(lv_color_make(Mix8(c.red, r, o), Mix8(c.green, g, o), Mix8(c.blue, b, o)));
    }
}

// Zeroed widths keep border, outline and shadow off, while their opacities start at full, so
// setting a width is enough to show them. Untouched, the descriptor paints a plain white box.
void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* d)
{
    std::memset(d, 0, sizeof *d);
    d->bg_opa = LV_OPA_COVER;
    d->bg_color = lv_color_white();
    d->bg_grad_stop = 255;
    d->border_opa = LV_OPA_COVER;
    d->border_side = LV_BORDER_SIDE_FULL;
    d->outline_opa = LV_OPA_COVER;
    d->shadow_opa = LV_OPA_COVER;
}

// The scale has to start at LV_SCALE_NONE, because lv_draw_image draws nothing at a scale of 0.
void lv_draw_image_dsc_init(lv_draw_image_dsc_t* d)
{
    std::memset(d, 0, sizeof *d);
    d->scale_x = LV_SCALE_NONE;
    d->scale_y = LV_SCALE_NONE;
    d->opa = LV_OPA_COVER;
    d->antialias = true;
}

void lv_draw_line_dsc_init(lv_draw_line_dsc_t* d)
{
    std::memset(d, 0, sizeof *d);
    d->width = 1;
    d->opa = LV_OPA_COVER;
}

// The default is a full circle, but nothing is drawn until the caller sets a radius.
void lv_draw_arc_dsc_init(lv_draw_arc_dsc_t* d)
{
    std::memset(d, 0, sizeof *d);
    d->width = 1;
    d->opa = LV_OPA_COVER;
    d->end_angle = 360;
}

// Paints back to front: shadow, background, border, outline. The shadow also covers the area under
// the box, so it shows through a translucent background.
void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* d, const lv_area_t* coords)
{
    const lv_area_t& a = *coords;
    if (a.x2 < a.x1 || a.y2 < a.y1)
        return;
    const int32_t r = Radius(a, d->radius);
    if (d->shadow_width > 0 && d->shadow_opa > 0) {
        lv_area_t sb = Expand(a, d->shadow_spread);
        sb.x1 += d->shadow_offset_x;
        sb.x2 += d->shadow_offset_x;
        sb.y1 += d->shadow_offset_y;
        sb.y2 += d->shadow_offset_y;
        // The corner radius grows with the spread, which keeps the shadow's corners concentric
        // with the box's.
        ShadowCtx ctx{sb, static_cast<float>(Radius(sb, r + d->shadow_spread)), static_cast<float>(d->shadow_width)};
        // Half of the fade lies outside the box; the +1 makes up for the integer halving: width 15
        // reaches 7.5 pixels and gets a margin of 8.
        FillCoverage(layer, Expand(sb, d->shadow_width / 2 + 1), d->shadow_color, d->shadow_opa, ShadowCov, &ctx);
    }
    if (d->bg_opa > 0) {
        lv_area_t c;
        if (ClipBox(layer, a, &c)) {
            for (int32_t y = c.y1; y <= c.y2; ++y)
                for (int32_t x = c.x1; x <= c.x2; ++x) {
                    // With square corners each pixel in the box is wholly covered, so the distance
                    // isn't computed.
                    const float cov = r > 0 ? Coverage(BoxDistance(x + 0.5f, y + 0.5f, a, float(r))) : 1.0f;
                    if (cov > 0.0f)
                        lv_draw_blend_pixel(layer, x, y, GradColor(d, a, x, y), static_cast<lv_opa_t>(d->bg_opa * cov + 0.5f));
                }
        }
    }
    if (d->border_width > 0 && d->border_opa > 0 && d->border_side != LV_BORDER_SIDE_NONE) {
        // The inner box starts equal to the outer, and just the sides that carry a border move
        // inwards. Along the straight part of any other side the two edges coincide and the ring
        // has no coverage.
        RingCtx ctx{a, float(r), a, 0.0f, true};
        const int32_t bw = d->border_width;
        if (d->border_side & LV_BORDER_SIDE_LEFT) ctx.inner.x1 += bw;
        if (d->border_side & LV_BORDER_SIDE_RIGHT) ctx.inner.x2 -= bw;
        if (d->border_side & LV_BORDER_SIDE_TOP) ctx.inner.y1 += bw;
        if (d->border_side & LV_BORDER_SIDE_BOTTOM) ctx.inner.y2 -= bw;
        ctx.r_in = float(std::max<int32_t>(0, r - bw));
        // Borders that use up the box leave no inner part: 10 pixels wide with 5 on both sides
        // gives x1 past x2, and the box is filled solid.
        ctx.has_inner = ctx.inner.x1 <= ctx.inner.x2 && ctx.inner.y1 <= ctx.inner.y2;
        FillCoverage(layer, a, d->border_color, d->border_opa, RingCov, &ctx);
    }
    if (d->outline_width > 0 && d->outline_opa > 0) {
        // outline_pad is the gap between box and outline. Both radii grow by their distance from
        // the box, except that square corners stay square.
        const lv_area_t in = Expand(a, d->outline_pad);
        const lv_area_t out = Expand(in, d->outline_width);
        RingCtx ctx{out, float(Radius(out, r > 0 ? r + d->outline_pad + d->outline_width : 0)), in,
                    float(Radius(in, r > 0 ? r + d->outline_pad : 0)), true};
        FillCoverage(layer, out, d->outline_color, d->outline_opa, RingCov, &ctx);
    }
}

// Checks that the data is long enough for ReadPixel to reach every pixel. The last row needn't be
// padded to the stride: 10x4 in RGB565 with stride 24 needs 24 * 3 + 20 = 92 bytes. A null image
// gives false.
bool lv_image_dsc_is_valid(const lv_image_dsc_t* img)
{
    if (!img || !img->data || img->header.magic != LV_IMAGE_HEADER_MAGIC || img->header.w == 0 || img->header.h == 0)
        return false;
    const uint32_t w = img->header.w, h = img->header.h, stride = img->header.stride;
    switch (img->header.cf) {
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_XRGB8888:
        return stride >= w * 4 && img->data_size >= stride * (h - 1) + w * 4;
    case LV_COLOR_FORMAT_RGB565:
        return stride >= w * 2 && img->data_size >= stride * (h - 1) + w * 2;
    case LV_COLOR_FORMAT_RGB565A8:
        // The colour rows count in full because the alpha plane begins after the last stride; only
        // the final alpha row may be short. The same 10x4 picture needs 96 + 36 + 10 = 142 bytes.
        return stride >= w * 2 && img->data_size >= stride * h + (stride / 2) * (h - 1) + w;
    default:
        return false;
    }
}

void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* d, const lv_area_t* coords)
{
    const auto* img = static_cast<const lv_image_dsc_t*>(d->src);
    if (!lv_image_dsc_is_valid(img) || d->opa == 0 || d->scale_x <= 0 || d->scale_y <= 0)
        return;
    // 256 stands for a scale of 1, and rotation is in tenths of a degree, so 900 is a quarter
    // turn, clockwise on screen because y grows downwards.
    const float sx = d->scale_x / 256.0f, sy = d->scale_y / 256.0f;
    const float px = coords->x1 + d->pivot.x, py = coords->y1 + d->pivot.y;
    const float ang = d->rotation * kPi / 1800.0f, ca = std::cos(ang), sa = std::sin(ang);
    // Bounds of the transformed image.
    float minx = 1e9f, miny = 1e9f, maxx = -1e9f, maxy = -1e9f;
    const float w = img->header.w, h = img->header.h;
    for (int k = 0; k < 4; ++k) {
        const float u = ((k & 1) ? w : 0) - d->pivot.x, v = ((k >> 1) ? h : 0) - d->pivot.y;
        // Each source corner is taken relative to the pivot, scaled, rotated and moved to the
        // pivot's place on screen.
        const float X = px + (u * sx) * ca - (v * sy) * sa, Y = py + (u * sx) * sa + (v * sy) * ca;
        minx = std::min(minx, X);
        maxx = std::max(maxx, X);
        miny = std::min(miny, Y);
        maxy = std::max(maxy, Y);
    }
    lv_area_t box{static_cast<int32_t>(std::floor(minx)), static_cast<int32_t>(std::floor(miny)),
                  static_cast<int32_t>(std::ceil(maxx)), static_cast<int32_t>(std::ceil(maxy))};
    lv_area_t a;
    if (!ClipBox(layer, box, &a))
        return;
    // Without scaling or rotation, texels are copied one to one, which avoids the float mapping.
    // The box can be a pixel too large on the far sides, hence the bounds test in the loop.
    const bool plain = d->scale_x == LV_SCALE_NONE && d->scale_y == LV_SCALE_NONE && d->rotation == 0;
    for (int32_t y = a.y1; y <= a.y2; ++y)
        for (int32_t x = a.x1; x <= a.x2; ++x) {
            lv_color32_t c;
            if (plain) {
                const int32_t u = x - coords->x1, v = y - coords->y1;
                if (u < 0 || v < 0 || u >= img->header.w || v >= img->header.h)
                    continue;
                c = ReadPixel(img, u, v);
            } else {
                // Maps the screen pixel back into the source, undoing rotation first and scale
                // second. Working from the target leaves no holes when enlarging: at scale 512
                // with pivot and origin 0, x=3 reads u = 3.5 / 2 = 1.75.
                const float dx = x + 0.5f - px, dy = y + 0.5f - py;
                const float u = (dx * ca + dy * sa) / sx + d->pivot.x, v = (-dx * sa + dy * ca) / sy + d->pivot.y;
                if (!Sample(img, u, v, &c))
                    continue;
            }
            if (c.alpha == 0)
                continue;
            lv_color_t col = lv_color_make(c.red, c.green, c.blue);
            // Recolouring changes the colour alone; the picture's alpha still shapes the result.
            if (d->recolor_opa > 0)
                col = lv_color_mix(d->recolor, col, d->recolor_opa);
            lv_draw_blend_pixel(layer, x, y, col, static_cast<lv_opa_t>(uint32_t(c.alpha) * d->opa / 255));
        }
}

namespace {
// End points in pixel-centre coordinates and half the width; rs and re tell whether the start and
// the end are round.
struct LineCtx {
    float ax, ay, bx, by, half;
    bool rs, re;
};

float LineCov(const void* p, float x, float y)
{
    const auto* c = static_cast<const LineCtx*>(p);
    const float dx = c->bx - c->ax, dy = c->by - c->ay;
    const float len2 = dx * dx + dy * dy;
    // Both points equal: there is no direction to divide by, so a round dot is drawn whatever the
    // end flags say.
    if (len2 <= 0.0f) {
        const float dd = std::hypot(x - c->ax, y - c->ay);
        return Clamp01(c->half - dd + 0.5f);
    }
    const float len = std::sqrt(len2);
    // Position along the line: 0 at the start, 1 at the end, beyond these outside the segment.
    const float t = ((x - c->ax) * dx + (y - c->ay) * dy) / len2;
    // Past a round end the distance to the end point counts, which adds a half disc.
    if ((t < 0 && c->rs) || (t > 1 && c->re)) {
        const float ex = t < 0 ? c->ax : c->bx, ey = t < 0 ? c->ay : c->by;
        return Clamp01(c->half - std::hypot(x - ex, y - ey) + 0.5f);
    }
    const float perp = std::fabs((x - c->ax) * dy - (y - c->ay) * dx) / len;
    const float along = t * len;
    float cov = Clamp01(c->half - perp + 0.5f);
    // A flat end fades over one pixel centred on the end point.
    if (!c->rs)
        cov *= Clamp01(along + 0.5f);
    if (!c->re)
        cov *= Clamp01(len - along + 0.5f);
    return cov;
}

// Angles are in degrees, with start in 0..360 and span counted on from it. half is the radius of
// the round caps.
struct ArcCtx {
    float cx, cy, r_out, r_in, start, span, half;
    bool full, rounded;
    float sx, sy, ex, ey;  // cap centres
};

// The shorter way round: 350 and 10 differ by 340, which gives 20. Either angle may exceed 360, as
// start + span does.
float AngleDist(float a, float b)
{
    float d = std::fmod(std::fabs(a - b), 360.0f);
    return d > 180.0f ? 360.0f - d : d;
}

float ArcCov(const void* p, float x, float y)
{
    const auto* c = static_cast<const ArcCtx*>(p);
    const float dx = x - c->cx, dy = y - c->cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    // With no inner radius the inner fade is left out; it would leave a half-covered spot at the
    // centre.
    float cov = Clamp01(c->r_out - d + 0.5f) * (c->r_in > 0.0f ? Clamp01(d - c->r_in + 0.5f) : 1.0f);
    if (!c->full && cov > 0.0f) {
        float ang = std::atan2(dy, dx) * 180.0f / kPi;
        if (ang < 0)
            ang += 360.0f;
        // Counting from the start lets an arc run across 0: start 350 and angle 10 give -340, then
        // 20.
        float rel = ang - c->start;
        while (rel < 0)
            rel += 360.0f;
        if (rel <= c->span) {
            // Turns the angle to the nearer end into a length at this radius, so the end fades
            // over one pixel both near the centre and at the rim. The branch below continues the
            // same ramp outside, and both meet at 0.5.
            const float edge = std::min(rel, c->span - rel) * kPi / 180.0f * d;
            cov *= Clamp01(edge + 0.5f);
        } else {
            const float out = std::min(AngleDist(ang, c->start), AngleDist(ang, c->start + c->span)) * kPi / 180.0f * d;
            cov *= Clamp01(0.5f - out);
        }
    }
    if (c->rounded && !c->full) {
        // The larger value is taken rather than the sum, so a cap overlapping the band doesn't
        // exceed full coverage.
        cov = std::max(cov, Clamp01(c->half - std::hypot(x - c->sx, y - c->sy) + 0.5f));
        cov = std::max(cov, Clamp01(c->half - std::hypot(x - c->ex, y - c->ey) + 0.5f));
    }
    return cov;
}
}  // namespace

void lv_draw_line(lv_layer_t* layer, const lv_draw_line_dsc_t* d)
{
    if (d->width <= 0 || d->opa == 0)
        return;
    // Points name pixels, so the line runs through their centres: a horizontal line of width 1
    // covers exactly one row.
    LineCtx c{d->p1.x + 0.5f, d->p1.y + 0.5f, d->p2.x + 0.5f, d->p2.y + 0.5f, d->width / 2.0f, d->round_start, d->round_end};
    // Half the width plus room for the soft edge and the rounded-down halving: width 5 needs 3
    // pixels and gets 4.
    const int32_t e = d->width / 2 + 2;
    lv_area_t box{std::min(d->p1.x, d->p2.x) - e, std::min(d->p1.y, d->p2.y) - e, std::max(d->p1.x, d->p2.x) + e,
                  std::max(d->p1.y, d->p2.y) + e};
    FillCoverage(layer, box, d->color, d->opa, LineCov, &c);
}

void lv_draw_arc(lv_layer_t* layer, const lv_draw_arc_dsc_t* d)
{
    if (d->width <= 0 || d->opa == 0 || d->radius == 0)
        return;
    ArcCtx c{};
    c.cx = d->center.x + 0.5f;
    c.cy = d->center.y + 0.5f;
    c.r_out = d->radius;
    // radius is the outer edge and the width grows inwards; a width of at least the radius gives a
    // filled sector.
    c.r_in = std::max(0.0f, float(d->radius) - d->width);
    float s = std::fmod(float(d->start_angle), 360.0f), e = std::fmod(float(d->end_angle), 360.0f);
    if (s < 0) s += 360.0f;
    if (e < 0) e += 360.0f;
    float span = e - s;
    // An end angle below the start wraps through 0: 270 to 90 gives -180, then 180.
    if (span < 0)
        span += 360.0f;
    // Decided on the original angles, since 0 and 360 reduce to the same value and leave a span of
    // 0. Equal angles are an empty arc, not a full circle.
    c.full = (d->end_angle - d->start_angle) % 360 == 0 && d->end_angle != d->start_angle;
    if (!c.full && span == 0.0f)
        return;
    c.start = s;
    c.span = span;
    c.rounded = d->rounded;
    c.half = d->width / 2.0f;
    // Caps sit on the middle line of the band.
    const float mid = (c.r_out + c.r_in) / 2.0f;
    c.sx = c.cx + mid * std::cos(s * kPi / 180.0f);
    c.sy = c.cy + mid * std::sin(s * kPi / 180.0f);
    c.ex = c.cx + mid * std::cos(e * kPi / 180.0f);
    c.ey = c.cy + mid * std::sin(e * kPi / 180.0f);
    lv_area_t box{d->center.x - d->radius - 1, d->center.y - d->radius - 1, d->center.x + d->radius + 1,
                  d->center.y + d->radius + 1};
    FillCoverage(layer, box, d->color, d->opa, ArcCov, &c);
}

void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* d)
{
    lv_draw_rect_dsc_init(d);
    d->radius = lv_obj_get_style_radius(obj, part);
    d->bg_opa = lv_obj_get_style_bg_opa(obj, part);
    d->bg_color = lv_obj_get_style_bg_color(obj, part);
    d->bg_grad_dir = lv_obj_get_style_bg_grad_dir(obj, part);
    d->bg_grad_color = lv_obj_get_style_bg_grad_color(obj, part);
    d->bg_main_stop = lv_obj_get_style_bg_main_stop(obj, part);
    d->bg_grad_stop = lv_obj_get_style_bg_grad_stop(obj, part);
    d->border_width = lv_obj_get_style_border_width(obj, part);
    d->border_color = lv_obj_get_style_border_color(obj, part);
    d->border_opa = lv_obj_get_style_border_opa(obj, part);
    d->border_side = lv_obj_get_style_border_side(obj, part);
    d->outline_width = lv_obj_get_style_outline_width(obj, part);
    d->outline_color = lv_obj_get_style_outline_color(obj, part);
    d->outline_opa = lv_obj_get_style_outline_opa(obj, part);
    d->outline_pad = lv_obj_get_style_outline_pad(obj, part);
    d->shadow_width = lv_obj_get_style_shadow_width(obj, part);
    d->shadow_color = lv_obj_get_style_shadow_color(obj, part);
    d->shadow_opa = lv_obj_get_style_shadow_opa(obj, part);
    d->shadow_offset_x = lv_obj_get_style_shadow_offset_x(obj, part);
    d->shadow_offset_y = lv_obj_get_style_shadow_offset_y(obj, part);
    d->shadow_spread = lv_obj_get_style_shadow_spread(obj, part);
}

// Source, scale, rotation and pivot don't come from the style here; until the caller sets src,
// lv_draw_image draws nothing.
void lv_obj_init_draw_image_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_image_dsc_t* d)
{
    lv_draw_image_dsc_init(d);
    d->opa = lv_obj_get_style_image_opa(obj, part);
    d->recolor = lv_obj_get_style_image_recolor(obj, part);
    d->recolor_opa = lv_obj_get_style_image_recolor_opa(obj, part);
}

void lv_obj_init_draw_line_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_line_dsc_t* d)
{
    lv_draw_line_dsc_init(d);
    d->width = lv_obj_get_style_line_width(obj, part);
    d->color = lv_obj_get_style_line_color(obj, part);
    d->opa = lv_obj_get_style_line_opa(obj, part);
    d->round_start = d->round_end = lv_obj_get_style_line_rounded(obj, part);
}

// Centre, radius and angles are left to the caller.
void lv_obj_init_draw_arc_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_arc_dsc_t* d)
{
    lv_draw_arc_dsc_init(d);
    d->width = lv_obj_get_style_arc_width(obj, part);
    d->color = lv_obj_get_style_arc_color(obj, part);
    d->opa = lv_obj_get_style_arc_opa(obj, part);
    d->rounded = lv_obj_get_style_arc_rounded(obj, part);
}

// When border_post is set the border is left out here and LvObj_DrawScrollbar paints it. That call
// must therefore come after the content which the border is to cover.
void LvObj_DrawBase(lv_obj_t* obj, lv_layer_t* layer)
{
    lv_draw_rect_dsc_t d;
    lv_obj_init_draw_rect_dsc(obj, LV_PART_MAIN, &d);
    if (lv_obj_get_style_border_post(obj, LV_PART_MAIN))
        d.border_width = 0;
    lv_draw_rect(layer, &d, &obj->coords);
}

void LvObj_DrawScrollbar(lv_obj_t* obj, lv_layer_t* layer)
{
    if (lv_obj_get_style_border_post(obj, LV_PART_MAIN)) {
        lv_draw_rect_dsc_t d;
        lv_obj_init_draw_rect_dsc(obj, LV_PART_MAIN, &d);
        // Only the border is still due; the rest was painted by LvObj_DrawBase and would cover the
        // content or be blended twice.
        d.bg_opa = 0;
        d.shadow_width = 0;
        d.outline_width = 0;
        lv_draw_rect(layer, &d, &obj->coords);
    }
    lv_area_t hor, ver;
    lv_obj_get_scrollbar_area(obj, &hor, &ver);
    // An area whose x2 is below x1 marks a scrollbar that isn't shown.
    if (hor.x2 < hor.x1 && ver.x2 < ver.x1)
        return;
    lv_draw_rect_dsc_t d;
    lv_obj_init_draw_rect_dsc(obj, LV_PART_SCROLLBAR, &d);
    d.border_width = 0;
    d.outline_width = 0;
    d.shadow_width = 0;
    if (hor.x2 >= hor.x1)
        lv_draw_rect(layer, &d, &hor);
    if (ver.x2 >= ver.x1)
        lv_draw_rect(layer, &d, &ver);
}
