// The image tool's picture: its descriptor, some pixels, and the picture drawn.
#include "platform/lvgl/host/lv_host.h"
#include "platform/lvgl/widgets/lv_widgets.h"
#include "support/snapshot.h"
#include "support/lvgl/lv_rig.h"

// Without extern a const object at namespace scope is local to its file and would not link to the
// picture's definition.
extern const lv_image_dsc_t made_picture;

using namespace lvtest;

namespace {
// Reads straight from the data, with 200 pixels to a row and bytes in the order blue, green, red,
// alpha. Coordinates must lie inside 200 × 120, as there is no check.
lv_color32_t Pixel(int x, int y)
{
    const uint8_t* p = made_picture.data + (y * 200 + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}
using ImageTool = Rig;
}  // namespace

TEST_F(ImageTool, DescriptorAndPixels)
{
    EXPECT_EQ(made_picture.header.magic, LV_IMAGE_HEADER_MAGIC);
    EXPECT_EQ(made_picture.header.cf, LV_COLOR_FORMAT_ARGB8888);
    EXPECT_EQ(made_picture.header.w, 200);
    EXPECT_EQ(made_picture.header.h, 120);
    // 200 pixels of 4 bytes.
    EXPECT_EQ(made_picture.header.stride, 800);
    EXPECT_EQ(made_picture.data_size, 200u * 120u * 4u);
    EXPECT_EQ(Pixel(0, 0).alpha, 0);               // transparent corner
    EXPECT_EQ(Pixel(20, 60).alpha, 255);           // inside the box
    EXPECT_EQ(Pixel(20, 60).red, 0x1C);
    const lv_color32_t g = Pixel(130, 40);         // the green disc
    EXPECT_EQ(g.green, 0xC7);
    EXPECT_EQ(g.red, 0x34);
    const lv_color32_t half = Pixel(75, 75);       // half-transparent red over the box
    EXPECT_EQ(half.alpha, 255);
    // Half of 0xFF and half of 0x1C make about 141; the margin of 2 allows for rounding.
    EXPECT_NEAR(half.red, (0xFF + 0x1C) / 2, 2);

    lv_obj_t* scr = lv_screen_active();
    // A grey that shows through wherever the picture is transparent.
    lv_obj_set_style_bg_color(scr, lv_color_hex(0x404040), 0);
    lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
    lv_obj_t* img = lv_image_create(scr);
    lv_obj_set_pos(img, 60, 60);
    lv_image_set_src(img, &made_picture);
    lv_refr_now(disp);
    ASSERT_TRUE(LvHost_SaveDisplayPng(disp, SnapshotOutPath("lvgl_made_image").c_str()));
    EXPECT_TRUE(SnapshotMatches("lvgl_made_image", FX_LV_SNAPSHOTS));
}
