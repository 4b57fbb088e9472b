// Dilated convolution layer against a direct double-precision reference.
#include "fxcore/nam/layers/conv1d.h"

#include "tests/fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>

namespace {

using namtest::ConvShape;

// An absolute bound on float output against a reference computed in double, so it has to cover the
// rounding summed over the taps and channels of the largest shape.
constexpr double kTolerance = 2e-5;

// Returns void because ASSERT_TRUE needs it. The assertion shows that the layer took exactly the
// weights its shape calls for. Sizing the buffer is left to the caller and must happen before
// process.
void Build(nam::Conv1D& conv, const ConvShape& s, const std::vector<float>& weights)
{
    nam::WeightReader reader(weights);
    conv.set_size_and_weights(s.in, s.out, s.kernel, s.dilation, s.bias, s.groups, reader);
    ASSERT_TRUE(reader.at_end());
}

// Runs x through the layer in blocks of the given lengths (cycled) and
// collects the output frames.
Eigen::MatrixXf RunBlocks(nam::Conv1D& conv, const Eigen::MatrixXf& x, const std::vector<int>& lengths)
{
    Eigen::MatrixXf y(conv.get_out_channels(), x.cols());
    long t = 0;
    for (std::size_t b = 0; t < x.cols(); ++b) {
        // The last block is cut to what remains. With 700 frames and the eight uneven lengths used
        // below, which sum to 322, two full rounds cover 644 frames and the final block has 56
        // instead of 64.
        const int n = static_cast<int>(std::min<long>(lengths[b % lengths.size()], x.cols() - t));
        const Eigen::MatrixXf block = x.middleCols(t, n);
        conv.process(block, n);
        // The output matrix can be wider than the block, so only its first n columns belong to
        // this call. They are copied at once because the next process call writes over them.
        y.middleCols(t, n) = conv.get_output().leftCols(n);
        t += n;
    }
    return y;
}

struct ShapeCase
{
    const char* name;
    ConvShape shape;
};

class Conv1DShapes : public testing::TestWithParam<ShapeCase>
{
};

// Each shape as one block and as uneven blocks (one of them of a single
// frame, several crossing the history's rewind) gives the reference output.
TEST_P(Conv1DShapes, MatchesReferenceWhateverTheBlockSplit)
{
    const ConvShape s = GetParam().shape;
    const std::vector<float> weights = namtest::RandomVector(namtest::WeightCount(s), 11);
    const Eigen::MatrixXf x = namtest::RandomSignal(s.in, 700, 12);
    // The reference sees the signal in one piece, so any frame lost or doubled at a block boundary
    // shows as a difference.
    const Eigen::MatrixXd expected = namtest::ReferenceConv(weights, s, x);

    nam::Conv1D whole;
    Build(whole, s, weights);
    EXPECT_EQ(whole.get_num_weights(), static_cast<std::int64_t>(weights.size()));
    EXPECT_EQ(whole.get_in_channels(), s.in);
    EXPECT_EQ(whole.get_out_channels(), s.out);
    EXPECT_EQ(whole.get_kernel_size(), s.kernel);
    whole.set_max_buffer_size(700);
    EXPECT_LT(namtest::MaxAbsDiff(RunBlocks(whole, x, {700}), expected), kTolerance);

    nam::Conv1D split;
    Build(split, s, weights);
    // 64 is the longest block in the list below, so the split run stays within the size the layer
    // was given.
    split.set_max_buffer_size(64);
    EXPECT_LT(namtest::MaxAbsDiff(RunBlocks(split, x, {64, 1, 37, 64, 5, 64, 64, 23}), expected), kTolerance);
}

// The shape fields are in, out, kernel, dilation, groups, bias. The lookback is (kernel - 1) *
// dilation: 0 for the first shape and 56 for three_k15_dilated, so there the blocks of 1 and 5
// frames depend almost wholly on stored history. The case names become test names and must stay
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Conv1DShapes,
    testing::Values(ShapeCase{"k1_no_history", {1, 1, 1, 1, 1, true}},
                    ShapeCase{"mono_k2_dilated", {1, 1, 2, 8, 1, false}},
                    ShapeCase{"three_k6", {3, 3, 6, 1, 1, true}},
                    ShapeCase{"three_k6_dilated", {3, 3, 6, 7, 1, true}},
                    ShapeCase{"three_k15_dilated", {3, 3, 15, 4, 1, true}},
                    ShapeCase{"one_to_three", {1, 3, 6, 2, 1, true}},
                    ShapeCase{"four_by_two_groups", {4, 4, 2, 3, 2, true}},
                    ShapeCase{"four_to_six_groups", {4, 6, 3, 3, 2, false}},
                    ShapeCase{"depthwise_three", {3, 3, 6, 2, 3, false}},
                    ShapeCase{"depthwise_four", {4, 4, 3, 2, 4, true}},
                    ShapeCase{"depthwise_six", {6, 6, 5, 9, 6, true}},
                    ShapeCase{"general_five_to_seven", {5, 7, 3, 2, 1, true}},
                    ShapeCase{"general_eight_groups", {8, 8, 3, 5, 4, false}},
                    ShapeCase{"general_sixteen", {16, 16, 3, 16, 1, true}}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(Conv1D, ConsumesExactlyItsWeightsInStreamOrder)
{
    // Depthwise 4 channels, 3 taps, bias: 12 taps in channel-then-tap order, then 4 biases.
    nam::Conv1D depthwise;
    depthwise.set_size(4, 4, 3, true, 1, 4);
    EXPECT_EQ(depthwise.get_num_weights(), 16);
    // Grouped 4 x 4, 2 groups, 2 taps: two 2 x 2 blocks of 2 taps each.
    nam::Conv1D grouped;
    // The argument order of set_size is in, out, kernel, bias, dilation, groups, which differs
    // from ConvShape.
    grouped.set_size(4, 4, 2, true, 1, 2);
    EXPECT_EQ(grouped.get_num_weights(), 16 + 4);
    nam::Conv1D plain;
    plain.set_size(4, 4, 2, false, 1, 1);
    // Without groups each output sees each input: 4 * 4 * 2 = 32 taps, twice the grouped layer's
    // 16, and no biases.
    EXPECT_EQ(plain.get_num_weights(), 32);

    // Two layers share one list; the position ends after the second.
    std::vector<float> list(16 + 20 + 3, 0.0f);
    // Both layers read through the same reader, so each must stop exactly at its own end: 16
    // values, then 20, with 3 left over. Reading one too many would shift the weights of the
    // layers that follow.
    nam::WeightReader reader(list);
    depthwise.set_weights(reader);
    EXPECT_EQ(reader.position(), 16u);
    grouped.set_weights(reader);
    EXPECT_EQ(reader.position(), 36u);
    EXPECT_EQ(reader.remaining(), 3u);
}

// Impulses on single input channels show where each stream value landed:
// grouped 4 x 4, 2 groups, 2 taps, dilation 1, weights 1..16, bias 100..103.
TEST(Conv1D, GroupedWeightsAreBlockDiagonal)
{
    std::vector<float> w(20);
    std::iota(w.begin(), w.end(), 1.0f);
    for (int i = 0; i < 4; ++i) {
        w[16 + i] = 100.0f + i;
    }
    nam::Conv1D conv;
    Build(conv, {4, 4, 2, 1, 2, true}, w);
    conv.set_max_buffer_size(8);
    for (int j = 0; j < 4; ++j) {
        // Sizing again clears the history, so each input channel is tested from silence.
        conv.set_max_buffer_size(8);
        Eigen::MatrixXf x = Eigen::MatrixXf::Zero(4, 2);
        x(j, 0) = 1.0f; // frame 0: tap 1 (current); frame 1: tap 0 (one back)
        conv.process(x, 2);
        const Eigen::MatrixXf& y = conv.get_output();
        for (int i = 0; i < 4; ++i) {
            // For i = 3 and j = 2, both in group 1, base is 8 + 4 + 0 = 12, so tap 0 is w[12] = 13
            // and tap 1 is w[13] = 14. Frame 0 then gives 14 + 103 = 117 and frame 1 gives 13 +
            // 103 = 116. Across groups only the bias remains. Small integers are exact in float,
            // so equality is used.
            const bool same_group = (i / 2) == (j / 2);
            // Stream index of (i, j, tap 0) within its group's run.
            const int base = same_group ? (i / 2) * 8 + (i % 2) * 4 + (j % 2) * 2 : -1;
            const float tap0 = same_group ? w[base] : 0.0f;
            const float tap1 = same_group ? w[base + 1] : 0.0f;
            EXPECT_EQ(y(i, 0), tap1 + 100.0f + i) << "i=" << i << " j=" << j;
            EXPECT_EQ(y(i, 1), tap0 + 100.0f + i) << "i=" << i << " j=" << j;
        }
    }
}

TEST(Conv1D, RefusesBadShapesAndStaysAsItWas)
{
    struct Case
    {
        int in, out, kernel, dilation, groups;
        const char* text;
        bool runtime; // runtime_error (else invalid_argument)
    };
    // The first row fails for both channel counts and expects the message about the inputs, which
    // fixes the order of the checks. The last row has -4 outputs in 2 groups, which divides
    // evenly, so the sign needs a check of its own.
    const Case cases[] = {
        {4, 4, 3, 1, 3, "in_channels (4) must be divisible by numGroups (3)", true},
        {4, 5, 3, 1, 2, "out_channels (5) must be divisible by numGroups (2)", true},
        {4, 4, 3, 1, 0, "numGroups (0) must be at least 1", false},
        {4, 4, 3, 1, -2, "numGroups (-2) must be at least 1", false},
        {4, 4, 0, 1, 1, "kernel_size (0) must be at least 1", false},
        {4, 4, 3, 0, 1, "dilation (0) must be at least 1", false},
        {4, 4, 3, -1, 1, "dilation (-1) must be at least 1", false},
        {-2, 4, 3, 1, 1, "in_channels (-2) must not be negative", false},
        {4, -4, 3, 1, 2, "out_channels (-4) must not be negative", false},
    };
    for (const Case& c : cases) {
        nam::Conv1D conv;
        // A valid shape is set first so that a refused call has something to damage; its 2 * 2 * 2
        // + 2 = 10 weights must still be counted afterwards.
        conv.set_size(2, 2, 2, true, 1, 1);
        try {
            conv.set_size(c.in, c.out, c.kernel, true, c.dilation, c.groups);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(c.runtime);
            EXPECT_STREQ(e.what(), c.text);
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(c.runtime);
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(conv.get_num_weights(), 2 * 2 * 2 + 2) << c.text;
    }
    nam::Conv1D accepted;
    EXPECT_NO_THROW(accepted.set_size(4, 6, 3, false, 1, 2));
}

TEST(Conv1D, ShortWeightListIsRefusedBeforeReading)
{
    nam::Conv1D conv;
    conv.set_size(3, 3, 6, true, 1, 1);
    std::vector<float> list(57, 0.5f); // needs 54 + 3 = 57; offer 56 after a first value
    nam::WeightReader reader(list.data(), 57);
    // One value is taken first so that the message has to count from the start of the list:
    // position 1 plus 57 needed makes 58. The position must stay at 1, because a failed load may
    // not consume part of the weights.
    reader.next();
    try {
        conv.set_weights(reader);
        FAIL() << "short list accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Weight list too short: at least 58 values needed, 57 given");
    }
    EXPECT_EQ(reader.position(), 1u);
}

TEST(Conv1D, ResizingRestartsFromSilenceAndEmptyBlocksChangeNothing)
{
    const ConvShape s{3, 3, 6, 3, 1, true};
    const std::vector<float> w = namtest::RandomVector(namtest::WeightCount(s), 21);
    nam::Conv1D conv;
    Build(conv, s, w);
    conv.set_max_buffer_size(64);
    // Fills the history with an unrelated signal; any of it left after the next call would spoil
    // the first 15 frames, which is the lookback of this shape.
    RunBlocks(conv, namtest::RandomSignal(3, 200, 22), {64});

    // The size is unchanged, yet the call must still reset the history.
    conv.set_max_buffer_size(64);
    const Eigen::MatrixXf x = namtest::RandomSignal(3, 150, 23);
    Eigen::MatrixXf y(3, 150);
    y.leftCols(50) = RunBlocks(conv, x.leftCols(50), {50});
    const Eigen::MatrixXf before = conv.get_output();
    // An empty block may neither rewrite the output nor move the history on; otherwise the 100
    // frames that follow would not join up with the first 50.
    conv.process(Eigen::MatrixXf::Zero(3, 4), 0);
    EXPECT_EQ(conv.get_output(), before);
    y.rightCols(100) = RunBlocks(conv, x.rightCols(100), {33});
    EXPECT_LT(namtest::MaxAbsDiff(y, namtest::ReferenceConv(w, s, x)), kTolerance);
}

TEST(Conv1D, InputMayBeABandOfATallerMatrix)
{
    const ConvShape s{3, 3, 6, 2, 1, true};
    const std::vector<float> w = namtest::RandomVector(namtest::WeightCount(s), 31);
    const Eigen::MatrixXf x = namtest::RandomSignal(3, 64, 32);
    // Columns of the band lie seven floats apart, with 9s above and below. Reading the input as
    // one packed run would pull those into the result.
    Eigen::MatrixXf tall = Eigen::MatrixXf::Constant(7, 64, 9.0f);
    tall.middleRows(2, 3) = x;

    nam::Conv1D conv;
    Build(conv, s, w);
    conv.set_max_buffer_size(64);
    conv.process(tall.middleRows(2, 3), 64);
    EXPECT_LT(namtest::MaxAbsDiff(conv.get_output(), namtest::ReferenceConv(w, s, x)), kTolerance);
}

// The fused per-frame path and the matrix-product path of process_block agree.
TEST(Conv1D, ProcessBlockAgreesWithProcess)
{
    for (const ConvShape s : {ConvShape{3, 3, 6, 3, 1, true}, ConvShape{4, 4, 3, 2, 4, true},
                              ConvShape{5, 7, 3, 2, 1, false}}) {
        const std::vector<float> w = namtest::RandomVector(namtest::WeightCount(s), 41);
        const Eigen::MatrixXf x = namtest::RandomSignal(s.in, 64, 42);
        nam::Conv1D conv;
        Build(conv, s, w);
        conv.set_max_buffer_size(64);
        conv.process(x, 64);

        const long lookback = (s.kernel - 1) * s.dilation;
        // process_block keeps no history of its own and reads the earlier frames from the input
        // matrix. The zero columns in front stand in for the silence that process starts from,
        // which makes the two comparable.
        Eigen::MatrixXf padded = Eigen::MatrixXf::Zero(s.in, lookback + 64);
        padded.rightCols(64) = x;
        // The output has 70 columns and writing starts at column 3, so columns 3 to 66 are filled;
        // the 5s show whether a column before them was touched.
        Eigen::MatrixXf out = Eigen::MatrixXf::Constant(s.out, 70, 5.0f);
        conv.process_block(padded, out, lookback, 64, 3);
        EXPECT_LT((out.middleCols(3, 64) - conv.get_output().leftCols(64)).cwiseAbs().maxCoeff(), 1e-5);
        EXPECT_EQ(out.col(0), Eigen::VectorXf::Constant(s.out, 5.0f));

        // Both ends are checked: starting one frame earlier would read input column -1, and
        // writing 64 frames from column 7 would need 71 columns where 70 exist.
        EXPECT_THROW(conv.process_block(padded, out, lookback - 1, 64, 3), std::out_of_range);
        EXPECT_THROW(conv.process_block(padded, out, lookback, 64, 7), std::out_of_range);
    }
}

// Outside the contract: a block longer than the size given keeps its history.
TEST(Conv1D, LongerBlockThanSizedStillConvolves)
{
    const ConvShape s{3, 3, 6, 5, 1, true};
    const std::vector<float> w = namtest::RandomVector(namtest::WeightCount(s), 51);
    const Eigen::MatrixXf x = namtest::RandomSignal(3, 400, 52);
    nam::Conv1D conv;
    Build(conv, s, w);
    // The second block has 100 frames against a size of 16, and the one after it has 3, so most of
    // that short block's lookback of 25 frames comes from the oversized one.
    conv.set_max_buffer_size(16);
    EXPECT_LT(namtest::MaxAbsDiff(RunBlocks(conv, x, {16, 100, 3, 16}), namtest::ReferenceConv(w, s, x)),
              kTolerance);
}

} // namespace
