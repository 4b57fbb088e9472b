// Sample conversions both ways and the audio clock's timer arithmetic.
#include "panelfw/Core/MIDDLE/Interface/usb_func_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(UsbFuncConvert, SamplesToAndFrom32Bits)
{
    // 16 bits: the upper half, lower half 0.
    const uint8_t s16[4] = {0x34, 0x12, 0x00, 0x80};
    int32_t w[4] = {};
    // One frame of two channels: bytes 34 12 are little-endian 0x1234 and move up to 0x12340000,
    // and 00 80 becomes the most negative value.
    UsbFunc_PlayConvertFor(UsbSampleFormat_Make(0, 2, 16, 2))(w, s16, 1, 2);
    EXPECT_EQ(w[0], 0x12340000);
    EXPECT_EQ(w[1], INT32_MIN);
    uint8_t back16[4];
    UsbFunc_RecordConvertFor(UsbSampleFormat_Make(0, 2, 16, 2))(back16, w, 1, 2);
    EXPECT_EQ(std::memcmp(back16, s16, 4), 0);
    // 24 bits packed: bits 8..31, low byte 0.
    const uint8_t s24[6] = {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF};
    UsbFunc_PlayConvertFor(UsbSampleFormat_Make(0, 2, 24, 3))(w, s24, 1, 2);
    EXPECT_EQ(w[0], 0x12345600);
    // Three FF bytes are -1 in 24 bits; shifted up by 8 that is 0xFFFFFF00, or -256.
    EXPECT_EQ(w[1], -256);
    const int32_t full[2] = {0x123456AB, -1};
    uint8_t back24[6];
    // The low byte is cut, not rounded: 0x123456AB gives 0x123456, where rounding would give
    // 0x123457.
    UsbFunc_RecordConvertFor(UsbSampleFormat_Make(0, 2, 24, 3))(back24, full, 1, 2);
    const uint8_t want24[6] = {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(back24, want24, 6), 0) << "bytes 1 to 3";
    // 32 bits: copied.
    UsbFunc_PlayConvertFor(UsbSampleFormat_Make(0, 2, 32, 4))(w, full, 1, 2);
    EXPECT_EQ(w[0], 0x123456AB);
    EXPECT_EQ(w[1], -1);
    // Float: x 2^31, saturating; back x 2^-31.
    const float f[4] = {1.0f, -1.0f, 0.5f, -2.0f};
    UsbFunc_PlayConvertFor(UsbSampleFormat_Make(1, 2, 32, 4))(w, f, 2, 2);
    // 1.0 x 2^31 is one above INT32_MAX and is clamped; -1.0 fits exactly, and -2.0 is clamped to
    // the minimum.
    EXPECT_EQ(w[0], INT32_MAX);
    EXPECT_EQ(w[1], INT32_MIN);
    EXPECT_EQ(w[2], 0x40000000);
    EXPECT_EQ(w[3], INT32_MIN);
    float g[2];
    const int32_t half[2] = {0x40000000, INT32_MIN};
    UsbFunc_RecordConvertFor(UsbSampleFormat_Make(1, 2, 32, 4))(g, half, 1, 2);
    // Exact comparison works because both values are powers of two, which a float holds without
    // rounding.
    EXPECT_EQ(g[0], 0.5f);
    EXPECT_EQ(g[1], -1.0f);
    EXPECT_EQ(UsbFunc_SampleBytes(UsbSampleFormat_Make(0, 2, 24, 3)), 3u);
    EXPECT_EQ(UsbFunc_SampleBytes(UsbSampleFormat_Make(1, 2, 32, 4)), 4u);
}

TEST(UsbFuncConvert, TicksPerFrameAndPositions)
{
    // The result has 16 fractional bits. 150000000 / 48000 is exactly 3125, but 44100 gives about
    // 3401.36, whose fraction matters over long runs.
    EXPECT_EQ(UsbFunc_TicksPerFrame(48000), 3125ull << 16);
    EXPECT_EQ(UsbFunc_TicksPerFrame(44100), (150000000ull << 16) / 44100);
    EXPECT_EQ(kUsbFuncStallFrames * UsbFunc_TicksPerFrame(48000), 900000ull << 16);
    // Over a million frames at 44.1 kHz in uneven steps, the count wrapping:
    // no frame gained or lost.
    const uint64_t tpf = UsbFunc_TicksPerFrame(44100);
    UsbFuncPosition p = {};
    // Starts 0x100000 ticks below the 32-bit wrap, so the run crosses it.
    uint32_t count = 0xFFF00000u;
    EXPECT_EQ(UsbFunc_PositionAdvance(&p, count, tpf), 0u) << "the first call records";
    uint64_t ticks = 0, frames = 0;
    uint32_t step = 1;
    while (frames < 1100000) {
        step = step * 1103515245u + 12345u;
        // Steps of 1000 to 400999 ticks, from under one frame to about 117, so a remainder lost
        // between calls would add up.
        const uint32_t d = 1000 + (step >> 8) % 400000;
        count += d;
        ticks += d;
        frames += UsbFunc_PositionAdvance(&p, count, tpf);
    }
    // The sum of the steps must equal one division of all the ticks.
    EXPECT_EQ(frames, (ticks << 16) / tpf);
    // At 48 kHz exactly 3125 ticks a frame.
    UsbFuncPosition q = {};
    UsbFunc_PositionAdvance(&q, 0, UsbFunc_TicksPerFrame(48000));
    // One tick short gives no frame, yet the 3124 ticks are kept: a single further tick completes
    // it.
    EXPECT_EQ(UsbFunc_PositionAdvance(&q, 3124, UsbFunc_TicksPerFrame(48000)), 0u);
    EXPECT_EQ(UsbFunc_PositionAdvance(&q, 3125, UsbFunc_TicksPerFrame(48000)), 1u);
    // The argument is the absolute count, not a difference.
    EXPECT_EQ(UsbFunc_PositionAdvance(&q, 3125 + 96 * 3125, UsbFunc_TicksPerFrame(48000)), 96u);
}
