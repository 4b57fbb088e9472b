// Our LZ4 decoder against liblz4 on the same streams.
#include "platform/lz4/lz4_block.h"

#include <gtest/gtest.h>

#include "support/lvgl/lz4_stream.h"

namespace {
// Decodes with both into exactly sized buffers (so a stray access shows in
// the sanitizer build); the two results must agree.
int Both(const std::vector<char>& src, int capacity, std::vector<char>* ours_out = nullptr)
{
    std::vector<char> in(src);
    std::vector<char> a(static_cast<std::size_t>(capacity)), b(static_cast<std::size_t>(capacity));
    const int lib = LZ4_decompress_safe(in.data(), a.data(), static_cast<int>(in.size()), capacity);
    const int ours = Lz4_DecompressSafe(in.data(), b.data(), static_cast<int>(in.size()), capacity);
    EXPECT_EQ(ours < 0, lib < 0);
    if (lib >= 0 && ours >= 0) {
        EXPECT_EQ(ours, lib);
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + lib, b.begin()));
    }
    if (ours_out)
        *ours_out = b;
    return ours;
}
}  // namespace

TEST(Lz4Block, DecodesLiblz4StreamsToTheSameBytes)
{
    std::vector<char> repetitive(20000);
    for (std::size_t i = 0; i < repetitive.size(); ++i)
        repetitive[i] = "abcabcabd"[i % 9];
    const struct {
        const char* name;
        std::vector<char> data;
    } cases[] = {
        {"picture", Lz4Picture()},
        {"random", Lz4Random(5000, 1)},
        {"repetitive", repetitive},
        {"one byte run", std::vector<char>(4096, 'x')},
        {"empty", {}},
        {"literals only", Lz4Random(12, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<char> z = Lz4Compress(c.data);
        ASSERT_FALSE(z.empty());
        std::vector<char> out;
        const int n = Both(z, static_cast<int>(c.data.size()), &out);
        ASSERT_EQ(n, static_cast<int>(c.data.size()));
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), out.begin()));
    }
}

TEST(Lz4Block, TruncatedAlteredAndTooSmallAgreeWithLiblz4)
{
    const std::vector<char> pic = Lz4Picture();
    const std::vector<char> z = Lz4Compress(pic);
    // A cut stream never yields the whole picture (a cut that happens to end
    // a literal run decodes to less, in both).
    for (std::size_t cut = 1; cut < z.size(); cut += (cut < 64 ? 1 : 97)) {
        SCOPED_TRACE(cut);
        std::vector<char> part(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_LT(Both(part, 67500), 67500);
    }
    // One byte short of room: refused, nothing written past the capacity.
    EXPECT_LT(Both(z, 67499), 0);
    std::vector<char> guard(67499 + 64, 0x5A);
    EXPECT_LT(Lz4_DecompressSafe(z.data(), guard.data(), static_cast<int>(z.size()), 67499), 0);
    for (std::size_t i = 67499; i < guard.size(); ++i)
        ASSERT_EQ(guard[i], 0x5A);
    // Altered bytes: both decoders agree on each.
    std::mt19937 rng(7);
    for (int k = 0; k < 400; ++k) {
        std::vector<char> bad(z);
        bad[rng() % bad.size()] = static_cast<char>(rng());
        Both(bad, 67500);
    }
    // An offset reaching before the start of the output.
    const std::vector<char> before = {0x10, 'a', 0x05, 0x00, 0x50, 'b', 'c', 'd', 'e', 'f'};
    EXPECT_LT(Both(before, 64), 0);
    EXPECT_LT(Both({}, 16), 0);
    EXPECT_EQ(Both({0}, 0), 0);
}
