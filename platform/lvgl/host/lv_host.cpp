/*
 * Moves pictures between displays, memory and PNG files through libpng. Saving a display renders
 * its whole area into a temporary pixel buffer, reorders the channels to RGBA and passes the rows
 * to the PNG writer. Reading goes the other way and yields 8-bit RGBA whatever the file holds.
 * File and libpng errors come back as false.
 */
#include "platform/lvgl/host/lv_host.h"

#include <png.h>

#include <cstdio>
#include <vector>

bool LvHost_WritePng(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // A libpng error jumps back to this setjmp with a non-zero result, so the block is left with
    // ok still false and the clean-up below runs.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The cast comes before the multiplication so that the row offset is not computed in 32
        // bits.
        for (uint32_t y = 0; y < height; ++y)
            png_write_row(png, const_cast<png_bytep>(rgba + static_cast<std::size_t>(y) * width * 4));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose stands first so the file is closed after a failure too; a failed final flush also
    // gives false.
    return std::fclose(f) == 0 && ok;
}

bool LvHost_SaveDisplayPng(lv_display_t* display, const char* path)
{
    if (!display)
        return false;
    const int32_t w = lv_display_get_horizontal_resolution(display), h = lv_display_get_vertical_resolution(display);
    std::vector<lv_color32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // Area ends are inclusive: 800 pixels run from 0 to 799.
    lv_area_t a{0, 0, w - 1, h - 1};
    lv_display_render_area(display, &a, px.data(), static_cast<uint32_t>(w));
    std::vector<uint8_t> rgba(px.size() * 4);
    for (std::size_t i = 0; i < px.size(); ++i) {
        rgba[i * 4 + 0] = px[i].red;
        rgba[i * 4 + 1] = px[i].green;
        rgba[i * 4 + 2] = px[i].blue;
        rgba[i * 4 + 3] = 255;
    }
    return LvHost_WritePng(path, rgba.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

bool LvHost_ReadPng(const char* path, std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path))
        return false;
    img.format = PNG_FORMAT_RGBA;
    rgba->assign(PNG_IMAGE_SIZE(img), 0);
    if (!png_image_finish_read(&img, nullptr, rgba->data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    *width = img.width;
    *height = img.height;
    return true;
}
