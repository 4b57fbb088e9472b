#pragma once
// Helpers for the tests of the Bluetooth and USB feeds: stereo WAV files of
// two signals, and the level of one frequency in a stretch of a signal.
#include "support/fxcore/audio_model.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace audio_model {

// A 32-bit stereo WAV file of two signals.
inline bool WriteStereoWav(const std::string& path, const std::vector<double>& l, const std::vector<double>& r)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t bytes = static_cast<uint32_t>(l.size() * 8);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 8);
    u16(8);
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    for (std::size_t i = 0; i < l.size(); ++i) {
        const int32_t v[2] = {ToQ31(l[i]), ToQ31(r[i])};
        std::fwrite(v, 4, 2, f);
    }
    return std::fclose(f) == 0;
}

// Amplitude of the hz component of v[from .. from+len) (Goertzel; a sine of
// amplitude a on a whole number of cycles gives a).
inline double ToneLevel(const std::vector<double>& v, std::size_t from, std::size_t len, double hz)
{
    const double w = 2.0 * M_PI * hz / 48000.0;
    double re = 0, im = 0;
    for (std::size_t i = from; i < from + len && i < v.size(); ++i) {
        re += v[i] * std::cos(w * static_cast<double>(i));
        im += v[i] * std::sin(w * static_cast<double>(i));
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(len);
}

}  // namespace audio_model
