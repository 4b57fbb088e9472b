#pragma once
// Streams made by liblz4 for the decoder tests and the fuzzer's seeds.
#include <lz4.h>

#include <cstdint>
#include <random>
#include <vector>

inline std::vector<char> Lz4Compress(const std::vector<char>& in)
{
    std::vector<char> out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(in.size()))));
    const int n = LZ4_compress_default(in.data(), out.data(), static_cast<int>(in.size()), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return out;
}

// 150 × 150 RGB565 pixels, then their alpha: smooth shading, a hard edge, flat areas.
inline std::vector<char> Lz4Picture()
{
    std::vector<char> px(67500);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 150; ++x) {
            const uint16_t c = static_cast<uint16_t>(((x / 5) << 11) | ((y / 3) << 5) | ((x + y) / 10 & 31));
            px[(y * 150 + x) * 2] = static_cast<char>(c & 0xFF);
            px[(y * 150 + x) * 2 + 1] = static_cast<char>(c >> 8);
            px[45000 + y * 150 + x] = static_cast<char>((x - 75) * (x - 75) + (y - 75) * (y - 75) < 4900 ? 255 : 0);
        }
    return px;
}

inline std::vector<char> Lz4Random(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<char> v(n);
    for (char& c : v)
        c = static_cast<char>(rng());
    return v;
}
