/*
 * Converts packed little-endian USB samples to left-justified 32-bit samples and back, and turns
 * timer counts into whole audio frames. The two selectors map a format word to a converter, taking
 * byte 0 as the float flag and byte 3 as the sample size. UsbFunc_SampleBytes applies the same
 * rule, so the three must change together. UsbFunc_TicksPerFrame supplies the 16.16 divisor with
 * which UsbFunc_PositionAdvance counts frames.
 */
#include "panelfw/Core/MIDDLE/Interface/usb_func_convert.h"

#include <cstdint>
#include <cstring>

namespace {

uint32_t Field(UsbSampleFormat f, uint32_t byte)
{
    return (f >> (8 * byte)) & 0xFF;
}

}  // namespace

void UsbFunc_Convert16To32(void* dst, const void* src, uint32_t frames, uint32_t channels)
{
    const uint8_t* s = static_cast<const uint8_t*>(src);
    int32_t* d = static_cast<int32_t*>(dst);
    for (uint32_t i = 0; i < frames * channels; i++) {
        // Assembled byte by byte, so src needs no alignment. Bytes 34 12 become 0x12340000.
        const uint32_t v = static_cast<uint32_t>(s[2 * i]) | static_cast<uint32_t>(s[2 * i + 1]) << 8;
        d[i] = static_cast<int32_t>(v << 16);
    }
}

void UsbFunc_Convert24To32(void* dst, const void* src, uint32_t frames, uint32_t channels)
{
    const uint8_t* s = static_cast<const uint8_t*>(src);
    int32_t* d = static_cast<int32_t*>(dst);
    for (uint32_t i = 0; i < frames * channels; i++) {
        // The low byte stays zero: bytes 56 34 12 become 0x12345600.
        const uint32_t v = static_cast<uint32_t>(s[3 * i]) << 8 | static_cast<uint32_t>(s[3 * i + 1]) << 16 |
                           static_cast<uint32_t>(s[3 * i + 2]) << 24;
        d[i] = static_cast<int32_t>(v);
    }
}

void UsbFunc_ConvertFloatTo32(void* dst, const void* src, uint32_t frames, uint32_t channels)
{
    const float* s = static_cast<const float*>(src);
    int32_t* d = static_cast<int32_t*>(dst);
    for (uint32_t i = 0; i < frames * channels; i++) {
        const double v = static_cast<double>(s[i]) * 2147483648.0;
        // Clamped before the cast, because full scale does not fit: 1.0 scales to 2147483648, one
        // above the largest int32_t.
        d[i] = v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
    }
}

void UsbFunc_Convert32To16(void* dst, const void* src, uint32_t frames, uint32_t channels)
{
    const int32_t* s = static_cast<const int32_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < frames * channels; i++) {
        const uint32_t v = static_cast<uint32_t>(s[i]);
        // The low 16 bits are cut off without rounding: 0x12345678 is stored as 34 12.
        d[2 * i] = static_cast<uint8_t>(v >> 16);
        d[2 * i + 1] = static_cast<uint8_t>(v >> 24);
    }
}

void UsbFunc_Convert32To24(void* dst, const void* src, uint32_t frames, uint32_t channels)
{
    const int32_t* s = static_cast<const int32_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < frames * channels; i++) {
        const uint32_t v = static_cast<uint32_t>(s[i]);
        d[3 * i] = static_cast<uint8_t>(v >> 8);
        d[3 * i + 1] = static_cast<uint8_t>(v >> 16);
        d[3 * i + 2] = static_cast<uint8_t>(v >> 24);
    }
}

void UsbFunc_Convert32ToFloat(void* dst, const void* src, uint32_t frames, uint32_t channels)
{
    const int32_t* s = static_cast<const int32_t*>(src);
    float* d = static_cast<float*>(dst);
    for (uint32_t i = 0; i < frames * channels; i++)
        d[i] = static_cast<float>(static_cast<double>(s[i]) * (1.0 / 2147483648.0));
}

void UsbFunc_Copy32(void* dst, const void* src, uint32_t frames, uint32_t channels)
{
    // The byte count is 4 per sample whatever the samples hold; memmove also permits overlapping
    // buffers.
    std::memmove(dst, src, 4u * frames * channels);
}

UsbFuncConvert UsbFunc_PlayConvertFor(UsbSampleFormat format)
{
    if (Field(format, 0))
        return UsbFunc_ConvertFloatTo32;
    switch (Field(format, 3)) {
    case 2: return UsbFunc_Convert16To32;
    case 4: return UsbFunc_Copy32;
    default: return UsbFunc_Convert24To32;
    }
}

UsbFuncConvert UsbFunc_RecordConvertFor(UsbSampleFormat format)
{
    if (Field(format, 0))
        return UsbFunc_Convert32ToFloat;
    switch (Field(format, 3)) {
    case 2: return UsbFunc_Convert32To16;
    case 4: return UsbFunc_Copy32;
    default: return UsbFunc_Convert32To24;
    }
}

uint32_t UsbFunc_SampleBytes(UsbSampleFormat format)
{
    if (Field(format, 0))
        return 4;
    const uint32_t bytes = Field(format, 3);
    return bytes == 2 || bytes == 4 ? bytes : 3;
}

uint64_t UsbFunc_TicksPerFrame(uint32_t rate)
{
    // Whole hundreds only: 44100 gives 441. A rate below 100 Hz returns 0 instead of dividing by
    // zero, and UsbFunc_PositionAdvance takes 0 as no clock.
    const uint64_t hundreds = rate / 100;
    if (hundreds == 0)
        return 0;
    return (static_cast<uint64_t>(kUsbFuncTimerHz / 100) << 32) / (hundreds << 16);
}

uint32_t UsbFunc_PositionAdvance(UsbFuncPosition* p, uint32_t count, uint64_t ticksPerFrame)
{
    if (!p->valid || ticksPerFrame == 0) {
        p->lastCount = count;
        p->remainder = 0;
        p->valid = 1;
        return 0;
    }
    // The unsigned difference stays right when the counter wraps once. A gap of a full turn or
    // more (about 28.6 s at 150 MHz) loses whole turns.
    const uint64_t ticks = static_cast<uint64_t>(count - p->lastCount) << 16;
    const uint64_t total = ticks + p->remainder;
    // The leftover part is kept so that short calls do not lose time: at 48000 Hz (3125 ticks a
    // frame) 10000 ticks give 3 frames and carry 625 ticks.
    p->remainder = total % ticksPerFrame;
    p->lastCount = count;
    return static_cast<uint32_t>(total / ticksPerFrame);
}
