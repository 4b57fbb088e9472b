// The CRC-32 seam against zlib: lengths, alignments and chaining.
#include "common/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

TEST(Crc32, KnownValues)
{
    EXPECT_EQ(Crc32_Update(0, "123456789", 9), 0xCBF43926u);  // CRC-32, not CRC-32C (0xE3069283)
    EXPECT_EQ(Crc32_Update(0, "", 0), 0u);
    // With no bytes to add, the start value comes back unchanged and the pointer may be null.
    EXPECT_EQ(Crc32_Update(0x12345678u, nullptr, 0), 0x12345678u);
}

TEST(Crc32, MatchesZlibAtEveryLengthAndAlignment)
{
    std::vector<uint8_t> data(300);
    // 131 is odd, so the pattern repeats only after 256 bytes and a byte read from the wrong place
    // changes the result.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 131 + 7);
    for (std::size_t offset = 0; offset < 9; ++offset) {
        // Offsets 0 to 8 cover each position within an 8-byte word. Lengths go up singly to 40,
        // then by 37 (77, 114, ...) while they fit in the buffer.
        for (std::size_t len = 0; len + offset <= data.size(); len += (len < 40 ? 1 : 37)) {
            const uint8_t* p = data.data() + offset;
            const uint32_t want = static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(len)));
            ASSERT_EQ(Crc32_Update(0, p, len), want) << "offset " << offset << " length " << len;
        }
    }
}

TEST(Crc32, ChainsLikeOneRun)
{
    std::vector<uint8_t> data(4096, 0xFF);
    for (std::size_t i = 0; i < 1000; ++i)
        data[i] = static_cast<uint8_t>(i);
    const uint32_t whole = Crc32_Update(0, data.data(), data.size());
    // The result of the first part is the start value of the second. The cuts fall just before, on
    // and away from an 8-byte boundary.
    for (std::size_t cut : {1u, 7u, 8u, 999u, 4095u}) {
        uint32_t c = Crc32_Update(0, data.data(), cut);
        EXPECT_EQ(Crc32_Update(c, data.data() + cut, data.size() - cut), whole) << cut;
    }
}
