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
// The 7-bit forms of the system-exclusive editor protocol, shared by the
// panel and fxcore: numbers in 7-bit groups (least significant first), the
// seven-in-eight packing in both bit orders, and the two CRC conventions.
#include <cstddef>
#include <cstdint>

// Sums (group & 0x7F) << (7 * i) over `groups` bytes; bits above 31 are lost.
uint32_t SysEx_Decode7(const uint8_t* bytes, uint32_t groups);
// 14-bit value in two groups.
void SysEx_Encode14(uint32_t value, uint8_t* out2);
// 32-bit value in five groups (the last holds bits 28-31).
void SysEx_Encode32(uint32_t value, uint8_t* out5);
// 64-bit value (low, high) in ten groups: nine of 7 bits, then bit 63.
void SysEx_Encode64(uint32_t low, uint32_t high, uint8_t* out10);

// Packed length of n bytes: 8 per whole group of 7, k + 1 for a last group of k.
uint32_t SysEx_PackedLength(uint32_t n);
// MSB-first packing: bit 6 of a group's top-bits byte is its first byte's top
// bit. Returns the packed length.
uint32_t SysEx_PackMsb(uint8_t* dst, const uint8_t* src, uint32_t n);
// MSB-first unpacking of `packed` bytes: decoded length, or -1 as soon as the
// output would pass `capacity`.
int32_t SysEx_UnpackMsb(uint8_t* dst, uint32_t capacity, const uint8_t* src, uint32_t packed);
// LSB-first packing (bit 0 carries the first byte's top bit) and unpacking.
uint32_t SysEx_Pack7Lsb(uint8_t* dst, const uint8_t* src, uint32_t n);
int32_t SysEx_Unpack7Lsb(uint8_t* dst, uint32_t capacity, const uint8_t* src, uint32_t packed);

// IEEE 802.3 CRC-32 of n bytes (no bytes: 0); the file CRC.
uint32_t SysEx_Crc32(const void* bytes, size_t n);
// The dump CRC: the register before the final inversion (no bytes: 0xFFFFFFFF).
uint32_t SysEx_DumpCrc(const void* bytes, size_t n);
// The running register of a dump CRC: start 0xFFFFFFFF, feed, send as is.
constexpr uint32_t kSysExCrcStart = 0xFFFFFFFFu;
uint32_t SysEx_CrcFeed(uint32_t reg, const void* bytes, size_t n);
