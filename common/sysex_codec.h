#pragma once
// Number and data forms of system-exclusive MIDI data, shared by fxcore and
// the panel firmware (header only): every produced byte is below 0x80.
#include <cstdint>

// u32 as five 7-bit groups, least significant first.
inline void Midi_PackU32(uint32_t v, uint8_t out[5])
{
    for (int i = 0; i < 5; ++i)
        out[i] = static_cast<uint8_t>((v >> (7 * i)) & 0x7F);
}

inline uint32_t Midi_UnpackU32(const uint8_t in[5])
{
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i)
        v |= static_cast<uint32_t>(in[i] & 0x7F) << (7 * i);
    return v;
}

// u64 as ten 7-bit groups, least significant first.
inline void Midi_PackU64(uint64_t v, uint8_t out[10])
{
    for (int i = 0; i < 10; ++i)
        out[i] = static_cast<uint8_t>((v >> (7 * i)) & 0x7F);
}

// A 14-bit pair: bits 0-6, then bits 7-13 (higher bits dropped).
inline void Midi_Pack14(uint32_t v, uint8_t out[2])
{
    out[0] = static_cast<uint8_t>(v & 0x7F);
    out[1] = static_cast<uint8_t>((v >> 7) & 0x7F);
}

inline uint32_t Midi_Unpack14(const uint8_t in[2])
{
    return static_cast<uint32_t>(in[0] & 0x7F) | static_cast<uint32_t>(in[1] & 0x7F) << 7;
}

// The bits of n bytes, least significant first, in groups of 7: input bit j
// becomes bit j mod 7 of output byte j div 7. Returns the output length.
inline uint32_t Midi_BitStream(const uint8_t* in, uint32_t n, uint8_t* out)
{
    const uint32_t bits = 8 * n;
    const uint32_t len = (bits + 6) / 7;
    for (uint32_t i = 0; i < len; ++i)
        out[i] = 0;
    for (uint32_t j = 0; j < bits; ++j)
        if (in[j / 8] >> (j % 8) & 1)
            out[j / 7] = static_cast<uint8_t>(out[j / 7] | 1u << (j % 7));
    return len;
}

// Patch images: 7-in-8 packing, one header byte per group of up to 7 data
// bytes, header bit 6 - k holding bit 7 of byte k. Returns the packed length.
inline uint32_t Midi_PackPatch(const uint8_t* in, uint32_t n, uint8_t* out)
{
    uint32_t o = 0;
    for (uint32_t at = 0; at < n; at += 7) {
        const uint32_t k = n - at < 7 ? n - at : 7;
        uint8_t head = 0;
        for (uint32_t i = 0; i < k; ++i)
            if (in[at + i] & 0x80)
                head = static_cast<uint8_t>(head | 1u << (6 - i));
        out[o++] = head;
        for (uint32_t i = 0; i < k; ++i)
            out[o++] = static_cast<uint8_t>(in[at + i] & 0x7F);
    }
    return o;
}

// The packed length of n image bytes.
inline uint32_t Midi_PackedPatchSize(uint32_t n)
{
    return n / 7 * 8 + (n % 7 ? n % 7 + 1 : 0);
}

// Unpacks the n packed bytes there are (a short last group gives its bytes);
// at most max bytes out. Returns the unpacked length.
inline uint32_t Midi_UnpackPatch(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t max)
{
    uint32_t o = 0;
    for (uint32_t at = 0; at < n && o < max;) {
        const uint8_t head = in[at++];
        for (uint32_t i = 0; i < 7 && at < n && o < max; ++i, ++at)
            out[o++] = static_cast<uint8_t>((in[at] & 0x7F) | ((head >> (6 - i)) & 1) << 7);
    }
    return o;
}

// The checksum of a patch image: the CRC-32 register without its final
// inversion (the complement of the standard CRC-32), in 7x5 form.
inline uint32_t Midi_PatchCrc(const uint8_t* in, uint32_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; ++i) {
        c ^= in[i];
        for (int b = 0; b < 8; ++b)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c;
}
