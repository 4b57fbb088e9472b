// The 7-bit forms: number groups, both packings, both CRCs, and streamed
// replies cut at every chunk size the ports use.
#include "common/sysex_codec.h"
#include "panelfw/Core/midi/sysex_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(uint32_t n, uint32_t seed)
{
    Bytes b(n);
    uint32_t x = seed;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

}  // namespace

TEST(SysExCodec, NumberForms)
{
    uint8_t g[10];
    SysEx_Encode32(static_cast<uint32_t>(-6), g);
    EXPECT_EQ(Bytes(g, g + 5), (Bytes{0x7A, 0x7F, 0x7F, 0x7F, 0x0F}));
    EXPECT_EQ(SysEx_Decode7(g, 5), static_cast<uint32_t>(-6));
    SysEx_Encode32(0xFFFFFFFFu, g);
    EXPECT_EQ(Bytes(g, g + 5), (Bytes{0x7F, 0x7F, 0x7F, 0x7F, 0x0F}));
    SysEx_Encode64(1, 0, g);
    EXPECT_EQ(Bytes(g, g + 10), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    SysEx_Encode64(0, 0x80000000u, g);
    EXPECT_EQ(g[9], 1);
    EXPECT_EQ(g[8], 0);
    // Bits above 31 are dropped on decoding.
    const uint8_t big[6] = {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
    EXPECT_EQ(SysEx_Decode7(big, 6), 0xFFFFFFFFu);
    // Patch 199 in three 14-bit parts.
    uint8_t p[6];
    SysEx_EncodePatchNumber(199, p);
    EXPECT_EQ(Bytes(p, p + 6), (Bytes{0x00, 0x00, 0x13, 0x00, 0x09, 0x00}));
    EXPECT_EQ(SysEx_DecodePatchNumber(p), 199u);
    const uint8_t over[6] = {0x01, 0x00, 0x00, 0x00, 0x05, 0x00};
    EXPECT_EQ(SysEx_DecodePatchNumber(over), 205u);
    SysEx_Encode14(9588, p);
    EXPECT_EQ(Bytes(p, p + 2), (Bytes{0x74, 0x4A}));
}

TEST(SysExCodec, BitStream)
{
    uint8_t map[64] = {0x80};
    map[63] = 0x80;
    uint8_t bits[74];
    EXPECT_EQ(SysEx_BitStream(bits, map, 64), 74u);
    EXPECT_EQ(bits[0], 0x00);
    EXPECT_EQ(bits[1], 0x01) << "bit 7 of byte 0 is bit 0 of output byte 1";
    // Bit 511 is bit 0 of byte 73; the rest of byte 73 stays clear.
    EXPECT_EQ(bits[73], 0x01);
    for (uint32_t i = 2; i < 73; i++)
        ASSERT_EQ(bits[i], 0) << i;
    const uint8_t ff[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(SysEx_BitStream(bits, ff, 7), 8u);
    EXPECT_EQ(Bytes(bits, bits + 8), Bytes(8, 0x7F));
}

TEST(SysExCodec, PackingBothOrders)
{
    const uint32_t lengths[][2] = {{0, 0}, {1, 2}, {7, 8}, {8, 10}, {9588, 10958}};
    for (const auto& l : lengths)
        EXPECT_EQ(SysEx_PackedLength(l[0]), l[1]) << l[0];
    // Ten 0xFF bytes: one full group and a 3-byte tail.
    const Bytes ff(10, 0xFF);
    uint8_t out[16];
    ASSERT_EQ(SysEx_PackMsb(out, ff.data(), 10), 12u);
    EXPECT_EQ(out[0], 0x7F);
    EXPECT_EQ(out[8], 0x70);
    ASSERT_EQ(SysEx_Pack7Lsb(out, ff.data(), 10), 12u);
    EXPECT_EQ(out[0], 0x7F);
    EXPECT_EQ(out[8], 0x07);
    // One top bit apart: the orders differ only in the top-bits byte.
    const uint8_t one[2] = {0x80, 0x01};
    SysEx_PackMsb(out, one, 2);
    EXPECT_EQ(out[0], 0x40);
    SysEx_Pack7Lsb(out, one, 2);
    EXPECT_EQ(out[0], 0x01);
    // Round trips.
    for (uint32_t n : {0u, 1u, 6u, 7u, 8u, 13u, 14u, 500u, 9588u}) {
        const Bytes data = Pattern(n, n + 1);
        Bytes packed(SysEx_PackedLength(n) + 1);
        Bytes back(n + 8);
        ASSERT_EQ(SysEx_PackMsb(packed.data(), data.data(), n), SysEx_PackedLength(n));
        for (uint32_t i = 0; i < SysEx_PackedLength(n); i++)
            ASSERT_LT(packed[i], 0x80) << n;
        ASSERT_EQ(SysEx_UnpackMsb(back.data(), n, packed.data(), SysEx_PackedLength(n)), static_cast<int32_t>(n));
        EXPECT_EQ(Bytes(back.begin(), back.begin() + n), data) << n;
        SysEx_Pack7Lsb(packed.data(), data.data(), n);
        ASSERT_EQ(SysEx_Unpack7Lsb(back.data(), n, packed.data(), SysEx_PackedLength(n)), static_cast<int32_t>(n));
        EXPECT_EQ(Bytes(back.begin(), back.begin() + n), data) << n;
    }
    // A patch image: header bit 6 holds byte 0; a short message gives the
    // bytes it holds.
    const Bytes image = Pattern(kSysExPatchBytes, 9);
    Bytes packedImage(kSysExPackedPatch);
    ASSERT_EQ(SysEx_PackMsb(packedImage.data(), image.data(), kSysExPatchBytes), kSysExPackedPatch);
    EXPECT_EQ((packedImage[0] >> 6) & 1, image[0] >> 7);
    EXPECT_EQ((packedImage[0] >> 0) & 1, image[6] >> 7);
    Bytes back(kSysExPatchBytes);
    EXPECT_EQ(SysEx_UnpackMsb(back.data(), kSysExPatchBytes, packedImage.data(), 17), 14);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 14), Bytes(image.begin(), image.begin() + 14));
    // Past the capacity: -1 as soon as a group would not fit.
    const Bytes data = Pattern(20, 3);
    Bytes packed(SysEx_PackedLength(20));
    SysEx_Pack7Lsb(packed.data(), data.data(), 20);
    uint8_t small[19];
    EXPECT_EQ(SysEx_Unpack7Lsb(small, 19, packed.data(), static_cast<uint32_t>(packed.size())), -1);
    EXPECT_EQ(SysEx_Unpack7Lsb(small, 14, packed.data(), 16), 14);
}

TEST(SysExCodec, Crcs)
{
    EXPECT_EQ(SysEx_Crc32(nullptr, 0), 0u);
    EXPECT_EQ(SysEx_DumpCrc(nullptr, 0), 0xFFFFFFFFu);
    const char* text = "123456789";
    EXPECT_EQ(SysEx_Crc32(text, 9), 0xCBF43926u);
    EXPECT_EQ(SysEx_DumpCrc(text, 9), ~0xCBF43926u);
    // Fed in pieces, the register is the same.
    uint32_t r = SysEx_CrcFeed(kSysExCrcStart, text, 4);
    r = SysEx_CrcFeed(r, text + 4, 5);
    EXPECT_EQ(r, ~0xCBF43926u);
}

TEST(SysExStream, ChunksNeverSplitAGroupOrTheTail)
{
    const Bytes data = Pattern(9588, 7);
    const uint8_t header[13] = {0xF0, 0x7D, 0x00, 0x6E, 0x45, 0, 0, 0x13, 0, 9, 0, 0x74, 0x4A};
    Bytes whole(header, header + 13);
    Bytes packed(SysEx_PackedLength(9588));
    SysEx_PackMsb(packed.data(), data.data(), 9588);
    whole.insert(whole.end(), packed.begin(), packed.end());
    uint8_t crc[5];
    SysEx_Encode32(SysEx_DumpCrc(data.data(), data.size()), crc);
    whole.insert(whole.end(), crc, crc + 5);
    whole.push_back(0xF7);
    for (uint32_t cap : {20u, 64u, 512u, 1024u}) {
        SysExStream s;
        ASSERT_EQ(SysExStream_Init(&s, header, 13, data.data(), 9588, kSysExStreamPacked, 1), 0);
        Bytes got;
        uint8_t chunk[1024];
        int32_t n;
        uint32_t chunks = 0;
        while ((n = SysExStream_Fill(chunk, cap, &s)) > 0) {
            ASSERT_LE(static_cast<uint32_t>(n), cap);
            const uint32_t start = static_cast<uint32_t>(got.size());
            got.insert(got.end(), chunk, chunk + n);
            const uint32_t end = static_cast<uint32_t>(got.size());
            // A chunk ends after the header, on a group boundary, or after F7.
            if (end >= 13 && end < whole.size()) {
                const bool inData = end - 13 < packed.size();
                if (inData)
                    EXPECT_EQ((end - 13) % 8, 0u) << cap << " at " << end;
                else
                    EXPECT_EQ(end - 13, static_cast<uint32_t>(packed.size())) << cap;  // never inside the tail
            }
            (void)start;
            chunks++;
        }
        EXPECT_EQ(n, 0) << cap;
        EXPECT_EQ(got, whole) << cap;
        EXPECT_EQ(SysExStream_Fill(chunk, cap, &s), 0);
        EXPECT_GT(chunks, 0u);
    }
}

TEST(SysExStream, PaddingPlainModeAndRefusals)
{
    const uint8_t header[2] = {0xF0, 0x7D};
    const uint8_t data[3] = {0x81, 0x02, 0x7F};
    SysExStream s;
    ASSERT_EQ(SysExStream_Init(&s, header, 2, data, 3, 0, 1), 0);
    ASSERT_EQ(SysExStream_Pad(&s, 5), 0);
    EXPECT_EQ(SysExStream_Pad(&s, 4), -1);
    uint8_t out[32];
    // Six bytes of tail do not fit after the data in 7: data first, tail next.
    ASSERT_EQ(SysExStream_Fill(out, 7, &s), 7);
    EXPECT_EQ(Bytes(out, out + 7), (Bytes{0xF0, 0x7D, 0x01, 0x02, 0x7F, 0x00, 0x00}));
    EXPECT_EQ(SysExStream_Fill(out, 5, &s), -1);  // the tail is whole or not at all
    ASSERT_EQ(SysExStream_Fill(out, 6, &s), 6);
    const uint8_t padded[5] = {0x81, 0x02, 0x7F, 0, 0};
    uint8_t crc[5];
    SysEx_Encode32(SysEx_DumpCrc(padded, 5), crc);
    EXPECT_EQ(Bytes(out, out + 5), Bytes(crc, crc + 5));
    EXPECT_EQ(out[5], 0xF7);
    EXPECT_EQ(SysExStream_Fill(out, 6, &s), 0);
    // A packed group of eight needs room for all of it.
    ASSERT_EQ(SysExStream_Init(&s, header, 2, data, 3, kSysExStreamPacked, 0), 0);
    EXPECT_EQ(SysExStream_Fill(out, 5, &s), 2);
    EXPECT_EQ(SysExStream_Fill(out, 3, &s), -1);
    EXPECT_EQ(SysExStream_Fill(out, 5, &s), 5);  // group of 4, then F7
    // Refusals of Init.
    EXPECT_EQ(SysExStream_Init(nullptr, header, 2, data, 3, 0, 0), -1);
    EXPECT_EQ(SysExStream_Init(&s, nullptr, 2, data, 3, 0, 0), -1);
    EXPECT_EQ(SysExStream_Init(&s, header, 0, data, 3, 0, 0), -1);
    EXPECT_EQ(SysExStream_Init(&s, header, 17, data, 3, 0, 0), -1);
    EXPECT_EQ(SysExStream_Init(&s, header, 2, data, -1, 0, 0), -1);
    EXPECT_EQ(SysExStream_Init(&s, header, 2, nullptr, 1, 0, 0), -1);
    EXPECT_EQ(SysExStream_Init(&s, header, 2, nullptr, 0, 0, 0), 0);
}
