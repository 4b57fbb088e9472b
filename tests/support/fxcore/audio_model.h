#pragma once
// Test helpers for the audio engine: the linear response of the fixed filters
// between the guitar jack and output 1, the simulated front end, and WAV files.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace audio_model {

// What the analogue front end puts on capture 0 for a jack sample s: the
// left channel 23.66 dB hotter (clipped), the right channel as it is.
inline int32_t ToQ31(double v)
{
    const double s = std::nearbyint(v * 2147483648.0);
    return s >= 2147483647.0 ? INT32_MAX : (s <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(s));
}
inline int32_t HotLeft(double s)
{
    const double v = s * (2147483648.0 / 140906123.0);
    return ToQ31(v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v));
}

// The jack-to-output response for signals below the blend threshold: the
// input DC blocker and left-channel biquad, then the three output sections.
class Chain {
public:
    double Run(double x)
    {
        const double q = 4.0 / 2147483648.0;
        auto w = [q](uint32_t b) { return static_cast<int32_t>(b) * q; };
        double y = w(0x1FFF76C0) * x + w(0xE0008940) * dcx_ + w(0x1FFEED80) * dcy_;
        dcx_ = x;
        dcy_ = y;
        double z = w(0x0AE15ED8) * y + w(0xFDEFFC34) * bx1_ + w(0xFFDF5300) * bx2_ + w(0x11962660) * by1_ +
                   w(0x05B8F474) * by2_;
        bx2_ = bx1_;
        bx1_ = y;
        by2_ = by1_;
        by1_ = z;
        for (int k = 0; k < 3; ++k) {
            static const uint32_t c[3][3] = {{0x4001673E, 0xBF97F082, 0x3E291026},
                                             {0x3F8EC748, 0x3DAAEADF, 0xBE4BAFAF},
                                             {0x3F7FFF92, 0xBF7FFF92, 0x3F7FFF24}};
            const double o = std::bit_cast<float>(c[k][0]) * z + std::bit_cast<float>(c[k][1]) * ox_[k] +
                             std::bit_cast<float>(c[k][2]) * oy_[k];
            ox_[k] = z;
            oy_[k] = o;
            z = o;
        }
        return z;
    }

private:
    double dcx_ = 0, dcy_ = 0, bx1_ = 0, bx2_ = 0, by1_ = 0, by2_ = 0;
    double ox_[3] = {}, oy_[3] = {};
};

// A deterministic noise signal of peak amplitude a.
inline std::vector<double> Noise(std::size_t n, double a, uint32_t seed = 12345)
{
    std::vector<double> v(n);
    uint32_t x = seed;
    for (auto& s : v) {
        x = x * 1664525u + 1013904223u;
        s = a * ((x >> 8) / 8388608.0 - 1.0);
    }
    return v;
}

// A sine of amplitude a and frequency hz, n frames.
inline std::vector<double> Sine(std::size_t n, double hz, double a)
{
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = a * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 48000.0);
    return v;
}

struct Wav {
    uint32_t channels = 0, bits = 0, rate = 0;
    std::vector<std::vector<double>> ch;  // per channel, full scale 1.0
};

inline bool ReadWav(const std::string& path, Wav* out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> d;
    uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        d.insert(d.end(), buf, buf + n);
    std::fclose(f);
    auto le32 = [&](std::size_t p) { return d[p] | d[p + 1] << 8 | d[p + 2] << 16 | uint32_t(d[p + 3]) << 24; };
    auto le16 = [&](std::size_t p) { return uint32_t(d[p] | d[p + 1] << 8); };
    if (d.size() < 44 || std::memcmp(d.data(), "RIFF", 4) || std::memcmp(d.data() + 8, "WAVE", 4))
        return false;
    std::size_t p = 12;
    while (p + 8 <= d.size()) {
        const uint32_t len = le32(p + 4);
        if (!std::memcmp(d.data() + p, "fmt ", 4)) {
            out->channels = le16(p + 10);
            out->rate = le32(p + 12);
            out->bits = le16(p + 22);
        } else if (!std::memcmp(d.data() + p, "data", 4)) {
            const uint32_t bps = out->bits / 8, frame = bps * out->channels;
            if (!frame)
                return false;
            const std::size_t frames = std::min<std::size_t>(len, d.size() - p - 8) / frame;
            out->ch.assign(out->channels, std::vector<double>(frames));
            for (std::size_t i = 0; i < frames; ++i)
                for (uint32_t c = 0; c < out->channels; ++c) {
                    const std::size_t q = p + 8 + i * frame + c * bps;
                    int32_t v = bps == 4 ? static_cast<int32_t>(le32(q)) : static_cast<int32_t>(le16(q) << 16);
                    out->ch[c][i] = v / 2147483648.0;
                }
            return true;
        }
        p += 8 + len + (len & 1);
    }
    return false;
}

// Writes a 48000 Hz WAV of integer PCM (bits 16, 24 or 32) with the signal in
// every channel, or any header asked for (format 3 for float, other rates).
inline bool WriteWav(const std::string& path, const std::vector<double>& s, uint32_t channels = 1,
                     uint32_t bits = 16, uint32_t rate = 48000, uint32_t format = 1)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32_t bps = bits / 8, bytes = static_cast<uint32_t>(s.size()) * bps * channels;
    auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto put16 = [&](uint32_t v) {
        uint16_t x = static_cast<uint16_t>(v);
        std::fwrite(&x, 2, 1, f);
    };
    std::fwrite("RIFF", 1, 4, f);
    put32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(16);
    put16(format);
    put16(channels);
    put32(rate);
    put32(rate * bps * channels);
    put16(bps * channels);
    put16(bits);
    std::fwrite("data", 1, 4, f);
    put32(bytes);
    for (double v : s) {
        const int32_t q = ToQ31(v);
        for (uint32_t c = 0; c < channels; ++c) {
            const uint32_t u = static_cast<uint32_t>(q);
            if (bits == 16)
                put16(u >> 16);
            else if (bits == 24) {
                const uint8_t b[3] = {uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
                std::fwrite(b, 1, 3, f);
            } else if (bits == 32)
                put32(u);
            else
                std::fputc(static_cast<int>((u >> 24) ^ 0x80), f);
        }
    }
    std::fclose(f);
    return true;
}

}  // namespace audio_model
