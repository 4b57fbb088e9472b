#pragma once
// The canonical 44-byte PCM WAV header.
#include <cstdint>

constexpr uint32_t kWavHeaderBytes = 44;

// Fills header (little-endian): RIFF, data + 36, WAVE, fmt chunk of 16 bytes
// (format 1), channels, rate, byte rate, block align, bits, data chunk of
// samples x block align bytes. samples counts frames.
void Wav_MakeHeader(uint8_t header[kWavHeaderBytes], uint32_t samples, uint32_t rate, uint16_t channels,
                    uint16_t bits);
