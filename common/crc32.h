#pragma once
// CRC-32 of IEEE 802.3 (reflected 0xEDB88320, zlib's crc32): start with 0 and
// feed the previous result back in. Uses the ARMv8 CRC32 instructions on the
// instrument, a table on the Cortex-M33 and zlib elsewhere.
#include <cstddef>
#include <cstdint>

uint32_t Crc32_Update(uint32_t crc, const void* data, std::size_t length);
