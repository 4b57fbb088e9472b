/*
 * Lays out a RIFF/WAVE header for integer PCM, with numbers stored low byte first by shifts, so
 * the host's byte order does not matter. The caller supplies kWavHeaderBytes bytes and writes the
 * sample data itself.
 */
#include "fxcore/core/wav.h"

#include <cstring>

namespace {

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void Wav_MakeHeader(uint8_t h[kWavHeaderBytes], uint32_t samples, uint32_t rate, uint16_t channels, uint16_t bits)
{
    // Bytes of one sample across the channels: 2 channels of 24 bits give 6.
    const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
    const uint32_t data = samples * align;
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
    Put32(h + 4, data + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, channels);
    Put32(h + 24, rate);
    Put32(h + 28, rate * align);
    Put16(h + 32, align);
    Put16(h + 34, bits);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, data);
}
