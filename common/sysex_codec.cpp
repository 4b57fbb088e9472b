/*
 * Converts between 8-bit data and the 7-bit bytes that system-exclusive messages can carry, and
 * computes the two CRC forms. Numbers are cut into 7-bit groups, and the patch-number pair is
 * built on those helpers. Both block packings run through one Pack and Unpack template pair; they
 * differ only in the function that maps a byte's place in its group to a bit of the leading byte.
 * Nothing here keeps state. Only unpacking checks the output size, so elsewhere the caller
 * provides the room.
 */
#include "common/sysex_codec.h"

#include "common/crc32.h"

uint32_t SysEx_Decode7(const uint8_t* bytes, uint32_t groups)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < groups; i++) {
        const uint32_t shift = 7 * i;
        // Group 4 still fits with its low four bits at shift 28; from group 5 on the shift would
        // be 35 or more, which is undefined for a 32-bit value.
        if (shift < 32)
            v |= static_cast<uint32_t>(bytes[i] & 0x7F) << shift;
    }
    return v;
}

void SysEx_Encode14(uint32_t value, uint8_t* out2)
{
    out2[0] = value & 0x7F;
    out2[1] = (value >> 7) & 0x7F;
}

void SysEx_Encode32(uint32_t value, uint8_t* out5)
{
    for (uint32_t i = 0; i < 5; i++)
        out5[i] = (value >> (7 * i)) & 0x7F;
}

void SysEx_Encode64(uint32_t low, uint32_t high, uint8_t* out10)
{
    const uint64_t v = static_cast<uint64_t>(high) << 32 | low;
    for (uint32_t i = 0; i < 10; i++)
        out10[i] = (v >> (7 * i)) & 0x7F;
}

uint32_t SysEx_DecodePatchNumber(const uint8_t* six)
{
    return 200 * SysEx_Decode7(six, 2) + 10 * SysEx_Decode7(six + 2, 2) + SysEx_Decode7(six + 4, 2);
}

void SysEx_EncodePatchNumber(uint32_t patch, uint8_t* six)
{
    // Patch 1234 splits into 6, 3 and 4 and becomes 06 00 03 00 04 00; decoding gives 200 * 6 + 10
    // * 3 + 4.
    SysEx_Encode14(patch / 200, six);
    SysEx_Encode14((patch % 200) / 10, six + 2);
    SysEx_Encode14(patch % 10, six + 4);
}

uint32_t SysEx_PackedLength(uint32_t n)
{
    // For 9588 bytes: 1369 whole groups give 10952, the last 5 bytes give 6 more, 10958 in all.
    return 8 * (n / 7) + (n % 7 == 0 ? 0 : n % 7 + 1);
}

namespace {

// bitOf(i): the bit of the top-bits byte that carries byte i of a group.
template <typename BitOf>
uint32_t Pack(uint8_t* dst, const uint8_t* src, uint32_t n, BitOf bitOf)
{
    uint32_t out = 0;
    for (uint32_t at = 0; at < n; at += 7) {
        const uint32_t k = n - at < 7 ? n - at : 7;
        uint8_t top = 0;
        for (uint32_t i = 0; i < k; i++) {
            if (src[at + i] & 0x80)
                top |= 1u << bitOf(i);
            dst[out + 1 + i] = src[at + i] & 0x7F;
        }
        // The leading byte is complete only after its group has been read, so its slot is filled
        // last. dst must not overlap src: the first data byte already lands one place ahead.
        dst[out] = top;
        out += k + 1;
    }
    return out;
}

template <typename BitOf>
int32_t Unpack(uint8_t* dst, uint32_t capacity, const uint8_t* src, uint32_t packed, BitOf bitOf)
{
    uint32_t out = 0;
    for (uint32_t at = 0; at < packed; at += 8) {
        const uint8_t top = src[at];
        // A last group may be short: of 10 packed bytes the final two yield one byte. A lone
        // leading byte at the end yields none.
        const uint32_t k = packed - at - 1 < 7 ? packed - at - 1 : 7;
        // Tested before the group is written, so dst is never overrun; groups decoded earlier stay
        // in dst when -1 is returned.
        if (out + k > capacity)
            return -1;
        for (uint32_t i = 0; i < k; i++)
            dst[out + i] = static_cast<uint8_t>((src[at + 1 + i] & 0x7F) | (((top >> bitOf(i)) & 1) << 7));
        out += k;
    }
    return static_cast<int32_t>(out);
}

uint32_t MsbBit(uint32_t i) { return 6 - i; }
uint32_t LsbBit(uint32_t i) { return i; }

}  // namespace

uint32_t SysEx_PackMsb(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    return Pack(dst, src, n, MsbBit);
}

int32_t SysEx_UnpackMsb(uint8_t* dst, uint32_t capacity, const uint8_t* src, uint32_t packed)
{
    return Unpack(dst, capacity, src, packed, MsbBit);
}

uint32_t SysEx_Pack7Lsb(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    return Pack(dst, src, n, LsbBit);
}

int32_t SysEx_Unpack7Lsb(uint8_t* dst, uint32_t capacity, const uint8_t* src, uint32_t packed)
{
    return Unpack(dst, capacity, src, packed, LsbBit);
}

uint32_t SysEx_Crc32(const void* bytes, size_t n)
{
    return Crc32_Update(0, bytes, n);
}

uint32_t SysEx_CrcFeed(uint32_t reg, const void* bytes, size_t n)
{
    // Crc32_Update inverts on the way in and out: the register is its complement.
    return ~Crc32_Update(~reg, bytes, n);
}

uint32_t SysEx_DumpCrc(const void* bytes, size_t n)
{
    return SysEx_CrcFeed(kSysExCrcStart, bytes, n);
}

uint32_t SysEx_BitStream(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    const uint32_t bits = 8 * n;
    // Rounds up: 2 bytes are 16 bits and need 3 groups.
    const uint32_t len = (bits + 6) / 7;
    // The loop below only sets bits, so the output has to start at zero.
    for (uint32_t i = 0; i < len; i++)
        dst[i] = 0;
    for (uint32_t j = 0; j < bits; j++)
        if ((src[j / 8] >> (j % 8)) & 1)
            dst[j / 7] = static_cast<uint8_t>(dst[j / 7] | 1u << (j % 7));
    return len;
}
