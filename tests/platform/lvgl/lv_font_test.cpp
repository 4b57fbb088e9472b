// The panel's fonts against HarfBuzz, and text measuring.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/lvgl/fonts/lv_fonts.h"

namespace {
// Ends in a slash because file names are appended directly, here and in the font tool's command
// line.
const char* kInter = "/usr/share/fonts/opentype/inter/";

// Advances in whole pixels of the glyphs of text, shaped with kerning only.
std::vector<int> HbAdvances(const std::string& face_file, int px, const std::vector<uint32_t>& cps)
{
    hb_blob_t* blob = hb_blob_create_from_file(face_file.c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    // Scaling by 64 gives positions in 1/64 pixel, so kerning is not lost to early rounding.
    hb_font_set_scale(font, px * 64, px * 64);
    hb_buffer_t* b = hb_buffer_create();
    hb_buffer_add_utf32(b, cps.data(), static_cast<int>(cps.size()), 0, static_cast<int>(cps.size()));
    // Sets direction and script from the text; shaping needs both.
    hb_buffer_guess_segment_properties(b);
    // Ligatures and contextual forms are off over the whole buffer, so that "fi" stays two glyphs
    // with an advance of its own for each; kerning is on.
    const hb_feature_t f[] = {{HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u}, {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u},
                              {HB_TAG('c', 'a', 'l', 't'), 0, 0, ~0u}, {HB_TAG('k', 'e', 'r', 'n'), 1, 0, ~0u}};
    hb_shape(font, b, f, 4);
    unsigned n = 0;
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &n);
    std::vector<int> out;
    // Rounds to the nearest pixel: 980 / 64 = 15.3 gives 15. The positions belong to the buffer,
    // so they are copied out before it is destroyed.
    for (unsigned i = 0; i < n; ++i)
        out.push_back(static_cast<int>(std::lround(pos[i].x_advance / 64.0)));
    hb_buffer_destroy(b);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

// Tells whether the face itself maps cp to a glyph; index 0 stands for a missing one. A file that
// cannot be opened gives false too.
bool FaceHas(const std::string& file, uint32_t cp)
{
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    bool has = false;
    if (!FT_New_Face(lib, file.c_str(), 0, &face)) {
        has = FT_Get_Char_Index(face, cp) != 0;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return has;
}
}  // namespace

TEST(Fonts, AdvancesAndKerningMatchHarfBuzz)
{
    const struct {
        const lv_font_t* font;
        const char* file;
        int px, line_height, base_line;
    } fonts[] = {{&INTER_24_regular, "Inter-Regular.otf", 24, 28, 6}, {&INTER_42_bold, "Inter-Bold.otf", 42, 50, 10}};
    // Makes sure that at least one pair is really kerned; with zero kerning throughout, the
    // comparisons below would prove little.
    bool any_kern = false;
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.file);
        EXPECT_EQ(lv_font_get_line_height(f.font), f.line_height);
        EXPECT_EQ(f.font->base_line, f.base_line);
        for (const char* pair : {"AV", "To", "fi"}) {
            SCOPED_TRACE(pair);
            // Goes through uint8_t so that a char is not sign-extended into a huge code point.
            const uint32_t a = static_cast<uint8_t>(pair[0]), b = static_cast<uint8_t>(pair[1]);
            const std::vector<int> hb = HbAdvances(std::string(kInter) + f.file, f.px, {a, b});
            ASSERT_EQ(hb.size(), 2u);  // no ligature
            // The first glyph's advance includes the kerning towards the second, so the next
            // letter has to be passed along. For the last letter 0 means that nothing follows.
            EXPECT_EQ(lv_font_get_glyph_width(f.font, a, b), hb[0]);
            EXPECT_EQ(lv_font_get_glyph_width(f.font, b, 0), hb[1]);
            any_kern |= lv_font_get_kerning(f.font, a, b) != 0;
            const std::string s(pair);
            EXPECT_EQ(lv_text_get_width(s.c_str(), 2, f.font, 0), hb[0] + hb[1]);
            // Letter spacing counts between letters and not after the last: two letters add 3, not
            // 6.
            EXPECT_EQ(lv_text_get_width(s.c_str(), 2, f.font, 3), hb[0] + hb[1] + 3);
        }
    }
    EXPECT_TRUE(any_kern);
}

TEST(Fonts, SymbolsAreIntersAndNotesSymbolas)
{
    const std::string inter = std::string(kInter) + "Inter-Regular.otf";
    // Symbols that the text face has itself, so the built font must contain them as well.
    for (uint32_t cp : {0x26A0u, 0x25CFu, 0x25B6u, 0x25A0u, 0x21E7u, 0x2B06u, 0x232Bu, 0x2026u}) {
        EXPECT_TRUE(FaceHas(inter, cp)) << std::hex << cp;
        EXPECT_NE(lv_font_get_glyph(&INTER_24_regular, cp, nullptr), nullptr) << std::hex << cp;
    }
    // Absent from Inter but present in the built font, so these glyphs come from another face.
    // They also lie above 0xFFFF, which checks that the lookup copes with code points wider than
    // 16 bits.
    for (uint32_t cp = 0x1D15E; cp <= 0x1D162; ++cp) {
        EXPECT_FALSE(FaceHas(inter, cp)) << std::hex << cp;
        const lv_font_glyph_t* g = lv_font_get_glyph(&INTER_24_regular, cp, nullptr);
        ASSERT_NE(g, nullptr) << std::hex << cp;
        // Asks for a visible height, so that an empty glyph does not pass.
        EXPECT_GT(g->box_h, 10);
    }
}

TEST(Fonts, AGlyphInNoFaceFailsTheBuild)
{
    // Passes one face and a character it lacks. The exit status is what a build step would stop
    // on; output and messages are thrown away.
    const std::string cmd = std::string(FX_MAKE_FONT) + " --face " + kInter +
                            "Inter-Regular.otf --size 20 --line-height 24 --base-line 5 --name X --text \"\xe6\xbc\xa2\" "
                            "--out /dev/null 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    EXPECT_NE(rc, 0);
}

TEST(Text, SizesAndBrokenUtf8)
{
    const lv_font_t* f = &INTER_24_regular;
    lv_point_t s;
    // Empty text still takes the height of one line.
    lv_text_get_size(&s, "", f, 0, 0, 1000, LV_TEXT_FLAG_NONE);
    EXPECT_EQ(s.y, 28);
    EXPECT_EQ(s.x, 0);
    // Line spacing goes between lines: two lines have one gap, 28 * 2 + 4 = 60.
    lv_text_get_size(&s, "ab\ncd", f, 0, 4, 1000, LV_TEXT_FLAG_NONE);
    EXPECT_EQ(s.y, 28 * 2 + 4);
    const int32_t one = lv_text_get_width("Hello world", 11, f, 0);
    // One pixel less than the text needs is just enough to force a break.
    lv_text_get_size(&s, "Hello world", f, 0, 0, one - 1, LV_TEXT_FLAG_NONE);
    EXPECT_EQ(s.y, 56);  // wrapped at the space
    // EXPAND ignores the maximum width, so the same text stays on one line.
    lv_text_get_size(&s, "Hello world", f, 0, 0, one - 1, LV_TEXT_FLAG_EXPAND);
    EXPECT_EQ(s.y, 28);
    EXPECT_EQ(s.x, one);
    // Broken sequences are skipped: a lone continuation byte, a cut sequence, an overlong form.
    const char bad[] = "a\x80" "b\xe2\x82" "c\xc0\xaf" "d";
    uint32_t i = 0;
    std::vector<uint32_t> cps;
    // The loop ends on the 0 returned at the terminator. A broken sequence must therefore not come
    // back as 0, or the letters after it would be missing.
    for (uint32_t c; (c = lv_text_utf8_next(bad, &i));)
        cps.push_back(c);
    EXPECT_EQ(cps, (std::vector<uint32_t>{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(lv_text_utf8_length("\xe2\x9a\xa0x"), 2u);
    // The length is in bytes: nine here against four, yet both must measure the same.
    EXPECT_EQ(lv_text_get_width(bad, sizeof bad - 1, f, 0), lv_text_get_width("abcd", 4, f, 0));
}
