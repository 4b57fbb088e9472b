// Makes the picture file that lies beside an effect or model file: an LVGL 9
// binary image, RGB565A8, 150 x 150, LZ4-compressed. The colours and pattern
// come from the name, so each effect gets a picture of its own.
//   fx_make_efx_picture OUT.lz4 NAME
#include "common/formats/effect_picture_block.h"

#include <lz4.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Turns a name into a round, ringed picture and writes it as a compressed image file. The name's
// hash picks the base colour and the number of rings, the pixel loop fills a colour plane and an
// alpha plane, and LZ4 packs both as one block. The little-endian header can only be written after
// packing, because it holds the packed size.
void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}

// 32-bit FNV-1a over the name's bytes: the same name gives the same picture on each run.
uint32_t Hash(const char* s)
{
    uint32_t h = 2166136261u;
    for (; *s; ++s)
        h = (h ^ static_cast<uint8_t>(*s)) * 16777619u;
    return h;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fx_make_efx_picture OUT.lz4 NAME\n");
        return 2;
    }
    const uint32_t h = Hash(argv[2]);
    const int side = kEffectPictureSide;
    std::vector<uint8_t> pixels(kEffectPicturePixels);
    const uint32_t r0 = (h >> 0) & 31, g0 = (h >> 5) & 63, b0 = (h >> 11) & 31;
    // Bits 0 to 15 went to the colour, so the ring count uses the upper half: 3 to 7.
    const int rings = 3 + static_cast<int>((h >> 16) % 5);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int dx = x - side / 2, dy = y - side / 2;
            const int d2 = dx * dx + dy * dy;
            // Dividing the squared distance gives rings of equal area, not equal width. With 4
            // rings, d2 = 2900 gives 11600 / 5625 = ring 2.
            const int ring = d2 * rings / (75 * 75);
            const uint32_t r = (r0 + 4u * static_cast<uint32_t>(ring)) & 31;
            const uint32_t g = (g0 + 8u * static_cast<uint32_t>(ring)) & 63;
            const uint32_t b = (b0 + 5u * static_cast<uint32_t>(ring)) & 31;
            const uint16_t c = static_cast<uint16_t>(r << 11 | g << 5 | b);
            const std::size_t at = static_cast<std::size_t>(y * side + x);
            pixels[2 * at] = static_cast<uint8_t>(c);
            pixels[2 * at + 1] = static_cast<uint8_t>(c >> 8);
            // Round: transparent outside the circle, a soft edge.
            const int edge = 75 * 75 - d2;
            // The alpha plane follows the two-byte colours. The edge fades by squared distance: d2
            // = 5325 leaves edge 300, so alpha 127.
            pixels[2u * side * side + at] = edge <= 0 ? 0 : edge >= 600 ? 255 : static_cast<uint8_t>(edge * 255 / 600);
        }
    }
    // The worst-case bound leaves room even for pixels that don't compress.
    std::vector<uint8_t> packed(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(pixels.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(pixels.data()), reinterpret_cast<char*>(packed.data()),
                                       static_cast<int>(pixels.size()), static_cast<int>(packed.size()));
    if (n <= 0) {
        std::fprintf(stderr, "fx_make_efx_picture: compression failed\n");
        return 1;
    }
    std::vector<uint8_t> file;
    file.push_back(kEffectPictureImageMagic);
    file.push_back(kEffectPictureFormat);
    Put16(file, 0);  // flags
    Put16(file, kEffectPictureSide);
    Put16(file, kEffectPictureSide);
    Put16(file, kEffectPictureStride);
    Put16(file, 0);
    Put32(file, kEffectPictureMethodLz4);
    Put32(file, static_cast<uint32_t>(n));
    Put32(file, kEffectPicturePixels);
    file.insert(file.end(), packed.begin(), packed.begin() + n);
    FILE* f = std::fopen(argv[1], "wb");
    // Buffered bytes may fail only at the close, so its result counts too.
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "fx_make_efx_picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
