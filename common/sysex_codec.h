#pragma once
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

// A patch number in three 14-bit parts: p / 200, (p mod 200) / 10, p mod 10.
uint32_t SysEx_DecodePatchNumber(const uint8_t* six);
void SysEx_EncodePatchNumber(uint32_t patch, uint8_t* six);

// The bits of n bytes, least significant first, cut into groups of 7: source
// bit j becomes bit j mod 7 of output byte j div 7 (unused high bits 0).
// Returns the output length, (8n + 6) / 7.
uint32_t SysEx_BitStream(uint8_t* dst, const uint8_t* src, uint32_t n);

// Patch images travel MSB-first packed with a dump CRC.
constexpr uint32_t kSysExPatchBytes = 9588;
constexpr uint32_t kSysExPackedPatch = 10958;  // SysEx_PackedLength(kSysExPatchBytes)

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
