/*
 * Builds a WAV header in the caller's buffer by writing each field at its fixed offset, without
 * touching a file or the samples.
 */
#include "common/formats/le_bytes.h"
#include "fxcore/core/base/wav.h"

#include <cstring>

namespace {

}  // namespace

void Wav_MakeHeader(uint8_t h[kWavHeaderBytes], uint32_t samples, uint32_t rate, uint16_t channels, uint16_t bits)
{
    const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
    // 48000 frames of 2 channels at 16 bits: align is 4, data is 192000 and the RIFF size is
    // 192036, the file without its first 8 bytes.
    const uint32_t data = samples * align;
    std::memcpy(h, "RIFF", 4);
    LeBytes_Put32(h + 4, data + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    LeBytes_Put32(h + 16, 16);
    LeBytes_Put16(h + 20, 1);
    LeBytes_Put16(h + 22, channels);
    LeBytes_Put32(h + 24, rate);
    LeBytes_Put32(h + 28, rate * align);
    LeBytes_Put16(h + 32, align);
    LeBytes_Put16(h + 34, bits);
    std::memcpy(h + 36, "data", 4);
    LeBytes_Put32(h + 40, data);
}
