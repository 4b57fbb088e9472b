// Frame history of the convolution layer against an unbounded history.
#include "fxcore/nam/layers/frame_ring.h"

#include "tests/fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Compares the frames FrameRing returns with a history that is never discarded. The lookback is
// set before reset(), which sizes the storage from it, and then each block goes through write(),
// read() and advance() in that order. The tests cover the silence before the first block, many
// rewinds, a block longer than the announced size, and refused sizes.
TEST(FrameRing, ResetGivesSilenceBeforeTheFirstBlock)
{
    nam::FrameRing ring;
    ring.set_max_lookback(10);
    ring.reset(2, 8);
    // One block of 8 plus twice the lookback gives 28 columns. Writing starts at column 10, so ten
    // columns of silence lie before the first frame.
    EXPECT_EQ(ring.get_storage().cols(), 8 + 2 * 10);
    EXPECT_EQ(ring.get_write_pos(), 10);
    const Eigen::MatrixXf block = Eigen::MatrixXf::Constant(2, 8, 3.0f);
    ring.write(block, 8);
    for (int lookback = 0; lookback <= 10; ++lookback) {
        const Eigen::MatrixXf view = ring.read(8, lookback);
        for (int f = 0; f < 8; ++f) {
            // Frame f seen at a lookback of 3 is silent for f = 0 to 2; at 10 the whole view is
            // silent.
            const float expected = f - lookback >= 0 ? 3.0f : 0.0f;
            EXPECT_EQ(view(0, f), expected) << "lookback " << lookback << " frame " << f;
            EXPECT_EQ(view(1, f), expected);
        }
    }
}

// Blocks of varying length, across many rewinds, read the frames an unbounded
// history holds at every lookback.
TEST(FrameRing, MatchesUnboundedHistoryAcrossRewinds)
{
    for (const int lookback_max : {0, 1, 7, 40}) {
        nam::FrameRing ring;
        ring.set_max_lookback(lookback_max);
        ring.reset(3, 16);
        const Eigen::MatrixXf signal = namtest::RandomSignal(3, 1000, 5);
        const int lengths[] = {16, 3, 16, 1, 9, 16, 16, 12};
        long t = 0;
        int rewinds = 0;
        // Stops while a full 16-frame block still fits, so middleCols never runs past the signal.
        for (int b = 0; t + 16 <= signal.cols(); ++b) {
            const int n = lengths[b % 8];
            // Asked before write(), because write() performs the rewind itself.
            if (ring.needs_rewind(n)) {
                ++rewinds;
            }
            ring.write(signal.middleCols(t, n), n);
            for (const int lookback : {0, lookback_max / 2, lookback_max}) {
                const Eigen::MatrixXf view = ring.read(n, lookback);
                for (int f = 0; f < n; ++f) {
                    const long at = t + f - lookback;
                    const Eigen::VectorXf expected = at >= 0 ? Eigen::VectorXf(signal.col(at)) : Eigen::VectorXf::Zero(3);
                    // Frames are copied and not computed, so they must match exactly.
                    ASSERT_EQ(view.col(f), expected) << "lookback " << lookback << " at " << t + f;
                }
            }
            ring.advance(n);
            t += n;
        }
        // Guards the test itself: without enough rewinds the comparison would not exercise the
        // copying of history.
        EXPECT_GT(rewinds, 10);
    }
}

TEST(FrameRing, NoLookbackRewindsToColumnZero)
{
    nam::FrameRing ring;
    ring.reset(1, 4);
    EXPECT_EQ(ring.get_storage().cols(), 4);
    ring.write(Eigen::MatrixXf::Constant(1, 3, 1.0f), 3);
    ring.advance(3);
    // Three of the four columns are used, so two more frames do not fit. With no lookback there is
    // no history to carry over and writing restarts at column 0.
    EXPECT_TRUE(ring.needs_rewind(2));
    ring.write(Eigen::MatrixXf::Constant(1, 2, 2.0f), 2);
    EXPECT_EQ(ring.get_write_pos(), 0);
    EXPECT_EQ(ring.read(2, 0), Eigen::MatrixXf::Constant(1, 2, 2.0f));
}

TEST(FrameRing, LongerBlockGrowsAndKeepsHistory)
{
    nam::FrameRing ring;
    ring.set_max_lookback(5);
    ring.reset(1, 4);
    Eigen::MatrixXf first(1, 4);
    first << 1, 2, 3, 4;
    ring.write(first, 4);
    ring.advance(4);
    Eigen::MatrixXf longer = Eigen::MatrixXf::Constant(1, 10, 9.0f);
    // Ten frames exceed the 4 given to reset(), so the storage must grow without losing the frames
    // already written.
    ring.write(longer, 10);
    EXPECT_EQ(ring.get_max_buffer_size(), 10);
    const Eigen::MatrixXf view = ring.read(10, 5);
    Eigen::MatrixXf expected(1, 10);
    // The view starts 5 frames before the block: one frame of silence, the four old frames, then
    // the first five new ones.
    expected << 0, 1, 2, 3, 4, 9, 9, 9, 9, 9;
    EXPECT_EQ(view, expected);
}

TEST(FrameRing, NegativeSizesAreRefused)
{
    nam::FrameRing ring;
    EXPECT_THROW(ring.reset(-1, 4), std::invalid_argument);
    EXPECT_THROW(ring.reset(1, -4), std::invalid_argument);
}

} // namespace
