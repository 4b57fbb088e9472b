// Widgets: labels, images, bars, sliders, arcs, spinner, message box.
#include <cstring>

#include "platform/lvgl/fonts/lv_fonts.h"
#include "platform/lvgl/host/lv_host.h"
#include "platform/lz4/lz4_block.h"
#include "support/snapshot.h"
#include "support/lvgl/lv_rig.h"
#include "support/lvgl/lz4_stream.h"

using namespace lvtest;

namespace {
int g_changed;
// Counts events for whichever widget it is attached to; tests set g_changed back to 0 before they
// watch another one.
void CountChanged(lv_event_t*) { ++g_changed; }

class Widgets : public Rig {
protected:
    // The order matters: Rig::SetUp comes first because the theme needs disp, and the theme is set
    // before scr is created because objects take their theme styles at creation.
    void SetUp() override
    {
        Rig::SetUp();
        lv_font_set_default(&INTER_24_regular);
        lv_theme_default_init(disp, lv_palette_main(LV_PALETTE_BLUE), lv_palette_main(LV_PALETTE_RED), false,
                              &INTER_24_regular);
        scr = lv_obj_create(nullptr);
        lv_obj_set_style_bg_color(scr, lv_color_hex(0x000000), 0);
        lv_obj_set_style_text_color(scr, lv_color_white(), 0);
        lv_screen_load(scr);
        // The pointer state is global and would carry a press over from an earlier test, so it is
        // cleared before the input device that reads it exists.
        g_ptr = {};
        g_changed = 0;
        indev = lv_indev_create();
        lv_indev_set_type(indev, LV_INDEV_TYPE_POINTER);
        lv_indev_set_read_cb(indev, ReadPointer);
        // With a read every 10 ms, the 20 and 30 ms holds used by the tests span more than one
        // read, so no press or release goes unnoticed.
        lv_indev_set_read_period(indev, 10);
    }
    ::testing::AssertionResult Matches(const char* name)
    {
        // Draws pending changes at once, so the saved picture shows the current state without the
        // clock having to move.
        lv_refr_now(disp);
        // A picture that cannot be written fails here under its own message, so it is not mistaken
        // for a difference from the stored snapshot.
        if (!LvHost_SaveDisplayPng(disp, SnapshotOutPath(name).c_str()))
            return ::testing::AssertionFailure() << "cannot write " << name;
        return SnapshotMatches(name, FX_LV_SNAPSHOTS);
    }
    // Pixels of the display that are not black within an area.
    int Lit(const lv_area_t& a)
    {
        // The whole 320x240 display is rendered afresh for each call. Both corners of the area are
        // inclusive and must lie on the display, since the index y * 320 + x is not checked.
        std::vector<lv_color32_t> px(320 * 240);
        lv_area_t all{0, 0, 319, 239};
        lv_display_render_area(disp, &all, px.data(), 320);
        int n = 0;
        for (int32_t y = a.y1; y <= a.y2; ++y)
            for (int32_t x = a.x1; x <= a.x2; ++x) {
                const lv_color32_t c = px[static_cast<std::size_t>(y * 320 + x)];
                // The channels are joined bit by bit, not added, so very dark pixels count as
                // black: red 16 with green 8 gives 24 and is left out, while 16, 8 and 1 give 25
                // and count.
                n += (c.red | c.green | c.blue) > 24;
            }
        return n;
    }
    // Holds the press at the start point first, so the widget is already pressed when the movement
    // begins. The ten equal steps then give it intermediate positions, and the release happens at
    // the end point.
    void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        g_ptr = {true, x0, y0};
        Advance(20);
        // Multiplying before dividing makes the last step land exactly on the target: from 20 to
        // 120, k = 1 gives 30 and k = 10 gives 120.
        for (int k = 1; k <= 10; ++k) {
            g_ptr.x = x0 + (x1 - x0) * k / 10;
            g_ptr.y = y0 + (y1 - y0) * k / 10;
            Advance(10);
        }
        g_ptr.pressed = false;
        Advance(30);
    }
    lv_obj_t* scr = nullptr;
    lv_indev_t* indev = nullptr;
};

// Sets only the width and leaves the height to the content; callers that need a single line fix
// the height themselves.
lv_obj_t* Label(lv_obj_t* parent, const char* text, lv_label_long_mode_t mode, int32_t x, int32_t y, int32_t w)
{
    lv_obj_t* l = lv_label_create(parent);
    lv_label_set_long_mode(l, mode);
    lv_label_set_text(l, text);
    lv_obj_set_pos(l, x, y);
    lv_obj_set_width(l, w);
    return l;
}
}  // namespace

TEST_F(Widgets, LabelDotsAndClipStayInsideTheirWidth)
{
    lv_obj_t* dots = Label(scr, "Crunchy lead tone rig", LV_LABEL_LONG_MODE_DOTS, 10, 10, 150);
    // One line of this font is 28 pixels high, so the fixed height leaves no room for a second
    // line and the text has to be shortened.
    lv_obj_set_height(dots, 28);
    lv_obj_t* clip = Label(scr, "Clipped text goes on", LV_LABEL_LONG_MODE_CLIP, 10, 60, 150);
    lv_obj_set_height(clip, 28);
    lv_obj_t* wrap = Label(scr, "A wrapped text on two lines", LV_LABEL_LONG_MODE_WRAP, 10, 110, 200);
    lv_obj_set_style_text_align(wrap, LV_TEXT_ALIGN_CENTER, 0);
    lv_obj_t* sym = lv_label_create(scr);
    // Mixes UTF-8 sequences of three and four bytes with Latin letters in one label, drawn with an
    // extra pixel of letter spacing.
    lv_label_set_text(sym, "\xE2\x9A\xA0 \xE2\x97\x8F \xE2\x96\xB6 \xE2\x96\xA0 \xF0\x9D\x85\x9E\xF0\x9D\x85\x9F AV To fi");
    lv_obj_set_pos(sym, 10, 190);
    lv_obj_set_style_text_letter_space(sym, 1, 0);
    // The dots belong to the drawing only; the label still returns the full text.
    EXPECT_STREQ(lv_label_get_text(dots), "Crunchy lead tone rig");
    EXPECT_EQ(lv_label_get_long_mode(clip), LV_LABEL_LONG_MODE_CLIP);
    // Two lines of 28 pixels.
    EXPECT_EQ(lv_obj_get_height(wrap), 56);
    EXPECT_GT(Lit({10, 10, 159, 37}), 100);
    // Both labels cover x 10 to 159, so the area starts at 160. It stops at row 100 because the
    // wrapped label, which starts at 110, is wider and may light pixels there.
    EXPECT_EQ(Lit({160, 0, 319, 100}), 0);  // nothing right of the two labels
    EXPECT_TRUE(Matches("lvgl_label"));
}

TEST_F(Widgets, CircularLabelWaitsItsTemplateDelayThenMoves)
{
    // The style keeps a pointer to the template and not its contents, so the template is static
    // and outlives the labels, which are deleted only in TearDown.
    static lv_anim_t tmpl;
    lv_anim_init(&tmpl);
    lv_anim_set_delay(&tmpl, 1280);
    lv_anim_set_repeat_count(&tmpl, 1);
    lv_obj_t* fits = Label(scr, "Short", LV_LABEL_LONG_MODE_SCROLL_CIRCULAR, 0, 0, 200);
    lv_obj_t* wide = Label(scr, "A rig name much wider than its box", LV_LABEL_LONG_MODE_SCROLL_CIRCULAR, 0, 40, 120);
    lv_obj_t* never = Label(scr, "Another rig name wider than the box", LV_LABEL_LONG_MODE_SCROLL_CIRCULAR, 0, 80, 120);
    static lv_anim_t forever;
    lv_anim_init(&forever);
    // 2^30 ms is more than twelve days, so this label stays still for the whole test.
    lv_anim_set_delay(&forever, 1u << 30);
    for (lv_obj_t* o : {fits, wide})
        lv_obj_set_style_anim(o, &tmpl, 0);
    lv_obj_set_style_anim(never, &forever, 0);
    // 1200 ms is still inside the 1280 ms delay; 800 ms later the text has begun to move. A
    // negative offset means it is shifted to the left.
    Advance(1200);
    EXPECT_EQ(lv_label_get_scroll_offset(wide), 0);
    Advance(800);
    EXPECT_LT(lv_label_get_scroll_offset(wide), 0);
    // This label has the same template as the wide one, but its text fits in 200 pixels, so there
    // is nothing to scroll.
    EXPECT_EQ(lv_label_get_scroll_offset(fits), 0);
    EXPECT_EQ(lv_label_get_scroll_offset(never), 0);
    // The same mode set again starts over.
    lv_label_set_long_mode(wide, LV_LABEL_LONG_MODE_SCROLL_CIRCULAR);
    // Measured from the restart, 1000 ms is within the delay again and 2000 ms is past it.
    Advance(1000);
    EXPECT_EQ(lv_label_get_scroll_offset(wide), 0);
    Advance(1000);
    EXPECT_LT(lv_label_get_scroll_offset(wide), 0);
    // A new width restarts it too.
    lv_obj_set_width(wide, 100);
    Advance(500);
    EXPECT_EQ(lv_label_get_scroll_offset(wide), 0);
    Advance(5000);
    EXPECT_EQ(lv_label_get_scroll_offset(fits), 0);
    EXPECT_EQ(lv_label_get_scroll_offset(never), 0);
}

TEST_F(Widgets, SliderAndArcFollowThePointerAndBarsDrawClamped)
{
    lv_obj_t* s = lv_slider_create(scr);
    lv_obj_set_pos(s, 20, 20);
    lv_obj_set_size(s, 201, 10);
    lv_slider_set_range(s, 0, 200);
    lv_obj_add_event_cb(s, CountChanged, LV_EVENT_VALUE_CHANGED, nullptr);
    // The track of 201 pixels starts at x = 20 and the range is 200, so a pixel is worth one unit:
    // x = 120 lies 100 pixels in and gives 100.
    Drag(20, 25, 120, 25);
    EXPECT_EQ(lv_slider_get_value(s), 100);
    // More than one event shows that the value follows the pointer during the drag and is not set
    // only at its end.
    EXPECT_GT(g_changed, 1);
    EXPECT_EQ(lv_slider_get_min_value(s), 0);
    EXPECT_EQ(lv_slider_get_max_value(s), 200);

    lv_obj_t* a = lv_arc_create(scr);
    lv_obj_set_pos(a, 100, 60);
    lv_obj_set_size(a, 120, 120);
    lv_arc_set_range(a, 0, 270);
    // The arc runs clockwise from 135° through the top to 45°, a sweep of 270°, so with the range
    // 0 to 270 one degree is one unit. The top at 270° is therefore 270 - 135 = 135.
    lv_arc_set_bg_angles(a, 135, 45);
    g_changed = 0;
    lv_obj_add_event_cb(a, CountChanged, LV_EVENT_VALUE_CHANGED, nullptr);
    Drag(110, 120, 160, 62);  // from the left (180°) to the top (270°)
    EXPECT_NEAR(lv_arc_get_value(a), 135, 3);
    EXPECT_GT(g_changed, 0);
    // A value above the range is limited to its maximum, here 270.
    lv_arc_set_value(a, 500);
    EXPECT_EQ(lv_arc_get_value(a), 270);

    lv_obj_t* b = lv_bar_create(scr);
    lv_obj_set_pos(b, 20, 200);
    lv_obj_set_size(b, 100, 10);
    // Square corners let the filled indicator light every pixel of its box, so the count below can
    // be exact.
    lv_obj_set_style_radius(b, 0, LV_PART_INDICATOR);
    lv_obj_set_style_bg_color(b, lv_color_white(), LV_PART_INDICATOR);
    lv_bar_set_range(b, 0, 10);
    // 25 is limited to 10, a full bar. Its 100 by 10 pixels are all lit and nothing is drawn from
    // x = 120 on.
    lv_bar_set_value(b, 25, LV_ANIM_OFF);
    EXPECT_EQ(lv_bar_get_value(b), 10);
    EXPECT_EQ(Lit({20, 200, 119, 209}), 100 * 10);
    EXPECT_EQ(Lit({120, 200, 130, 209}), 0);
}

TEST_F(Widgets, MessageBoxAndSpinner)
{
    lv_obj_t* box = lv_msgbox_create(lv_display_get_layer_top(disp));
    lv_obj_set_size(box, 288, 216);
    lv_obj_center(box);
    lv_obj_set_style_bg_color(box, lv_color_hex(0x313131), 0);
    lv_obj_set_style_border_width(box, 0, 0);
    lv_obj_t* title = lv_msgbox_add_title(box, "\xE2\x9A\xA0 Low Battery");
    lv_obj_set_style_text_align(title, LV_TEXT_ALIGN_CENTER, 0);
    lv_obj_set_style_text_color(title, lv_color_white(), 0);
    lv_obj_t* text = lv_msgbox_add_text(box, "Battery is low. Please connect USB power.");
    lv_obj_set_style_text_color(text, lv_color_hex(0xB8B8BC), 0);
    lv_obj_set_style_text_align(text, LV_TEXT_ALIGN_CENTER, 0);
    // The content takes the height left over by title and footer, which keeps the buttons at the
    // bottom of the box.
    lv_obj_set_flex_grow(lv_msgbox_get_content(box), 1);
    for (const char* t : {"Cancel", "OK"}) {
        lv_obj_t* b = lv_msgbox_add_footer_button(box, t);
        // Equal grow factors split the footer's width evenly between the two buttons.
        lv_obj_set_flex_grow(b, 1);
        lv_obj_set_style_bg_opa(b, LV_OPA_TRANSP, 0);
        lv_obj_set_style_text_color(b, lv_color_hex(0x0088FF), 0);
    }
    ASSERT_NE(lv_msgbox_get_header(box), nullptr);
    ASSERT_NE(lv_msgbox_get_footer(box), nullptr);
    EXPECT_EQ(lv_obj_get_child_count(lv_msgbox_get_footer(box)), 2u);
    EXPECT_EQ(lv_obj_get_parent(title), lv_msgbox_get_header(box));
    lv_area_t a;
    lv_obj_get_coords(box, &a);
    // Centring leaves (320 - 288) / 2 = 16 pixels at the side and (240 - 216) / 2 = 12 at the top.
    EXPECT_EQ(a.x1, 16);
    EXPECT_EQ(a.y1, 12);
    EXPECT_TRUE(Matches("lvgl_msgbox"));

    // The box lies in the top layer and covers the middle of the display, so it must go before the
    // spinner, centred on the screen below, can be seen.
    lv_obj_delete(box);
    lv_obj_t* sp = lv_spinner_create(scr);
    lv_obj_center(sp);
    // The clock is set directly and Advance is not called between the two renders, so the
    // spinner's position has to follow from the tick at drawing time.
    g_now = 100;
    std::vector<lv_color32_t> one(320 * 240), two(320 * 240);
    lv_area_t all{0, 0, 319, 239};
    lv_display_render_area(disp, &all, one.data(), 320);
    g_now = 400;
    lv_display_render_area(disp, &all, two.data(), 320);
    EXPECT_NE(std::memcmp(one.data(), two.data(), one.size() * sizeof one[0]), 0);
}

TEST_F(Widgets, CompressedPictureDrawnScaledWithOpacity)
{
    // The pixels and the descriptor are static because the image widget still refers to them until
    // TearDown, after this function's locals are gone.
    static std::vector<char> px;
    const std::vector<char> raw = Lz4Picture();
    const std::vector<char> z = Lz4Compress(raw);
    px.assign(raw.size(), 0);
    // 67500 is 150 * 150 * 3: two colour bytes per pixel, followed by a plane with one opacity
    // byte each. It is both the room allowed and the size expected.
    ASSERT_EQ(Lz4_DecompressSafe(z.data(), px.data(), static_cast<int>(z.size()), 67500), 67500);
    static lv_image_dsc_t img;
    // The row length of 300 bytes counts the colour plane only, 150 pixels of two bytes.
    img.header = {LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_RGB565A8, 0, 150, 150, 300, 0};
    img.data_size = 67500;
    img.data = reinterpret_cast<const uint8_t*>(px.data());
    lv_obj_t* back = lv_obj_create(scr);
    // Without the theme's styles the container has no padding or border that would shift the
    // picture, and no background of its own.
    lv_obj_remove_style_all(back);
    lv_obj_set_size(back, 320, 240);
    lv_obj_t* pic = lv_image_create(back);
    lv_obj_set_pos(pic, 85, 45);
    lv_obj_set_style_image_opa(pic, 127, 0);
    lv_image_set_src(pic, &img);
    // 256 stands for the original size, so 410 draws the picture about 1.6 times larger, roughly
    // 240 pixels wide. The widget's own width stays 150, as checked next.
    lv_image_set_scale(pic, 410);
    EXPECT_EQ(lv_obj_get_width(pic), 150);
    EXPECT_FALSE(lv_obj_has_flag(pic, LV_OBJ_FLAG_CLICKABLE));
    EXPECT_TRUE(Matches("lvgl_picture"));
    // The same descriptor again redraws what its buffer now holds.
    static int inv;
    inv = 0;
    // The callback has no captures, so that it converts to a plain function pointer; the counter
    // is static to be reachable from it.
    lv_display_add_event_cb(disp, [](lv_event_t*) { ++inv; }, LV_EVENT_INVALIDATE_AREA, nullptr);
    lv_image_set_src(pic, &img);
    EXPECT_GT(inv, 0);
}

TEST_F(Widgets, TextAreaKeepsItsMaximumMasksAndDeletesBeforeTheCursor)
{
    lv_obj_t* ta = lv_textarea_create(scr);
    lv_obj_set_width(ta, 200);
    lv_textarea_set_one_line(ta, true);
    lv_textarea_set_max_length(ta, 28);
    lv_textarea_set_placeholder_text(ta, "Password");
    g_changed = 0;
    lv_obj_add_event_cb(ta, CountChanged, LV_EVENT_VALUE_CHANGED, nullptr);
    // Offers one character more than the maximum; the modulo starts the alphabet again after z.
    for (int i = 0; i < 29; ++i)
        lv_textarea_add_char(ta, static_cast<uint32_t>('a' + i % 26));
    EXPECT_EQ(std::strlen(lv_textarea_get_text(ta)), 28u);  // the 29th refused
    // The refused character sends no change event.
    EXPECT_EQ(g_changed, 28);
    lv_textarea_set_text(ta, "0123456789abcdefghijklmnopqrstuv");  // 32
    // A text set as a whole is cut to its first 28 characters, and the cursor ends up behind the
    // last one.
    EXPECT_STREQ(lv_textarea_get_text(ta), "0123456789abcdefghijklmnopqr");
    EXPECT_EQ(lv_textarea_get_cursor_pos(ta), 28u);
    EXPECT_GT(lv_textarea_get_scroll_x(ta), 0);  // the end of the line is in view
    // Position 3 lies behind "012", so the deletion takes the 2 and the cursor steps back to 2.
    lv_textarea_set_cursor_pos(ta, 3);
    lv_textarea_delete_char(ta);
    EXPECT_STREQ(lv_textarea_get_text(ta), "013456789abcdefghijklmnopqr");
    EXPECT_EQ(lv_textarea_get_cursor_pos(ta), 2u);
    lv_textarea_set_cursor_pos(ta, 0);
    lv_textarea_delete_char(ta);  // nothing before the cursor
    EXPECT_EQ(std::strlen(lv_textarea_get_text(ta)), 27u);
    // The limit counts characters and not bytes: 27 are present, the three-byte one makes 28
    // characters in 30 bytes, and the next is refused.
    lv_textarea_add_text(ta, "\xE2\x82\xAC!");  // two characters, one of three bytes
    EXPECT_EQ(lv_text_utf8_length(lv_textarea_get_text(ta)), 28u);  // "€" fits, "!" does not
    // Masked and placeholder pictures: lit pixels differ, the text stays.
    lv_textarea_set_text(ta, "");
    const lv_area_t area{0, 0, 199, 40};
    // The text is empty at this point, so the lit pixels come from the placeholder.
    const int placeholder = Lit(area);
    EXPECT_GT(placeholder, 0);
    lv_textarea_set_text(ta, "abc");
    lv_textarea_set_password_mode(ta, true);
    EXPECT_STREQ(lv_textarea_get_text(ta), "abc");
    const int masked = Lit(area);
    lv_textarea_set_password_mode(ta, false);
    // Compares the same text drawn masked and plain, so a difference can come only from the
    // masking.
    EXPECT_NE(masked, Lit(area));
    EXPECT_NE(masked, placeholder);
}

TEST_F(Widgets, ButtonMatrixOneCheckedAndKeyboardTyping)
{
    // "\n" starts a new row without being a button and the empty string ends the map, so there are
    // five buttons, numbered 0 to 4, and "Wide" is 3.
    static const char* const map[] = {"A", "B", "C", "\n", "Wide", "N", ""};
    // One entry per button and none for the line break. The low bits hold the width relative to
    // the row: 1, 1 and 2 in the first row, 3 and 1 in the second, so each row has four units.
    static const lv_buttonmatrix_ctrl_t ctrl[] = {
        static_cast<lv_buttonmatrix_ctrl_t>(1 | LV_BUTTONMATRIX_CTRL_CHECKABLE),
        static_cast<lv_buttonmatrix_ctrl_t>(1 | LV_BUTTONMATRIX_CTRL_CHECKABLE),
        static_cast<lv_buttonmatrix_ctrl_t>(2 | LV_BUTTONMATRIX_CTRL_CHECKABLE | LV_BUTTONMATRIX_CTRL_CHECKED),
        static_cast<lv_buttonmatrix_ctrl_t>(3), static_cast<lv_buttonmatrix_ctrl_t>(1 | LV_BUTTONMATRIX_CTRL_HIDDEN)};
    lv_obj_t* m = lv_buttonmatrix_create(scr);
    // Removes padding and gaps as well, so the 200 pixels divide evenly into four units of 50.
    lv_obj_remove_style_all(m);
    lv_obj_set_size(m, 200, 100);
    lv_buttonmatrix_set_map(m, map);
    lv_buttonmatrix_set_ctrl_map(m, ctrl);
    lv_buttonmatrix_set_one_checked(m, true);
    EXPECT_EQ(lv_buttonmatrix_get_button_count(m), 5u);
    EXPECT_STREQ(lv_buttonmatrix_get_button_text(m, 3), "Wide");
    lv_area_t a0, a2, a3;
    lv_buttonmatrix_get_button_area(m, 0, &a0);
    lv_buttonmatrix_get_button_area(m, 2, &a2);
    lv_buttonmatrix_get_button_area(m, 3, &a3);
    EXPECT_EQ(lv_area_get_width(&a0), 50);
    EXPECT_EQ(lv_area_get_width(&a2), 100);  // width 2 of 4 units
    EXPECT_EQ(lv_area_get_width(&a3), 150);  // 3 of 4, the hidden one keeps its place
    // Two rows share the height of 100, so the second starts at 50.
    EXPECT_EQ(a3.y1, 50);
    // Static because the handler has no captures; it records the button number that the event
    // parameter points to.
    static std::vector<uint32_t> ids;
    ids.clear();
    lv_obj_add_event_cb(m, [](lv_event_t* e) { ids.push_back(*static_cast<uint32_t*>(lv_event_get_param(e))); },
                        LV_EVENT_VALUE_CHANGED, nullptr);
    g_ptr = {true, 70, 20};  // B
    Advance(30);
    g_ptr.pressed = false;
    Advance(30);
    EXPECT_EQ(ids, std::vector<uint32_t>{1});
    EXPECT_EQ(lv_buttonmatrix_get_selected_button(m), 1u);
    EXPECT_TRUE(lv_buttonmatrix_has_button_ctrl(m, 1, LV_BUTTONMATRIX_CTRL_CHECKED));
    EXPECT_FALSE(lv_buttonmatrix_has_button_ctrl(m, 2, LV_BUTTONMATRIX_CTRL_CHECKED));  // checked moved
    // The hidden button keeps the last unit of the second row, x 150 to 199, so this press hits
    // its place but sends no event.
    g_ptr = {true, 180, 70};  // on the hidden one: nothing
    Advance(30);
    g_ptr.pressed = false;
    Advance(30);
    EXPECT_EQ(ids.size(), 1u);
    lv_obj_delete(m);

    lv_obj_t* ta = lv_textarea_create(scr);
    lv_obj_set_pos(ta, 10, 10);
    lv_obj_set_width(ta, 300);
    lv_textarea_set_one_line(ta, true);
    lv_obj_t* kb = lv_keyboard_create(scr);
    lv_obj_set_size(kb, 320, 140);
    lv_keyboard_set_textarea(kb, ta);
    // The keys' areas are read before any time passes, so the layout has to be computed now.
    lv_obj_update_layout(kb);
    // Presses the centre of a key. The area is fetched on every tap, so it matches the map shown
    // at that moment, including after a mode change.
    auto tap = [&](uint32_t id) {
        lv_area_t a;
        lv_buttonmatrix_get_button_area(kb, id, &a);
        g_ptr = {true, (a.x1 + a.x2) / 2, (a.y1 + a.y2) / 2};
        Advance(30);
        g_ptr.pressed = false;
        Advance(30);
    };
    tap(1);   // q
    tap(12);  // ABC
    EXPECT_EQ(lv_keyboard_get_mode(kb), LV_KEYBOARD_MODE_TEXT_UPPER);
    tap(13);  // A
    tap(11);  // ⌫
    tap(14);  // S
    // q stays, A is removed by the backspace and S follows.
    EXPECT_STREQ(lv_textarea_get_text(ta), "qS");
    EXPECT_TRUE(Matches("lvgl_keyboard"));
    tap(12);  // abc
    EXPECT_EQ(lv_keyboard_get_mode(kb), LV_KEYBOARD_MODE_TEXT_LOWER);
    // The typing is done by this default handler, which is an ordinary event callback. Once it is
    // removed, the key can still be pressed but the text area is left alone.
    lv_obj_remove_event_cb(kb, lv_keyboard_def_event_cb);
    tap(1);
    EXPECT_STREQ(lv_textarea_get_text(ta), "qS");  // without the handler nothing is typed
}
