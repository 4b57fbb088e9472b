// The GUI layer as the panel firmware runs it (also in the M33 image): an
// LZ4-compressed RGB565A8 effect picture decoded and drawn scaled with
// opacity, a text in a panel font and a picture made by the image tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/lvgl/fonts/lv_fonts.h"
#include "platform/lvgl/lvgl.h"
#include "platform/lvgl/widgets/lv_widgets.h"
#include "platform/lz4/lz4_api.h"

extern const lv_image_dsc_t made_picture;

namespace {

uint32_t g_ms;
uint32_t Tick() { return g_ms; }
void FlushAtOnce(lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); }

constexpr int kPic = 150;
constexpr int kPicBytes = kPic * kPic * 3;  // RGB565 plane, then the A8 plane

// The effect picture: red left half, blue right half; opaque above row 100,
// transparent below.
std::vector<uint8_t> Picture()
{
    std::vector<uint8_t> raw(kPicBytes);
    for (int y = 0; y < kPic; ++y)
        for (int x = 0; x < kPic; ++x) {
            const uint16_t c = x < kPic / 2 ? 0xF800 : 0x001F;
            raw[(y * kPic + x) * 2] = c & 0xFF;
            raw[(y * kPic + x) * 2 + 1] = c >> 8;
            raw[kPic * kPic * 2 + y * kPic + x] = y < 100 ? 0xFF : 0x00;
        }
    return raw;
}

void PutLength(std::vector<uint8_t>& out, size_t n)
{
    for (; n >= 255; n -= 255)
        out.push_back(255);
    out.push_back(static_cast<uint8_t>(n));
}

// A small LZ4 block writer: matches at distances 1 and 2 only (runs of bytes
// and of 16-bit pixels), with the format's rules for the stream's end.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> out;
    const size_t n = in.size();
    size_t lit = 0, i = 0;
    auto sequence = [&](size_t match, size_t dist) {
        const size_t l = i - lit;
        out.push_back(static_cast<uint8_t>((l < 15 ? l : 15) << 4 | (match ? (match - 4 < 15 ? match - 4 : 15) : 0)));
        if (l >= 15)
            PutLength(out, l - 15);
        out.insert(out.end(), in.begin() + lit, in.begin() + i);
        if (!match)
            return;
        out.push_back(static_cast<uint8_t>(dist));
        out.push_back(0);
        if (match - 4 >= 15)
            PutLength(out, match - 4 - 15);
    };
    while (n >= 12 && i < n - 12) {
        size_t best = 0, dist = 0;
        for (size_t d : {size_t(2), size_t(1)}) {
            if (i < d)
                continue;
            size_t m = 0;
            while (i + m < n - 5 && in[i + m] == in[i + m - d])
                ++m;
            if (m > best)
                best = m, dist = d;
        }
        if (best < 4) {
            ++i;
            continue;
        }
        sequence(best, dist);
        i += best;
        lit = i;
    }
    i = n;
    sequence(0, 0);
    return out;
}

class PanelGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ms = 0;
        lv_init();
        lv_tick_set_cb(Tick);
        lv_font_set_default(LV_FONT_DEFAULT);
        disp = lv_display_create(320, 240);
        lv_display_set_color_format(disp, LV_COLOR_FORMAT_RGB565_SWAPPED);
        buffer.assign(320 * 40 * 2, 0);
        lv_display_set_buffers(disp, buffer.data(), nullptr, buffer.size(), LV_DISPLAY_RENDER_MODE_PARTIAL);
        lv_display_set_flush_cb(disp, FlushAtOnce);
        scr = lv_screen_active();
        lv_obj_set_style_bg_color(scr, lv_color_black(), 0);
        lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
    }
    void TearDown() override { lv_deinit(); }

    // Renders the screen rows [y0, y1] into `rows`.
    void Render(int32_t y0, int32_t y1)
    {
        rows.assign(320 * (y1 - y0 + 1), lv_color32_t{});
        first_row = y0;
        const lv_area_t a{0, y0, 319, y1};
        lv_display_render_area(disp, &a, rows.data(), 320);
    }
    lv_color32_t At(int32_t x, int32_t y) const { return rows[(y - first_row) * 320 + x]; }

    lv_display_t* disp = nullptr;
    lv_obj_t* scr = nullptr;
    std::vector<uint8_t> buffer;
    std::vector<lv_color32_t> rows;
    int32_t first_row = 0;
};

bool Near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }

TEST_F(PanelGui, CompressedEffectPictureDecodedAndDrawnScaledWithOpacity)
{
    const std::vector<uint8_t> raw = Picture();
    const std::vector<uint8_t> z = Compress(raw);
    EXPECT_LT(z.size(), raw.size() / 20);
    static std::vector<uint8_t> px;
    px.assign(kPicBytes + 16, 0xA5);  // guard bytes after the picture
    ASSERT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(z.data()), reinterpret_cast<char*>(px.data()),
                                  static_cast<int>(z.size()), kPicBytes),
              kPicBytes);
    EXPECT_EQ(std::memcmp(px.data(), raw.data(), kPicBytes), 0);
    EXPECT_EQ(px[kPicBytes], 0xA5);
    // One byte short of room is refused.
    EXPECT_LT(LZ4_decompress_safe(reinterpret_cast<const char*>(z.data()), reinterpret_cast<char*>(px.data()),
                                  static_cast<int>(z.size()), kPicBytes - 1),
              0);
    ASSERT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(z.data()), reinterpret_cast<char*>(px.data()),
                                  static_cast<int>(z.size()), kPicBytes),
              kPicBytes);

    static lv_image_dsc_t img;
    img.header = {LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_RGB565A8, 0, kPic, kPic, kPic * 2, 0};
    img.data_size = kPicBytes;
    img.data = px.data();
    lv_obj_t* pic = lv_image_create(scr);
    lv_obj_set_pos(pic, 85, 45);
    lv_obj_set_style_image_opa(pic, 127, 0);
    lv_image_set_src(pic, &img);
    lv_image_set_scale(pic, 410);  // 1.6 times, around the centre (160, 120)
    Render(0, 239);
    // Opaque red and blue at half opacity over black.
    const lv_color32_t red = At(120, 60), blue = At(200, 60);
    EXPECT_TRUE(Near(red.red, 127, 6)) << red.red;
    EXPECT_TRUE(Near(red.blue, 0, 4));
    EXPECT_TRUE(Near(blue.blue, 127, 6)) << blue.blue;
    EXPECT_TRUE(Near(blue.red, 0, 4));
    // Row 100 of the picture lands at 120 + (100 - 75) * 1.6 = 160: below it the
    // picture is transparent.
    EXPECT_EQ(At(120, 170).red, 0);
    EXPECT_GT(At(120, 150).red, 100);
    // Scaled past its own box: at x = 40 (picture column 0 after scaling).
    EXPECT_GT(At(45, 60).red, 100);
    EXPECT_EQ(At(20, 60).red, 0);
}

TEST_F(PanelGui, PanelFontTextAndMadePicture)
{
    lv_obj_t* label = lv_label_create(scr);
    lv_obj_set_style_text_color(label, lv_color_white(), 0);
    lv_obj_set_style_text_font(label, &INTER_24_regular, 0);
    lv_label_set_text(label, "Rig 01");
    lv_obj_set_pos(label, 10, 10);
    EXPECT_EQ(lv_obj_get_height(label), 28);
    EXPECT_GT(lv_obj_get_width(label), 40);
    lv_obj_t* img = lv_image_create(scr);
    lv_obj_set_pos(img, 60, 60);
    lv_image_set_src(img, &made_picture);
    EXPECT_EQ(lv_obj_get_width(img), 200);
    Render(0, 239);
    int lit = 0;
    for (int y = 10; y < 38; ++y)
        for (int x = 10; x < 10 + lv_obj_get_width(label); ++x)
            lit += At(x, y).red > 128;
    EXPECT_GT(lit, 40);
    const lv_color32_t g = At(60 + 130, 60 + 40);  // the green disc
    EXPECT_TRUE(Near(g.green, 0xC7, 4)) << g.green;
    EXPECT_TRUE(Near(g.red, 0x34, 4)) << g.red;
    EXPECT_EQ(At(60, 60).red, 0);  // transparent corner over black
}

}  // namespace
