// Pointwise convolution layer against a direct double-precision reference.
#include "fxcore/nam/layers/conv1x1.h"

#include "tests/fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namtest::ConvShape;

constexpr double kTolerance = 2e-5;

// Weights go in before the buffer is sized, and both are done before the layer is returned ready
// for process. The kernel and dilation in the shape are not passed on; they must be 1, or
// WeightCount and ReferenceConv would describe a different layer.
nam::Conv1x1 Make(const ConvShape& s, const std::vector<float>& weights, int max_frames)
{
    nam::Conv1x1 conv(s.in, s.out, s.bias, s.groups);
    nam::WeightReader reader(weights);
    conv.set_weights(reader);
    // EXPECT is needed here because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(reader.at_end());
    conv.set_max_buffer_size(max_frames);
    return conv;
}

struct ShapeCase
{
    const char* name;
    ConvShape shape;
};

class Conv1x1Shapes : public testing::TestWithParam<ShapeCase>
{
};

TEST_P(Conv1x1Shapes, MatchesReference)
{
    const ConvShape s = GetParam().shape;
    const std::vector<float> w = namtest::RandomVector(namtest::WeightCount(s), 61);
    const Eigen::MatrixXf x = namtest::RandomSignal(s.in, 64, 62);
    nam::Conv1x1 conv = Make(s, w, 64);
    EXPECT_EQ(conv.get_in_channels(), s.in);
    EXPECT_EQ(conv.get_out_channels(), s.out);
    conv.process(x, 64);
    EXPECT_LT(namtest::MaxAbsDiff(conv.get_output(), namtest::ReferenceConv(w, s, x)), kTolerance);

    // A shorter block rewrites only its own columns; the matrix form agrees.
    const Eigen::MatrixXf tail = conv.get_output().rightCols(64 - 9);
    // Nine frames into a buffer sized for 64 leaves columns 9 to 63 holding the earlier result, so
    // a caller must read only the columns of its latest block.
    const Eigen::MatrixXf x2 = namtest::RandomSignal(s.in, 9, 63);
    conv.process(x2, 9);
    EXPECT_LT(namtest::MaxAbsDiff(conv.get_output().leftCols(9), namtest::ReferenceConv(w, s, x2)), kTolerance);
    EXPECT_EQ(conv.get_output().rightCols(64 - 9), tail);
    // process_matrix returns its result as a value of its own, compared here with the buffered
    // output within a small tolerance, as the two may sum in a different order.
    EXPECT_LT((conv.process_matrix(x2, 9) - conv.get_output().leftCols(9)).cwiseAbs().maxCoeff(), 1e-5);
}

// Kernel and dilation are 1 in all of these. With groups the weight count shrinks: sixteen_to_six
// has two blocks of 3 x 8, so 48 weights and 6 biases.
INSTANTIATE_TEST_SUITE_P(Shapes, Conv1x1Shapes,
                         testing::Values(ShapeCase{"one", {1, 1, 1, 1, 1, true}},
                                         ShapeCase{"one_to_three", {1, 3, 1, 1, 1, false}},
                                         ShapeCase{"three_to_one", {3, 1, 1, 1, 1, true}},
                                         ShapeCase{"three", {3, 3, 1, 1, 1, true}},
                                         ShapeCase{"depthwise_three", {3, 3, 1, 1, 3, true}},
                                         ShapeCase{"four_to_two_groups", {4, 2, 1, 1, 2, false}},
                                         ShapeCase{"four", {4, 4, 1, 1, 1, false}},
                                         ShapeCase{"five_to_three", {5, 3, 1, 1, 1, true}},
                                         ShapeCase{"three_to_five", {3, 5, 1, 1, 1, true}},
                                         ShapeCase{"eight_groups", {8, 8, 1, 1, 4, true}},
                                         ShapeCase{"depthwise_eight", {8, 8, 1, 1, 8, false}},
                                         ShapeCase{"sixteen_to_six", {16, 6, 1, 1, 2, true}}),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// 4 inputs, 2 outputs, 2 groups: the stream fills (0,0), (0,1), (1,2), (1,3).
TEST(Conv1x1, GroupedStreamFillsTheDiagonalBlocks)
{
    nam::Conv1x1 conv = Make({4, 2, 1, 1, 2, false}, {1.0f, 2.0f, 3.0f, 4.0f}, 4);
    // Frame j of the identity feeds 1 into channel j alone, so without a bias the output is the
    // weight matrix itself, zeros outside the blocks included.
    conv.process(Eigen::MatrixXf::Identity(4, 4), 4);
    Eigen::MatrixXf expected(2, 4);
    expected << 1, 2, 0, 0, 0, 0, 3, 4;
    EXPECT_EQ(conv.get_output(), expected);
}

TEST(Conv1x1, DepthwiseScalesAndShiftsEachChannel)
{
    // The stream holds the three scales first, then the three biases.
    nam::Conv1x1 conv = Make({3, 3, 1, 1, 3, true}, {2.0f, -1.0f, 0.5f, 10.0f, 20.0f, 30.0f}, 2);
    Eigen::MatrixXf x(3, 2);
    x << 1, 2, 3, 4, 5, 6;
    conv.process(x, 2);
    Eigen::MatrixXf expected(3, 2);
    // Row by row: 2 * 1 + 10 = 12 and 2 * 2 + 10 = 14; -3 + 20 = 17 and -4 + 20 = 16; 0.5 * 5 + 30
    // = 32.5 and 0.5 * 6 + 30 = 33.
    expected << 12, 14, 17, 16, 32.5f, 33;
    EXPECT_EQ(conv.get_output(), expected);
}

TEST(Conv1x1, BandOfATallerMatrixGivesTheSameOutput)
{
    const ConvShape s{3, 5, 1, 1, 1, true};
    const std::vector<float> w = namtest::RandomVector(namtest::WeightCount(s), 71);
    const Eigen::MatrixXf x = namtest::RandomSignal(3, 32, 72);
    Eigen::MatrixXf tall = Eigen::MatrixXf::Constant(8, 32, -7.0f);
    tall.middleRows(4, 3) = x;
    nam::Conv1x1 a = Make(s, w, 32);
    nam::Conv1x1 b = Make(s, w, 32);
    a.process(x, 32);
    b.process(tall.middleRows(4, 3), 32);
    // Exact equality, so the layout of the input may not change the order of the arithmetic.
    EXPECT_EQ(a.get_output(), b.get_output());
}

// A 3 x 3 layer and a 5 x 3 layer (general path) with the same first rows.
TEST(Conv1x1, UnrolledAndGeneralPathsAgree)
{
    const std::vector<float> w5 = namtest::RandomVector(15 + 5, 81);
    // Weights are stored output by output, three per row, so the first nine are rows 0 to 2 of the
    // wide layer. Values 9 to 14 belong to rows 3 and 4 and are skipped; the biases start at 15,
    // and the first three are appended.
    std::vector<float> w3(w5.begin(), w5.begin() + 9);
    w3.insert(w3.end(), w5.begin() + 15, w5.begin() + 18);
    const Eigen::MatrixXf x = namtest::RandomSignal(3, 64, 82);
    nam::Conv1x1 small = Make({3, 3, 1, 1, 1, true}, w3, 64);
    nam::Conv1x1 wide = Make({3, 5, 1, 1, 1, true}, w5, 64);
    small.process(x, 64);
    wide.process(x, 64);
    EXPECT_LT((small.get_output() - wide.get_output().topRows(3)).cwiseAbs().maxCoeff(), 1e-5);
}

TEST(Conv1x1, ZeroFramesWriteNothing)
{
    nam::Conv1x1 conv = Make({2, 2, 1, 1, 1, true}, {1, 2, 3, 4, 5, 6}, 8);
    conv.process(namtest::RandomSignal(2, 8, 91), 8);
    const Eigen::MatrixXf before = conv.get_output();
    // The large input would show plainly in the output if even one frame were processed.
    conv.process(Eigen::MatrixXf::Constant(2, 8, 100.0f), 0);
    EXPECT_EQ(conv.get_output(), before);
}

TEST(Conv1x1, NoBiasTakesNoBiasValues)
{
    nam::Conv1x1 conv(3, 2, false, 1);
    // The layer needs 3 * 2 = 6 values and the list has one more, so a bias read by mistake would
    // move the position past 6.
    std::vector<float> list(7, 1.0f);
    nam::WeightReader reader(list);
    conv.set_weights(reader);
    EXPECT_EQ(reader.position(), 6u);
    conv.set_max_buffer_size(1);
    conv.process(Eigen::MatrixXf::Constant(3, 1, 2.0f), 1);
    // Each output sums three inputs of 2 with weights of 1, giving 6.
    EXPECT_EQ(conv.get_output(), Eigen::MatrixXf::Constant(2, 1, 6.0f));
}

TEST(Conv1x1, RefusesBadShapes)
{
    struct Case
    {
        int in, out, groups;
        const char* text;
        bool runtime;
    };
    // The constructor itself refuses the shape, so no half-built layer can exist. In the first row
    // the outputs do not divide either, but the inputs are reported first.
    const Case cases[] = {
        {4, 4, 3, "in_channels (4) must be divisible by numGroups (3)", true},
        {4, 6, 4, "out_channels (6) must be divisible by numGroups (4)", true},
        {4, 4, 0, "numGroups (0) must be at least 1", false},
        {-1, 4, 1, "in_channels (-1) must not be negative", false},
        {4, -3, 1, "out_channels (-3) must not be negative", false},
    };
    for (const Case& c : cases) {
        try {
            nam::Conv1x1 conv(c.in, c.out, true, c.groups);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(c.runtime);
            EXPECT_STREQ(e.what(), c.text);
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(c.runtime);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(Conv1x1, ShortWeightListIsRefusedBeforeReading)
{
    nam::Conv1x1 conv(3, 3, true, 1);
    // The layer needs 9 + 3 = 12 values and gets 11. The total is compared before any read, so the
    // position stays at 0.
    std::vector<float> list(11, 0.0f);
    nam::WeightReader reader(list);
    EXPECT_THROW(conv.set_weights(reader), std::runtime_error);
    EXPECT_EQ(reader.position(), 0u);
}

} // namespace
