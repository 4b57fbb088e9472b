#pragma once
// A streamed system-exclusive reply: header, data (MSB-first packed or as
// 7-bit bytes, padded with zeros), an optional dump CRC, then F7, emitted
// in chunks that never split a packed group or the tail.
#include <cstdint>

constexpr uint32_t kSysExStreamPacked = 1;

struct SysExStream {
    uint8_t header[16];
    uint32_t headerLength;
    uint32_t headerSent;
    const uint8_t* data;
    uint32_t dataLength;
    uint32_t paddedLength;
    uint32_t position;
    uint32_t mode;
    uint32_t crc;  // 1: five CRC groups before F7
    uint32_t crcRegister;
    uint32_t done;
};

int32_t SysExStream_Init(SysExStream* s, const uint8_t* header, uint32_t headerLength, const uint8_t* data,
                         int32_t dataLength, uint32_t mode, uint32_t crc);
int32_t SysExStream_Pad(SysExStream* s, uint32_t paddedLength);
// Next part into dst (at most capacity): bytes written, 0 once done, -1 when
// nothing fitted.
int32_t SysExStream_Fill(uint8_t* dst, uint32_t capacity, SysExStream* s);
