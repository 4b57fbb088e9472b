/*
 * Builds a long reply piece by piece, so the sender needs no buffer for the whole message. Init
 * records the header and data and runs the CRC over the data, Pad may lengthen the data with
 * zeros, and repeated Fill calls emit the parts until one returns 0. Pad belongs before the first
 * Fill, because a short last group or the tail may be out afterwards.
 */
#include "panelfw/Core/midi/sysex_stream.h"

#include "common/sysex_codec.h"

#include <cstring>

int32_t SysExStream_Init(SysExStream* s, const uint8_t* header, uint32_t headerLength, const uint8_t* data,
                         int32_t dataLength, uint32_t mode, uint32_t crc)
{
    if (!s || !header || headerLength < 1 || headerLength > sizeof s->header || dataLength < 0 ||
        (!data && dataLength > 0))
        return -1;
    std::memset(s, 0, sizeof *s);
    std::memcpy(s->header, header, headerLength);
    s->headerLength = headerLength;
    // The data is borrowed, not copied: the buffer must stay valid and unchanged until the stream
    // is done.
    s->data = data;
    s->dataLength = static_cast<uint32_t>(dataLength);
    s->paddedLength = s->dataLength;
    s->mode = mode;
    s->crc = crc ? 1 : 0;
    s->crcRegister = SysEx_CrcFeed(kSysExCrcStart, data, s->dataLength);
    return 0;
}

int32_t SysExStream_Pad(SysExStream* s, uint32_t paddedLength)
{
    if (!s || paddedLength < s->paddedLength)
        return -1;
    static const uint8_t kZeros[64] = {};
    for (uint32_t left = paddedLength - s->paddedLength; left > 0;) {
        const uint32_t n = left < sizeof kZeros ? left : sizeof kZeros;
        // The CRC covers the padding too, in blocks of up to 64: 100 extra bytes take 64, then 36.
        s->crcRegister = SysEx_CrcFeed(s->crcRegister, kZeros, n);
        left -= n;
    }
    s->paddedLength = paddedLength;
    return 0;
}

namespace {

uint8_t DataAt(const SysExStream* s, uint32_t i)
{
    return i < s->dataLength ? s->data[i] : 0;
}

}  // namespace

int32_t SysExStream_Fill(uint8_t* dst, uint32_t capacity, SysExStream* s)
{
    if (!s || !dst)
        return -1;
    if (s->done)
        return 0;
    uint32_t n = 0;
    while (s->headerSent < s->headerLength && n < capacity)
        dst[n++] = s->header[s->headerSent++];
    if (s->headerSent < s->headerLength)
        return static_cast<int32_t>(n);
    if (s->mode == kSysExStreamPacked) {
        while (s->position < s->paddedLength) {
            const uint32_t k = s->paddedLength - s->position < 7 ? s->paddedLength - s->position : 7;
            // k data bytes need k + 1 bytes of room. With capacity 64 and a 10-byte header, six
            // full groups end at 58; a seventh would need 66 and waits for the next call.
            if (n + k + 1 > capacity)
                break;
            uint8_t group[7];
            for (uint32_t i = 0; i < k; i++)
                group[i] = DataAt(s, s->position + i);
            n += SysEx_PackMsb(dst + n, group, k);
            s->position += k;
        }
    } else {
        while (s->position < s->paddedLength && n < capacity)
            dst[n++] = DataAt(s, s->position++) & 0x7F;
    }
    if (s->position == s->paddedLength) {
        const uint32_t tail = s->crc ? 6 : 1;
        if (n + tail <= capacity) {
            if (s->crc) {
                SysEx_Encode32(s->crcRegister, dst + n);
                n += 5;
            }
            dst[n++] = 0xF7;
            s->done = 1;
        }
    }
    return n > 0 ? static_cast<int32_t>(n) : -1;
}
