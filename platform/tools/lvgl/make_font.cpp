// fx_make_font: an OpenType face at a pixel size → C++ source of an lv_font_t
// with 4-bit glyph bitmaps and advances and kerning pairs in whole pixels.
// Glyphs the face lacks come from the fallback faces; a glyph in no face fails.
// Advances and kerning come from HarfBuzz (kerning only: no ligatures or
// contextual forms), so pairs kept in GPOS count too.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
// Renders a set of code points into a font's tables and prints them as C++ source. FreeType gives
// the bitmaps and their boxes, while HarfBuzz gives the advances and kerning at the same pixel
// size, so each face is held open in both libraries. Face 0 is the main one, and the later faces
// only fill in glyphs missing from those before. Everything is gathered in memory before the
// output file is opened.
struct Face {
    std::string path;
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
};

// Box and offsets are in pixels; ofs_y is the bottom of the box measured up from the base line, so
// it is negative for descenders.
struct Glyph {
    uint32_t cp;
    int face;
    int adv;
    int box_w, box_h, ofs_x, ofs_y;
    std::vector<uint8_t> bits;  // 4-bit, rows of whole bytes
};

// Ligatures and contextual forms are off so that a pair stays two glyphs and its advances can be
// compared with single ones. The range 0 to ~0u covers the whole text.
const hb_feature_t kFeatures[] = {
    {HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u}, {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u},
    {HB_TAG('c', 'a', 'l', 't'), 0, 0, ~0u}, {HB_TAG('d', 'l', 'i', 'g'), 0, 0, ~0u},
    {HB_TAG('r', 'l', 'i', 'g'), 0, 0, ~0u}, {HB_TAG('k', 'e', 'r', 'n'), 1, 0, ~0u},
};

// Gives back 1, so main can report and leave in one statement.
int Fail(const char* what, const std::string& detail = "")
{
    std::fprintf(stderr, "fx_make_font: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    return 1;
}

// Advances (26.6 pixels) of the glyphs HarfBuzz makes of the code points.
std::vector<hb_position_t> Shape(hb_font_t* font, const std::vector<uint32_t>& cps)
{
    hb_buffer_t* b = hb_buffer_create();
    hb_buffer_add_utf32(b, cps.data(), static_cast<int>(cps.size()), 0, static_cast<int>(cps.size()));
    // Fills in script and direction, which shaping needs.
    hb_buffer_guess_segment_properties(b);
    hb_shape(font, b, kFeatures, sizeof kFeatures / sizeof kFeatures[0]);
    unsigned n = 0;
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &n);
    std::vector<hb_position_t> adv;
    // Copied out, because the positions belong to the buffer destroyed below.
    for (unsigned i = 0; i < n; ++i)
        adv.push_back(pos[i].x_advance);
    hb_buffer_destroy(b);
    return adv;
}

// 26.6 to whole pixels, halves away from zero: 96 is 1.5 and gives 2, -96 gives -2.
int Round26(hb_position_t v) { return static_cast<int>(std::lround(v / 64.0)); }

std::vector<uint32_t> Utf8ToCps(const std::string& s)
{
    std::vector<uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        // The lead byte gives the length, and each following byte adds six bits. C3 A9 gives 3,
        // then 3 << 6 | 0x29 = 0xE9. The input has to be valid UTF-8; a sequence cut short by the
        // end of the string stops at the bound.
        int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

void Usage()
{
    std::fprintf(stderr,
                 "usage: fx_make_font --face FILE [--fallback FILE]... --size PX --line-height N --base-line N\n"
                 "                    --name NAME (--text UTF8 | --range FIRST-LAST)... --out FILE.cpp\n");
}
}  // namespace

int main(int argc, char** argv)
{
    std::vector<Face> faces;
    int size = 0, line_height = -1, base_line = -1;
    std::string name, out;
    // A set drops duplicates and sorts, so glyphs and kerning pairs come out in ascending code
    // order.
    std::set<uint32_t> wanted;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](std::string* v) {
            // A missing value makes the option's test fail, and the chain ends in the usage text.
            if (i + 1 >= argc)
                return false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        if ((a == "--face" || a == "--fallback") && next(&v)) {
            // Fails for a second --face and for a --fallback before the first one, so index 0 is
            // the main face.
            if ((a == "--face") != faces.empty())
                return Fail("--face comes first, once");
            faces.push_back({v});
        } else if (a == "--size" && next(&v)) {
            size = std::atoi(v.c_str());
        } else if (a == "--line-height" && next(&v)) {
            line_height = std::atoi(v.c_str());
        } else if (a == "--base-line" && next(&v)) {
            base_line = std::atoi(v.c_str());
        } else if (a == "--name" && next(&v)) {
            name = v;
        } else if (a == "--out" && next(&v)) {
            out = v;
        } else if (a == "--text" && next(&v)) {
            for (uint32_t cp : Utf8ToCps(v))
                wanted.insert(cp);
        } else if (a == "--range" && next(&v)) {
            const std::size_t dash = v.find('-');
            if (dash == std::string::npos)
                return Fail("bad range", v);
            const uint32_t lo = std::strtoul(v.substr(0, dash).c_str(), nullptr, 0);
            const uint32_t hi = std::strtoul(v.substr(dash + 1).c_str(), nullptr, 0);
            // The upper limit also keeps the loop's counter from wrapping past hi.
            if (lo > hi || hi > 0x10FFFF)
                return Fail("bad range", v);
            for (uint32_t c = lo; c <= hi; ++c)
                wanted.insert(c);
        } else {
            Usage();
            return 2;
        }
    }
    if (faces.empty() || size <= 0 || size > 255 || line_height < 0 || base_line < 0 || name.empty() || out.empty() ||
        wanted.empty()) {
        Usage();
        return 2;
    }
    for (char ch : name)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'))
            return Fail("the name must be a C++ identifier", name);

    FT_Library lib;
    if (FT_Init_FreeType(&lib))
        return Fail("FreeType does not start");
    for (Face& f : faces) {
        if (FT_New_Face(lib, f.path.c_str(), 0, &f.ft) || FT_Set_Pixel_Sizes(f.ft, 0, static_cast<FT_UInt>(size)))
            return Fail("cannot open the face", f.path);
        hb_blob_t* blob = hb_blob_create_from_file(f.path.c_str());
        hb_face_t* face = hb_face_create(blob, 0);
        f.hb = hb_font_create(face);
        // The scale is in 1/64 pixel, so advances come out as 26.6 pixels to match FreeType's
        // size.
        hb_font_set_scale(f.hb, size * 64, size * 64);
        // The font keeps its own reference to the face, and the face to the blob, so these can go
        // now.
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }

    std::vector<Glyph> glyphs;
    std::map<uint32_t, int> advance26;
    for (uint32_t cp : wanted) {
        int fi = -1;
        FT_UInt index = 0;
        // The first face on the command line that has the glyph wins; index 0 means the face lacks
        // it.
        for (std::size_t k = 0; k < faces.size() && fi < 0; ++k) {
            index = FT_Get_Char_Index(faces[k].ft, cp);
            if (index)
                fi = static_cast<int>(k);
        }
        if (fi < 0) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "U+%04X", cp);
            return Fail("no face has the glyph", buf);
        }
        FT_Face ft = faces[static_cast<std::size_t>(fi)].ft;
        if (FT_Load_Glyph(ft, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT))
            return Fail("cannot render a glyph");
        // The bitmap lives in the face's glyph slot and is replaced by the next load, so it is
        // converted at once.
        const FT_Bitmap& bm = ft->glyph->bitmap;
        // bitmap_top is the height of the top row over the base line: top 10 with 14 rows gives
        // ofs_y -4.
        Glyph g{cp, fi, 0, static_cast<int>(bm.width), static_cast<int>(bm.rows), ft->glyph->bitmap_left,
                ft->glyph->bitmap_top - static_cast<int>(bm.rows), {}};
        if (g.box_w > 255 || g.box_h > 255 || g.ofs_x < -128 || g.ofs_x > 127 || g.ofs_y < -128 || g.ofs_y > 127)
            return Fail("glyph too large for the font format");
        // An odd width is padded to a whole byte: 7 pixels take 4 bytes.
        const int row_bytes = (g.box_w + 1) / 2;
        g.bits.assign(static_cast<std::size_t>(row_bytes * g.box_h), 0);
        for (int y = 0; y < g.box_h; ++y)
            for (int x = 0; x < g.box_w; ++x) {
                const int v8 = bm.buffer[y * bm.pitch + x];
                // Rounds 0..255 to 0..15, as 255 / 15 = 17: 128 gives 136 / 17 = 8.
                const int v4 = std::min(15, (v8 + 8) / 17);
                // Even columns take the high half of the byte, odd ones the low half.
                g.bits[static_cast<std::size_t>(y * row_bytes + x / 2)] |= static_cast<uint8_t>(x & 1 ? v4 : v4 << 4);
            }
        const std::vector<hb_position_t> a = Shape(faces[static_cast<std::size_t>(fi)].hb, {cp});
        advance26[cp] = a.empty() ? 0 : a[0];
        g.adv = Round26(advance26[cp]);
        glyphs.push_back(std::move(g));
    }

    // Kerning of pairs of the main face: the pair's first advance minus the
    // glyph's own, both in whole pixels.
    struct Kern {
        uint32_t l, r;
        int v;
    };
    std::vector<Kern> kerns;
    for (const Glyph& a : glyphs) {
        // Both glyphs must come from the main face, because a pair is shaped with one font.
        if (a.face != 0)
            continue;
        for (const Glyph& b : glyphs) {
            if (b.face != 0)
                continue;
            const std::vector<hb_position_t> p = Shape(faces[0].hb, {a.cp, b.cp});
            // Any other count means the advances no longer belong to the two code points.
            if (p.size() != 2)
                continue;
            // An advance of 9.6 rounds to 10; kerned to 8.9 it rounds to 9, so k is -1. Kerning
            // that rounds away is left out.
            const int k = Round26(p[0]) - a.adv;
            if (k != 0)
                kerns.push_back({a.cp, b.cp, std::clamp(k, -128, 127)});
        }
    }

    FILE* f = std::fopen(out.c_str(), "w");
    if (!f)
        return Fail("cannot write", out);
    std::fprintf(f, "// Made by fx_make_font from %s at %d px.\n#include \"platform/lvgl/lv_font.h\"\n\nnamespace {\n",
                 faces[0].path.c_str(), size);
    std::fprintf(f, "const uint8_t kBitmap[] = {");
    uint32_t offset = 0;
    std::vector<uint32_t> offsets;
    int col = 0;
    for (const Glyph& g : glyphs) {
        // Where the glyph's first byte lies in kBitmap; it has to grow by exactly the bytes
        // printed.
        offsets.push_back(offset);
        for (uint8_t b : g.bits) {
            std::fprintf(f, "%s0x%02x,", col++ % 20 == 0 ? "\n    " : "", b);
        }
        offset += static_cast<uint32_t>(g.bits.size());
    }
    // With only blank glyphs, such as a space, the array would have no elements, which standard
    // C++ doesn't allow.
    if (offset == 0)
        std::fprintf(f, "0");
    std::fprintf(f, "\n};\nconst lv_font_glyph_t kGlyphs[] = {\n");
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        std::fprintf(f, "    {0x%X, %u, %d, %d, %d, %d, %d},\n", g.cp, offsets[i], g.adv, g.box_w, g.box_h, g.ofs_x, g.ofs_y);
    }
    std::fprintf(f, "};\n");
    if (!kerns.empty()) {
        std::fprintf(f, "const lv_font_kern_t kKerns[] = {\n");
        for (const Kern& k : kerns)
            std::fprintf(f, "    {0x%X, 0x%X, %d},\n", k.l, k.r, k.v);
        std::fprintf(f, "};\n");
    }
    // The extern line comes first because a const object at namespace scope would otherwise be
    // visible only in its own source file.
    std::fprintf(f, "}  // namespace\n\nextern const lv_font_t %s;\nconst lv_font_t %s = {\n    kGlyphs, %zu, kBitmap, %s, %zu, %d, %d, nullptr, \"%s\",\n};\n",
                 name.c_str(), name.c_str(), glyphs.size(), kerns.empty() ? "nullptr" : "kKerns", kerns.size(),
                 line_height, base_line, name.c_str());
    // Buffered output may fail only here, so the close decides the exit code.
    const bool ok = std::fclose(f) == 0;
    for (Face& fc : faces) {
        hb_font_destroy(fc.hb);
        FT_Done_Face(fc.ft);
    }
    FT_Done_FreeType(lib);
    return ok ? 0 : Fail("cannot write", out);
}
