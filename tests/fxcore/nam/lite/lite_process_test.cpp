// LiteModel::process against the A2 fast model's portable path, the mirror
// rebuild, the kernel-size error and the measurement of a call.
#include "fxcore/nam/lite/namprof.h"
#include "lite_reference.h"

#include <gtest/gtest.h>

namespace nam_lite_fast {
namespace {

#if defined(__aarch64__)
constexpr int kLong = 300; // under qemu
#else
constexpr int kLong = 3000;
#endif

TEST(LiteProcess, EachGenericMethodMatchesTheReference)
{
    for (std::uint32_t method = 0; method <= 4; ++method) {
        SCOPED_TRACE(method);
        // A new pair for each method keeps state left by one method from hiding or causing a
        // mismatch in the next.
        litetest::Pair p = litetest::MakePair(11 + method);
        // 64-frame blocks wrap every ring, 2048 frames included.
        EXPECT_EQ(litetest::RunAgainstReference(p, kLong / 3, {64, 60, 1, 0, 64, 64, 17},
                                                [&](int) { return method; }),
                  -1);
    }
}

TEST(LiteProcess, SwitchedMethodsAndResizingMatchTheReference)
{
    litetest::Pair p = litetest::MakePair(5);
    // Method changes every block; a 96-frame block resizes both models.
    const std::vector<int> lengths = {64, 60, 1, 0, 64, 3, 64, 64, 40};
    // The methods run 0, 2, 4, 1, 3 and repeat. Methods 3 and 4 leave the mirrors stale, so both
    // the step from 4 to 1 and the one from 3 to 0 need a rebuild.
    EXPECT_EQ(litetest::RunAgainstReference(p, kLong, lengths, [](int b) { return std::uint32_t(b * 7 % 5); }), -1);
    EXPECT_EQ(litetest::RunAgainstReference(p, 40, {96, 64, 33, 96}, [](int b) { return std::uint32_t(b % 5); }, 9),
              -1);
    EXPECT_EQ(p.lite->prewarm_samples(), 6347);
    // Methods without a driver yet, 60 frames as method 2 by rule.
    EXPECT_EQ(litetest::RunAgainstReference(p, 30, {64, 60, 8}, [](int b) { return std::uint32_t(5 + b % 24); }, 4),
              -1);
}

// The sweep above picks 5 + b % 24, which reaches method 20 at b = 15, where the three-entry
// length list is back at 64 frames. The 60-frame case therefore needs this test.
TEST(LiteProcess, MethodTwentyWithSixtyFramesRunsAsTwo)
{
    litetest::Pair p = litetest::MakePair(6);
    lite_set_method(20);
    EXPECT_EQ(litetest::RunAgainstReference(p, 3, {60, 64}, [](int) { return 20u; }), -1);
    // The fallback applies to the single block and must not overwrite the stored method.
    EXPECT_EQ(lite_get_method(), 20u);
}

// Mirror refreshes a block of method 1 makes by itself at the present positions.
unsigned OwnRefreshes(const LiteModel& m, int n)
{
    const int B = m.buffer_frames();
    unsigned count = 0;
    for (const LiteLayer& L : m.layers) {
        // The mirror repeats the first B frames, so it goes stale when a block wraps into them or
        // starts among them. With N = 128, B = 64 and n = 64, position 69 counts (133 > 128) and
        // position 5 counts (5 < 64), but position 64 ends exactly at 128 and doesn't.
        count += (L.write_pos + n > L.ring_length || L.write_pos < B) ? 1 : 0;
    }
    count += (m.head_ring_pos + n > m.head_ring_length || m.head_ring_pos < B) ? 1 : 0;
    return count;
}

TEST(LiteProcess, SplitReadBlockThenMirroredBlockRebuildsEveryMirror)
{
    litetest::Pair p = litetest::MakePair(8);
    LiteModel& m = p.model();
    // Leaves valid mirrors and moved positions, so the stale state seen next can only come from
    // the method 3 block.
    EXPECT_EQ(litetest::RunAgainstReference(p, 5, {64}, [](int) { return 1u; }), -1);
    EXPECT_EQ(litetest::RunAgainstReference(p, 1, {64}, [](int) { return 3u; }), -1);
    EXPECT_EQ(m.mirror_copies, 0u);
    EXPECT_FALSE(m.mirrors_valid);
    // Has to be computed before the next block runs, because that block advances the positions the
    // count depends on.
    const unsigned own = OwnRefreshes(m, 64);
    EXPECT_EQ(litetest::RunAgainstReference(p, 1, {64}, [](int) { return 1u; }), -1);
    // The rebuild copies one mirror for each of the 23 layer rings and the head ring, 24 in all.
    // The block's own refreshes come on top, so a ring may be copied twice.
    EXPECT_EQ(m.mirror_copies, 24u + own);
    EXPECT_TRUE(m.mirrors_valid);
    // The same through the measurement totals.
    namprof_set(true, false);
    EXPECT_EQ(litetest::RunAgainstReference(p, 1, {64}, [](int) { return 4u; }), -1);
    const unsigned own2 = OwnRefreshes(m, 64);
    EXPECT_EQ(litetest::RunAgainstReference(p, 1, {64}, [](int) { return 0u; }), -1);
    // The first 24 are the rebuild and the second 24 method 0's own refreshes. The method 4 block
    // is in the same totals but adds none.
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kMirrorUpdates].load(), 24u + 24u);
    (void)own2; // method 0 refreshes every ring
    namprof_set(false, false);
}

TEST(LiteProcess, UnexpectedKernelSize)
{
    litetest::Pair p = litetest::MakePair(3);
    LiteModel& m = p.model();
    namprof_set(true, false);
    std::vector<float> in(64, 0.1f), out(64, 5.0f);
    float* ip = in.data();
    float* op = out.data();
    lite_set_method(1);
    p.lite->process(&ip, &op, 64);
    // Taken after one good block, so the totals are already running and a later change can only
    // come from the failing call.
    const std::uint64_t blocks = g_NamProfRecord.word[NamProfRecord::kBlocks].load();
    const std::uint64_t frames = g_NamProfRecord.word[NamProfRecord::kFrames].load();
    m.layers[9].kernel_size = 7;
    // The good call overwrote the buffer, so the marker value is put back to reveal any write by
    // the failing one.
    std::fill(out.begin(), out.end(), 5.0f);
    try {
        p.lite->process(&ip, &op, 64);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "LiteModel: unexpected kernel_size 7");
    }
    // The error must surface before any output sample is written, although layer 9 sits in the
    // middle of the stack.
    EXPECT_EQ(out, std::vector<float>(64, 5.0f));
    // A call that throws must not count as a block or add its frames.
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kBlocks].load(), blocks);
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kFrames].load(), frames);
    namprof_set(false, false);
}

TEST(LiteProcess, MeasuredCallsFillTheTotals)
{
    litetest::Pair p = litetest::MakePair(4);
    namprof_set(true, false);
    std::vector<float> in(64, 0.1f), out(64);
    float* ip = in.data();
    float* op = out.data();
    p.lite->process(&ip, &op, 0); // resets the totals and counts as a block of 0 frames
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kBlocks].load(), 1u);
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kFrames].load(), 0u);
    p.lite->process(&ip, &op, 64);
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kBlocks].load(), 2u);
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kFrames].load(), 64u);
    std::uint64_t layers = 0;
    for (int l = 0; l < kLiteLayers; ++l) {
        layers += g_NamProfRecord.word[NamProfRecord::kTaps + l].load();
    }
    // Each layer's time goes into its own word and into the section for its tap count, 6 or 15, so
    // the two sums agree exactly. A layer missing from either side would break the equality.
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kSectionSum + kSecTaps6].load() +
                  g_NamProfRecord.word[NamProfRecord::kSectionSum + kSecTaps15].load(),
              layers);
    EXPECT_GT(g_NamProfRecord.word[NamProfRecord::kSectionSum + kSecTotal].load(), 0u);
    namprof_set(false, false);
}

} // namespace
} // namespace nam_lite_fast
