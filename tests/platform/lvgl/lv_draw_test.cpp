// Drawing against reference pictures.
#include <cmath>

#include "platform/lvgl/host/lv_host.h"
#include "support/snapshot.h"
#include "support/lvgl/lv_rig.h"

using namespace lvtest;

namespace {
// Fixture for the picture tests: a test puts objects on scr, and Matches then renders the display,
// saves it as a PNG and compares it with the reference of the same name. Canvas serves the tests
// that call the draw functions themselves.
class Draw : public Rig {
protected:
    void SetUp() override
    {
        Rig::SetUp();
        scr = lv_screen_active();
        // An opaque backdrop of known colour, so that translucent pixels blend to a repeatable
        // result.
        lv_obj_set_style_bg_color(scr, lv_color_hex(0x202020), 0);
        lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
    }
    ::testing::AssertionResult Matches(const char* name)
    {
        // Renders at once; otherwise the objects just created might not be in the saved picture
        // yet.
        lv_refr_now(disp);
        if (!LvHost_SaveDisplayPng(disp, SnapshotOutPath(name).c_str()))
            return ::testing::AssertionFailure() << "cannot write " << name;
        return SnapshotMatches(name, FX_LV_SNAPSHOTS);
    }
    // Gives an unstyled object over a 320 × 240 area whose callback draws in display coordinates.
    // The callback runs during the refresh in Matches, so whatever it uses must still exist then.
    lv_obj_t* Canvas(lv_event_cb_t draw, void* user_data)
    {
        lv_obj_t* o = lv_obj_create(scr);
        lv_obj_remove_style_all(o);
        // Sized after the styles are removed, because width and height are local styles and would
        // go with them.
        lv_obj_set_size(o, 320, 240);
        lv_obj_add_event_cb(o, draw, LV_EVENT_DRAW_MAIN_END, user_data);
        return o;
    }
    lv_obj_t* scr = nullptr;
};

// A 150 × 150 test picture: colour rings fading out to transparent corners.
std::vector<uint8_t> TestPicture()
{
    std::vector<uint8_t> px(150 * 150 * 4);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 150; ++x) {
            uint8_t* p = &px[(y * 150 + x) * 4];
            // Indices run from 0 to 149, so the centre lies at 74.5 and the rings come out
            // symmetric.
            const float d = std::hypot(x - 74.5f, y - 74.5f);
            // Rings are 12 pixels wide and take turns: d = 30 gives 2 (red), d = 40 gives 3 % 3 =
            // 0 (blue).
            const int ring = static_cast<int>(d / 12) % 3;
            p[0] = ring == 0 ? 255 : 40;                      // blue
            p[1] = ring == 1 ? 230 : static_cast<uint8_t>(x); // green
            p[2] = ring == 2 ? 255 : static_cast<uint8_t>(y); // red
            // Alpha falls by 12 per pixel between 70 and 90, so d = 80 gives 135; the corners, at
            // about 105, get 0.
            p[3] = d < 70 ? 255 : (d < 90 ? static_cast<uint8_t>(255 - (d - 70) * 12) : 0);
        }
    // Written after the rings, and opaque even at its ends, where the fade would give about 170.
    for (int i = 20; i < 130; ++i) {  // a white diagonal
        uint8_t* p = &px[(i * 150 + i) * 4];
        p[0] = p[1] = p[2] = p[3] = 255;
    }
    return px;
}
}  // namespace

TEST_F(Draw, RoundedBorderedGradientBox)
{
    lv_obj_t* box = lv_obj_create(scr);
    lv_obj_remove_style_all(box);
    lv_obj_set_pos(box, 30, 30);
    lv_obj_set_size(box, 200, 120);
    lv_obj_set_style_radius(box, 24, 0);
    lv_obj_set_style_bg_opa(box, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(box, lv_color_hex(0x0088FF), 0);
    lv_obj_set_style_bg_grad_color(box, lv_color_hex(0xFF383C), 0);
    lv_obj_set_style_bg_grad_dir(box, LV_GRAD_DIR_VER, 0);
    lv_obj_set_style_border_width(box, 4, 0);
    lv_obj_set_style_border_color(box, lv_color_hex(0xF2F2F7), 0);
    // The outline lies outside the box: pad 3 plus width 2 reaches 5 pixels out, from x = 25 to
    // 234.
    lv_obj_set_style_outline_width(box, 2, 0);
    lv_obj_set_style_outline_pad(box, 3, 0);
    lv_obj_set_style_outline_color(box, lv_color_hex(0x34C759), 0);
    // Side borders only, and a child clipped by its parent.
    lv_obj_t* side = lv_obj_create(scr);
    lv_obj_remove_style_all(side);
    lv_obj_set_pos(side, 250, 40);
    lv_obj_set_size(side, 50, 160);
    lv_obj_set_style_bg_opa(side, LV_OPA_50, 0);
    lv_obj_set_style_bg_color(side, lv_color_hex(0xFF8D28), 0);
    lv_obj_set_style_border_width(side, 3, 0);
    lv_obj_set_style_border_side(side, static_cast<lv_border_side_t>(LV_BORDER_SIDE_LEFT | LV_BORDER_SIDE_BOTTOM), 0);
    lv_obj_set_style_border_color(side, lv_color_white(), 0);
    lv_obj_t* kid = lv_obj_create(side);
    lv_obj_remove_style_all(kid);
    // 60 wide and at least 25 inside a parent that is 50 wide, so the right part must be cut off.
    lv_obj_set_pos(kid, 25, 100);
    lv_obj_set_size(kid, 60, 30);
    lv_obj_set_style_bg_opa(kid, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(kid, lv_color_hex(0x00C8B3), 0);
    // A DRAW_MAIN_END rectangle and opacity of a parent.
    lv_obj_t* c = Canvas([](lv_event_t* e) {
        lv_draw_rect_dsc_t d;
        lv_draw_rect_dsc_init(&d);
        d.bg_color = lv_color_hex(0xCB30E0);
        d.radius = LV_RADIUS_CIRCLE;
        // Area corners are inclusive: 40 to 99 and 170 to 229 make 60 × 60, which the radius turns
        // into a circle.
        lv_area_t a{40, 170, 99, 229};
        lv_draw_rect(lv_event_get_layer(e), &d, &a);
    }, nullptr);
    lv_obj_set_style_opa(c, LV_OPA_70, 0);
    EXPECT_TRUE(Matches("lvgl_box"));
}

TEST_F(Draw, ArgbImageScaledWithOpacity)
{
    // Static, because a lambda passed as a plain callback cannot capture locals, and because img
    // keeps a pointer into px.
    static std::vector<uint8_t> px;
    px = TestPicture();
    static lv_image_dsc_t img;
    // The stride is in bytes: 150 pixels of 4 bytes make 600.
    img.header = {LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_ARGB8888, 0, 150, 150, 600, 0};
    img.data_size = static_cast<uint32_t>(px.size());
    img.data = px.data();
    Canvas([](lv_event_t* e) {
        lv_draw_image_dsc_t d;
        lv_draw_image_dsc_init(&d);
        d.src = &img;
        // 256 is natural size, so 410 enlarges about 1.6 times, from 150 to 240 pixels. With the
        // pivot in the image's middle the result stays centred on (160, 120).
        d.scale_x = d.scale_y = 410;
        d.pivot = {75, 75};
        d.opa = 127;
        // The area is that of the unscaled image; scale and pivot are applied to it.
        lv_area_t a{85, 45, 85 + 149, 45 + 149};
        lv_draw_image(lv_event_get_layer(e), &d, &a);
        // The descriptor is reused, so opacity and pivot must be set again. At half size from
        // pivot (0, 0) the picture fills 75 × 75 pixels in the corner.
        d.scale_x = d.scale_y = 128;
        d.opa = 255;
        d.recolor = lv_color_hex(0xFF0000);
        d.recolor_opa = 128;
        d.pivot = {0, 0};
        lv_area_t b{0, 0, 149, 149};
        lv_draw_image(lv_event_get_layer(e), &d, &b);
    }, nullptr);
    EXPECT_TRUE(Matches("lvgl_image"));
}

TEST_F(Draw, RotatedFourPixelLine)
{
    Canvas([](lv_event_t* e) {
        lv_draw_line_dsc_t d;
        lv_draw_line_dsc_init(&d);
        d.width = 4;
        d.color = lv_color_white();
        d.p1 = {20, 200};
        d.p2 = {300, 60};
        lv_draw_line(lv_event_get_layer(e), &d);
        d.color = lv_color_hex(0xFF383C);
        d.round_start = d.round_end = true;
        d.width = 9;
        d.p1 = {40, 30};
        d.p2 = {140, 130};
        lv_draw_line(lv_event_get_layer(e), &d);
        d.width = 4;
        // Switched off again, since the descriptor still holds the rounded ends of the line
        // before.
        d.round_start = d.round_end = false;
        d.p1 = {200, 150};
        d.p2 = {200, 230};
        lv_draw_line(lv_event_get_layer(e), &d);
    }, nullptr);
    EXPECT_TRUE(Matches("lvgl_line"));
}

TEST_F(Draw, ArcRing)
{
    Canvas([](lv_event_t* e) {
        lv_draw_arc_dsc_t d;
        lv_draw_arc_dsc_init(&d);
        d.center = {100, 120};
        d.radius = 80;
        d.width = 12;
        d.start_angle = 0;
        d.end_angle = 360;
        d.color = lv_color_hex(0x525457);
        lv_draw_arc(lv_event_get_layer(e), &d);
        // Angles run clockwise from three o'clock. The end is below the start, so the arc passes
        // through 0 and spans 270 degrees, leaving the gap at the bottom.
        d.start_angle = 135;
        d.end_angle = 45;
        d.color = lv_color_hex(0x0088FF);
        d.rounded = true;
        lv_draw_arc(lv_event_get_layer(e), &d);
        d.center = {250, 120};
        d.radius = 50;
        // A width equal to the radius leaves no hole, so this quarter from twelve to three o'clock
        // is a filled slice.
        d.width = 50;
        d.start_angle = 270;
        d.end_angle = 0;
        d.rounded = false;
        d.color = lv_color_hex(0xFFFFFF);
        lv_draw_arc(lv_event_get_layer(e), &d);
    }, nullptr);
    EXPECT_TRUE(Matches("lvgl_arc"));
}
