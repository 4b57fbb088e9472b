// fx_make_image: a small drawing description → an ARGB8888 lv_image_dsc_t
// (stride 4 × width). The pixels go into NAME.bin, which NAME.cpp takes in
// with the assembler's .incbin, so even large pictures compile at once.
//
// Description, one command a line ('#' starts a comment; colours #RRGGBB or #RRGGBBAA):
//   size W H
//   fill COLOUR
//   box X Y W H COLOUR [radius R] [border N COLOUR]
//   line X1 Y1 X2 Y2 WIDTH COLOUR [round]
//   circle CX CY R COLOUR [ring WIDTH]
//   arc CX CY R WIDTH START END COLOUR [round]
//   text X Y FONT COLOUR TEXT...
//   qr X Y MODULE COLOUR TEXT...
#include <qrencode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/lvgl/fonts/lv_fonts.h"
#include "platform/lvgl/host/lv_host.h"

namespace {
// Reads a picture description line by line, paints it into one ARGB8888 buffer and then writes the
// results. main holds the buffer and hands it to the LVGL drawing calls through a layer that
// points into it, so nothing can be drawn until the size command has made the buffer. The helpers
// parse colours and trailing text and report errors with their line. The output files are opened
// only after the whole description has been accepted, so a bad line leaves earlier results
// untouched.
struct Font {
    const char* name;
    const lv_font_t* font;
};
// The text command finds its font here by an exact, case-sensitive name, so a further font needs a
// row in this table before a description can use it.
const Font kFonts[] = {
    {"INTER_12_regular", &INTER_12_regular}, {"INTER_14_regular", &INTER_14_regular},
    {"INTER_16_regular", &INTER_16_regular}, {"INTER_16_bold", &INTER_16_bold},
    {"INTER_18_regular", &INTER_18_regular}, {"INTER_20_regular", &INTER_20_regular},
    {"INTER_20_bold", &INTER_20_bold},       {"INTER_24_regular", &INTER_24_regular},
    {"INTER_28_regular", &INTER_28_regular}, {"INTER_28_SemiBold", &INTER_28_SemiBold},
    {"INTER_40_bold", &INTER_40_bold},       {"INTER_42_bold", &INTER_42_bold},
    {"INTER_100_Bold", &INTER_100_Bold},
};

// Takes seven or nine characters with the hash. The eight-digit form carries opacity in its low
// byte: #FF800040 gives the colour FF8000 and opacity 0x40. The six-digit form is fully opaque.
bool Colour(const std::string& s, lv_color_t* c, lv_opa_t* opa)
{
    if (s.size() != 7 && s.size() != 9)
        return false;
    if (s[0] != '#')
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str() + 1, &end, 16);
    if (*end)
        return false;
    if (s.size() == 7) {
        *c = lv_color_hex(static_cast<uint32_t>(v));
        *opa = LV_OPA_COVER;
    } else {
        *c = lv_color_hex(static_cast<uint32_t>(v >> 8));
        *opa = static_cast<lv_opa_t>(v & 0xFF);
    }
    return true;
}

// Gives what the >> reads left of the line, without leading spaces but with inner spacing kept. A
// line with nothing more gives an empty string.
std::string Rest(std::istringstream& in)
{
    std::string r;
    std::getline(in, r);
    const std::size_t b = r.find_first_not_of(' ');
    return b == std::string::npos ? "" : r.substr(b);
}

int Fail(int line, const std::string& what)
{
    std::fprintf(stderr, "fx_make_image: line %d: %s\n", line, what.c_str());
    return 1;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string desc, name, out_dir, png;
    // Options come in pairs of name and value; a name without a value at the end is not looked at.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--in")
            desc = argv[i + 1];
        else if (a == "--name")
            name = argv[i + 1];
        else if (a == "--out-dir")
            out_dir = argv[i + 1];
        else if (a == "--png")
            png = argv[i + 1];
    }
    if (desc.empty() || name.empty() || out_dir.empty()) {
        std::fprintf(stderr, "usage: fx_make_image --in DESC --name NAME --out-dir DIR [--png FILE]\n");
        return 2;
    }
    // The name is pasted into C++ declarations, an assembler label and file names, so other
    // characters would break the generated source.
    for (char ch : name)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'))
            return Fail(0, "the name must be a C++ identifier");
    std::ifstream in(desc);
    if (!in)
        return Fail(0, "cannot read " + desc);
    int32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    lv_layer_t layer{};
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::istringstream ls(line);
        std::string cmd;
        if (!(ls >> cmd) || cmd[0] == '#')
            continue;
        if (cmd == "size") {
            // A buffer that already exists means a second size command, which is refused. The
            // limit of 4096 a side keeps the pixels within 64 MiB.
            if (!(ls >> w >> h) || w <= 0 || h <= 0 || w > 4096 || h > 4096 || !px.empty())
                return Fail(n, "size W H, once, first");
            // Zero bytes make the picture start fully transparent. The vector is not resized after
            // this, which keeps layer.buf valid for the later drawing commands.
            px.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
            layer.buf = px.data();
            layer.color_format = LV_COLOR_FORMAT_ARGB8888;
            layer.stride = static_cast<uint32_t>(w) * 4;
            // LVGL areas include their last pixel, hence the minus one.
            layer.buf_area = layer.clip_area = {0, 0, w - 1, h - 1};
            layer.opa = LV_OPA_COVER;
            continue;
        }
        if (px.empty())
            return Fail(n, "size comes first");
        std::string col;
        lv_color_t c;
        lv_opa_t opa;
        if (cmd == "fill") {
            if (!(ls >> col) || !Colour(col, &c, &opa))
                return Fail(n, "fill COLOUR");
            // Fill stores pixels directly instead of blending, so it replaces whatever was drawn
            // before, opacity included. The bytes lie in the order blue, green, red, alpha.
            for (std::size_t i = 0; i < px.size(); i += 4) {
                px[i] = c.blue;
                px[i + 1] = c.green;
                px[i + 2] = c.red;
                px[i + 3] = opa;
            }
        } else if (cmd == "box") {
            int32_t x, y, bw, bh;
            if (!(ls >> x >> y >> bw >> bh >> col) || !Colour(col, &c, &opa))
                return Fail(n, "box X Y W H COLOUR [radius R] [border N COLOUR]");
            lv_draw_rect_dsc_t d;
            lv_draw_rect_dsc_init(&d);
            d.bg_color = c;
            d.bg_opa = opa;
            std::string opt;
            // Options may come in either order, and a repeated one overwrites the earlier value.
            // An option whose values do not parse falls through to the error below.
            while (ls >> opt) {
                if (opt == "radius" && ls >> d.radius)
                    continue;
                std::string bc;
                if (opt == "border" && ls >> d.border_width >> bc && Colour(bc, &d.border_color, &d.border_opa))
                    continue;
                return Fail(n, "unknown box option " + opt);
            }
            // Both corners are inside the box: X 10 with W 20 covers columns 10 to 29.
            lv_area_t a{x, y, x + bw - 1, y + bh - 1};
            lv_draw_rect(&layer, &d, &a);
        } else if (cmd == "line") {
            lv_draw_line_dsc_t d;
            lv_draw_line_dsc_init(&d);
            if (!(ls >> d.p1.x >> d.p1.y >> d.p2.x >> d.p2.y >> d.width >> col) || !Colour(col, &d.color, &d.opa))
                return Fail(n, "line X1 Y1 X2 Y2 WIDTH COLOUR [round]");
            std::string opt;
            if (ls >> opt && opt == "round")
                d.round_start = d.round_end = true;
            lv_draw_line(&layer, &d);
        } else if (cmd == "circle") {
            int32_t cx, cy, r;
            if (!(ls >> cx >> cy >> r >> col) || !Colour(col, &c, &opa))
                return Fail(n, "circle CX CY R COLOUR [ring WIDTH]");
            std::string opt;
            int32_t ring = 0;
            if (ls >> opt && !(opt == "ring" && ls >> ring))
                return Fail(n, "circle ... ring WIDTH");
            lv_draw_arc_dsc_t d;
            lv_draw_arc_dsc_init(&d);
            d.center = {cx, cy};
            d.radius = static_cast<uint16_t>(r);
            // Without a ring the stroke is as wide as the radius and reaches the centre: R 20
            // gives width 20, while ring 4 gives width 4.
            d.width = ring > 0 ? ring : r;
            d.color = c;
            d.opa = opa;
            lv_draw_arc(&layer, &d);
        } else if (cmd == "arc") {
            lv_draw_arc_dsc_t d;
            lv_draw_arc_dsc_init(&d);
            int32_t cx, cy, r;
            if (!(ls >> cx >> cy >> r >> d.width >> d.start_angle >> d.end_angle >> col) || !Colour(col, &d.color, &d.opa))
                return Fail(n, "arc CX CY R WIDTH START END COLOUR [round]");
            d.center = {cx, cy};
            d.radius = static_cast<uint16_t>(r);
            std::string opt;
            if (ls >> opt && opt == "round")
                d.rounded = true;
            lv_draw_arc(&layer, &d);
        } else if (cmd == "text") {
            int32_t x, y;
            std::string font;
            if (!(ls >> x >> y >> font >> col) || !Colour(col, &c, &opa))
                return Fail(n, "text X Y FONT COLOUR TEXT");
            const lv_font_t* f = nullptr;
            for (const Font& k : kFonts)
                if (font == k.name)
                    f = k.font;
            if (!f)
                return Fail(n, "no font " + font);
            // The label descriptor keeps only a pointer into this string, so it has to live past
            // the draw call.
            const std::string t = Rest(ls);
            lv_draw_label_dsc_t d;
            lv_draw_label_dsc_init(&d);
            d.text = t.c_str();
            d.font = f;
            d.color = c;
            d.opa = opa;
            // This flag stops LVGL from wrapping at the area's width; long text runs on and is cut
            // at the picture's edge.
            d.flag = LV_TEXT_FLAG_EXPAND;
            lv_area_t a{x, y, w - 1, h - 1};
            lv_draw_label(&layer, &d, &a);
        } else if (cmd == "qr") {
            int32_t x, y, m;
            if (!(ls >> x >> y >> m >> col) || !Colour(col, &c, &opa) || m <= 0)
                return Fail(n, "qr X Y MODULE COLOUR TEXT");
            const std::string t = Rest(ls);
            // Version 0 lets the library pick the smallest symbol that holds the text at error
            // correction level M.
            QRcode* q = QRcode_encodeString(t.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
            if (!q)
                return Fail(n, "cannot encode the QR text");
            lv_draw_rect_dsc_t d;
            lv_draw_rect_dsc_init(&d);
            d.bg_color = c;
            d.bg_opa = opa;
            // Bit 0 of a module's byte means dark. Light modules and the quiet margin are not
            // painted, so the description has to provide a light background.
            for (int qy = 0; qy < q->width; ++qy)
                for (int qx = 0; qx < q->width; ++qx)
                    if (q->data[qy * q->width + qx] & 1) {
                        // With X 10 and MODULE 4, column 3 covers pixels 22 to 25 and column 4
                        // starts at 26, so neighbours touch without overlapping.
                        lv_area_t a{x + qx * m, y + qy * m, x + qx * m + m - 1, y + qy * m + m - 1};
                        lv_draw_rect(&layer, &d, &a);
                    }
            QRcode_free(q);
        } else {
            return Fail(n, "unknown command " + cmd);
        }
    }
    if (px.empty())
        return Fail(n, "no size");
    const std::string bin = out_dir + "/" + name + ".bin";
    FILE* f = std::fopen(bin.c_str(), "wb");
    // The close is checked too, because buffered data may fail to reach the disk only then.
    if (!f || std::fwrite(px.data(), 1, px.size(), f) != px.size() || std::fclose(f) != 0)
        return Fail(0, "cannot write " + bin);
    const std::string cpp = out_dir + "/" + name + ".cpp";
    f = std::fopen(cpp.c_str(), "w");
    if (!f)
        return Fail(0, "cannot write " + cpp);
    // The .incbin path is resolved when the generated file is assembled, so a relative output
    // directory must still be reachable from there. The separate extern declaration gives the
    // descriptor external linkage, which a const object at namespace scope lacks in C++.
    std::fprintf(f,
                 "// Made by fx_make_image from %s.\n#include \"platform/lvgl/lv_draw.h\"\n\n"
                 "asm(\".section .rodata\\n.balign 4\\n.global fx_image_%s\\nfx_image_%s:\\n.incbin \\\"%s\\\"\\n.previous\\n\");\n"
                 "extern \"C\" const uint8_t fx_image_%s[];\n\nextern const lv_image_dsc_t %s;\n"
                 "const lv_image_dsc_t %s = {\n    {LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_ARGB8888, 0, %d, %d, %d, 0}, %zu, fx_image_%s, nullptr,\n};\n",
                 desc.c_str(), name.c_str(), name.c_str(), bin.c_str(), name.c_str(), name.c_str(), name.c_str(), w, h, w * 4,
                 px.size(), name.c_str());
    if (std::fclose(f) != 0)
        return Fail(0, "cannot write " + cpp);
    // The PNG writer gets RGBA, so red and blue change places. This comes last: if it fails, the
    // .bin and .cpp already exist.
    if (!png.empty()) {
        std::vector<uint8_t> rgba(px.size());
        for (std::size_t i = 0; i < px.size(); i += 4) {
            rgba[i] = px[i + 2];
            rgba[i + 1] = px[i + 1];
            rgba[i + 2] = px[i];
            rgba[i + 3] = px[i + 3];
        }
        if (!LvHost_WritePng(png.c_str(), rgba.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h)))
            return Fail(0, "cannot write " + png);
    }
    return 0;
}
