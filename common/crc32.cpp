// CRC-32 behind one call. The ARMv8 CRC32 instructions compute this polynomial;
// the x86 crc32 instruction computes CRC-32C, so x86 goes through zlib.
#include "common/crc32.h"

#include <cstring>

#if defined(__aarch64__)
#pragma GCC target("+crc")
#include <arm_acle.h>

uint32_t Crc32_Update(uint32_t crc, const void* data, std::size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    while (length > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
        c = __crc32b(c, *p++);
        --length;
    }
    while (length >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        c = __crc32d(c, v);
        p += 8;
        length -= 8;
    }
    while (length > 0) {
        c = __crc32b(c, *p++);
        --length;
    }
    return ~c;
}
#elif defined(__arm__)
// The Cortex-M33 has no CRC instruction and no zlib: a byte table.
namespace {

struct Table {
    uint32_t v[256];
    constexpr Table() : v()
    {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};
constexpr Table kTable;

}  // namespace

uint32_t Crc32_Update(uint32_t crc, const void* data, std::size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    while (length-- > 0)
        c = kTable.v[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}
#else
#include <zlib.h>

uint32_t Crc32_Update(uint32_t crc, const void* data, std::size_t length)
{
    const Bytef* p = static_cast<const Bytef*>(data);
    uLong c = crc;
    while (length > 0) {
        uInt n = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        c = crc32(c, p, n);
        p += n;
        length -= n;
    }
    return static_cast<uint32_t>(c);
}
#endif
