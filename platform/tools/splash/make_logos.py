#!/usr/bin/python3
"""Draws the splash screen's two logos, "GUITAR" (219 x 33) and "PROCESSOR"
(267 x 31), in DejaVu Sans Bold with FreeType (libfreetype through ctypes)
and writes them as RGB565 pixels, high byte first, to the splash screen's
splash_logos.inc (panelfw/Core/splash).
    make_logos.py [FONT]"""
import ctypes
import ctypes.util
import os
import sys

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
LOGOS = [("kSplashLogo0", "GUITAR", 219, 33), ("kSplashLogo1", "PROCESSOR", 267, 31)]
COLOUR = (235, 240, 255)  # a cold white


class Generic(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("finalizer", ctypes.c_void_p)]


class BBox(ctypes.Structure):
    _fields_ = [(n, ctypes.c_long) for n in ("xMin", "yMin", "xMax", "yMax")]


class Bitmap(ctypes.Structure):
    _fields_ = [("rows", ctypes.c_uint), ("width", ctypes.c_uint), ("pitch", ctypes.c_int),
                ("buffer", ctypes.POINTER(ctypes.c_ubyte)), ("num_grays", ctypes.c_ushort),
                ("pixel_mode", ctypes.c_ubyte), ("palette_mode", ctypes.c_ubyte), ("palette", ctypes.c_void_p)]


class GlyphSlot(ctypes.Structure):
    _fields_ = [("library", ctypes.c_void_p), ("face", ctypes.c_void_p), ("next", ctypes.c_void_p),
                ("glyph_index", ctypes.c_uint), ("generic", Generic), ("metrics", ctypes.c_long * 8),
                ("linearHoriAdvance", ctypes.c_long), ("linearVertAdvance", ctypes.c_long),
                ("advance", ctypes.c_long * 2), ("format", ctypes.c_uint), ("bitmap", Bitmap),
                ("bitmap_left", ctypes.c_int), ("bitmap_top", ctypes.c_int)]


class Face(ctypes.Structure):
    _fields_ = [("num_faces", ctypes.c_long), ("face_index", ctypes.c_long), ("face_flags", ctypes.c_long),
                ("style_flags", ctypes.c_long), ("num_glyphs", ctypes.c_long), ("family_name", ctypes.c_char_p),
                ("style_name", ctypes.c_char_p), ("num_fixed_sizes", ctypes.c_int),
                ("available_sizes", ctypes.c_void_p), ("num_charmaps", ctypes.c_int), ("charmaps", ctypes.c_void_p),
                ("generic", Generic), ("bbox", BBox), ("units_per_EM", ctypes.c_ushort),
                ("ascender", ctypes.c_short), ("descender", ctypes.c_short), ("height", ctypes.c_short),
                ("max_advance_width", ctypes.c_short), ("max_advance_height", ctypes.c_short),
                ("underline_position", ctypes.c_short), ("underline_thickness", ctypes.c_short),
                ("glyph", ctypes.POINTER(GlyphSlot))]


FT_LOAD_RENDER = 4


def glyphs(ft, face, text, px):
    """(coverage rows, width, height above base line, depth) of text at px."""
    if ft.FT_Set_Pixel_Sizes(face, 0, px):
        raise SystemExit("FT_Set_Pixel_Sizes failed")
    pen, marks = 0, []
    for ch in text:
        if ft.FT_Load_Char(face, ord(ch), FT_LOAD_RENDER):
            raise SystemExit("FT_Load_Char failed for %r" % ch)
        g = face.contents.glyph.contents
        bm = g.bitmap
        rows = [[bm.buffer[r * bm.pitch + c] for c in range(bm.width)] for r in range(bm.rows)]
        marks.append((pen + g.bitmap_left, g.bitmap_top, rows))
        pen += g.advance[0] >> 6
    left = min(x for x, _, _ in marks)
    right = max(x + (len(r[0]) if r else 0) for x, _, r in marks)
    top = max(t for _, t, _ in marks)
    bottom = min(t - len(r) for _, t, r in marks)
    return marks, right - left, left, top, top - bottom


def draw(ft, face, text, w, h):
    px = h
    while True:
        marks, width, left, top, height = glyphs(ft, face, text, px)
        if width <= w - 4 and height <= h - 2:
            break
        px -= 1
    canvas = [[0] * w for _ in range(h)]
    ox = (w - width) // 2 - left
    oy = (h - height) // 2 + top
    for x0, t, rows in marks:
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                x, y = ox + x0 + c, oy - t + r
                if 0 <= x < w and 0 <= y < h:
                    canvas[y][x] = max(canvas[y][x], v)
    out = bytearray()
    for row in canvas:
        for v in row:
            r, g, b = (k * v // 255 for k in COLOUR)
            p = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)
            out += bytes((p >> 8, p & 0xFF))
    return out


def main():
    font = sys.argv[1] if len(sys.argv) > 1 else FONT
    ft = ctypes.CDLL(ctypes.util.find_library("freetype") or "libfreetype.so.6")
    ft.FT_New_Face.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_long, ctypes.POINTER(ctypes.POINTER(Face))]
    ft.FT_Set_Pixel_Sizes.argtypes = [ctypes.POINTER(Face), ctypes.c_uint, ctypes.c_uint]
    ft.FT_Load_Char.argtypes = [ctypes.POINTER(Face), ctypes.c_ulong, ctypes.c_int32]
    lib = ctypes.c_void_p()
    face = ctypes.POINTER(Face)()
    if ft.FT_Init_FreeType(ctypes.byref(lib)) or ft.FT_New_Face(lib, font.encode(), 0, ctypes.byref(face)):
        raise SystemExit("cannot open " + font)
    lines = ["// Made by make_logos.py from DejaVu Sans Bold: RGB565, high byte first.", ""]
    for name, text, w, h in LOGOS:
        data = draw(ft, face, text, w, h)
        lines.append("alignas(4) const uint8_t %s[%d] = {" % (name, len(data)))
        for i in range(0, len(data), 24):
            lines.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 24]) + ",")
        lines.append("};")
        lines.append("")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "panelfw", "Core", "splash",
                       "splash_logos.inc")
    with open(out, "w") as f:
        f.write("\n".join(lines))
    print(out)


if __name__ == "__main__":
    main()
