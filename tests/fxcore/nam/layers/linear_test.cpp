// Linear model: direct path against a reference, FFT path against the direct one.
#include "fxcore/nam/layers/linear.h"
#include "fxcore/nam/layers/linear_fft.h"

#include "model_run.h"
#include "tests/fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

namespace {

using nam::Linear;
using nam::linear::Implementation;
using nlohmann::json;

// y(t) = bias + sum over k of kernel[k] * x(t - k), silence before frame 0.
Eigen::MatrixXd Reference(const std::vector<float>& kernel, double bias, const Eigen::MatrixXf& x)
{
    Eigen::MatrixXd y = Eigen::MatrixXd::Constant(1, x.cols(), bias);
    for (Eigen::Index t = 0; t < x.cols(); ++t) {
        // The second condition ends the sum at frame 0: at t = 2 only taps 0, 1 and 2 contribute.
        for (std::size_t k = 0; k < kernel.size() && static_cast<Eigen::Index>(k) <= t; ++k) {
            y(0, t) += static_cast<double>(kernel[k]) * x(0, t - k);
        }
    }
    return y;
}

// Block lengths from 1 to 64, the size the tests pass to reset(). The seed makes a failing split
// repeatable.
std::vector<int> RandomSplit(std::uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> length(1, 64);
    std::vector<int> split(97);
    for (int& n : split) {
        n = length(gen);
    }
    return split;
}

// Prewarming on reset is switched off so that a later reset() feeds no extra frames into the
// model. The weights are rf kernel taps, followed by one bias if there is one.
std::unique_ptr<Linear> Make(int rf, bool bias, const std::vector<float>& w, Implementation impl, int in = 1,
                             int out = 1)
{
    auto model = std::make_unique<Linear>(in, out, rf, bias, w, impl, 48000.0);
    model->set_prewarm_on_reset(false);
    return model;
}

TEST(Linear, ParseImplementation)
{
    // Matching ignores case, and several spellings lead to the same value: "legacy" and "old" mean
    // the direct path, and the partitioned names mean the FFT path.
    const std::pair<const char*, Implementation> cases[] = {
        {"auto", Implementation::Auto},   {"AUTO", Implementation::Auto},
        {"direct", Implementation::Direct}, {"LEGACY", Implementation::Direct},
        {"Old", Implementation::Direct},  {"FFT", Implementation::Fft},
        {"Partitioned-Fft", Implementation::Fft}, {"partitioned_fft", Implementation::Fft},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(nam::linear::parse_implementation(text), value) << text;
    }
    for (const char* bad : {"ct", "", "Fft2", "partitioned fft"}) {
        try {
            nam::linear::parse_implementation(bad);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            // The message repeats the text as it was given, so a user can find it in the model
            // file.
            EXPECT_EQ(std::string(e.what()), std::string("Unsupported Linear implementation: ") + bad);
        }
    }
    EXPECT_STREQ(nam::linear::implementation_name(Implementation::Fft), "fft");
    EXPECT_STREQ(nam::linear::implementation_name(Implementation::Direct), "direct");
    EXPECT_STREQ(nam::linear::implementation_name(Implementation::Auto), "auto");
    try {
        // A value outside the enumerators is the only way to reach the error branch.
        nam::linear::implementation_name(static_cast<Implementation>(7));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported Linear implementation enum");
    }
}

TEST(Linear, WeightCountAndShapeErrors)
{
    const char* mismatch = "Params vector does not match expected size based on architecture parameters";
    struct Case
    {
        int rf;
        bool bias;
        std::size_t weights;
        const char* message;
    };
    // The count must match exactly in both directions: 8 taps with a bias need 9 weights, so 8 and
    // 10 are both refused, and without a bias 9 is one too many.
    const Case cases[] = {
        {8, true, 8, mismatch},
        {8, false, 9, mismatch},
        {8, true, 10, mismatch},
        {-1, false, 0, "Linear: receptive_field must not be negative (got -1)"},
    };
    for (const Case& c : cases) {
        try {
            Make(c.rf, c.bias, std::vector<float>(c.weights, 1.0f), Implementation::Direct);
            ADD_FAILURE() << c.rf;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // The four weights fit the four taps, so it is the zero input channels that are refused.
    EXPECT_THROW(Make(4, false, std::vector<float>(4), Implementation::Direct, 0, 1), std::runtime_error);
}

TEST(Linear, DirectMatchesReference)
{
    for (int rf : {1, 7, 64, 256}) {
        for (bool bias : {false, true}) {
            // The receptive field doubles as the seed, which gives each size its own weights.
            std::vector<float> w = namtest::RandomVector(rf + (bias ? 1 : 0), rf);
            // The bias is the last weight and must be kept out of the kernel, or Reference would
            // use it as one more tap.
            const std::vector<float> kernel(w.begin(), w.begin() + rf);
            const Eigen::MatrixXf x = namtest::RandomSignal(1, 3000, 2);
            auto model = Make(rf, bias, w, Implementation::Auto);
            // All the sizes in this test are at most 256, the largest for which Auto keeps the
            // direct path.
            EXPECT_EQ(model->get_implementation(), Implementation::Direct);
            model->reset(48000.0, 64);
            const auto got = namtest::RunBlocks(*model, x, 1, RandomSplit(rf));
            EXPECT_LT(namtest::MaxAbsDiff(got, Reference(kernel, bias ? w.back() : 0.0, x)), 1e-4) << rf;
        }
    }
}

TEST(Linear, ChannelsBeyondTheFilteredOnes)
{
    for (Implementation impl : {Implementation::Direct, Implementation::Fft}) {
        // 300 taps are more than one 256-frame block, so the FFT path runs both its direct head
        // and its tail.
        const std::vector<float> w = namtest::RandomVector(300, 9);
        const Eigen::MatrixXf x = namtest::RandomSignal(2, 1000, 10);
        auto two_in = Make(300, false, w, impl, 2, 1);
        auto one_in = Make(300, false, w, impl, 1, 1);
        const auto a = namtest::RunBlocks(*two_in, x, 1, {64});
        const auto b = namtest::RunBlocks(*one_in, x.topRows(1), 1, {64});
        EXPECT_EQ(a, b); // input channel 1 ignored

        auto two_out = Make(300, false, w, impl, 1, 2);
        const auto c = namtest::RunBlocks(*two_out, x.topRows(1), 2, {64});
        EXPECT_EQ(c.row(0), b.row(0));
        // Only output 0 is filtered. The other outputs must be written as zeros and not left with
        // old contents.
        EXPECT_TRUE(c.row(1).isZero(0.0f));
    }
}

// The partitioning expected for one receptive field; a block of 0 marks a model that uses the
// direct path and has no FFT state.
struct FftSizes
{
    int rf;
    Implementation impl;
    int block;
    int head;
    int partitions;
};

TEST(Linear, FftSizes)
{
    // The head covers the first block of taps and the partitions cover the rest, rounded up. 2048
    // taps leave 1792 after a block of 256, which is 7 partitions; 2049 taps move to a block of
    // 512 and leave 1537, which needs 4. With 100 taps the head holds the whole kernel and there
    // are no partitions.
    const FftSizes cases[] = {
        {256, Implementation::Auto, 0, 0, 0}, // direct
        {257, Implementation::Auto, 256, 256, 1},
        {300, Implementation::Auto, 256, 256, 1},
        {100, Implementation::Fft, 256, 100, 0},
        {2048, Implementation::Auto, 256, 256, 7},
        {2049, Implementation::Auto, 512, 512, 4},
        {8193, Implementation::Auto, 1024, 1024, 8},
    };
    for (const FftSizes& c : cases) {
        auto model = Make(c.rf, false, std::vector<float>(c.rf, 0.1f), c.impl);
        const nam::linear::FftState* state = model->get_fft_state();
        if (c.block == 0) {
            EXPECT_EQ(model->get_implementation(), Implementation::Direct);
            EXPECT_EQ(state, nullptr);
            continue;
        }
        // ASSERT and not EXPECT, because the lines below dereference the pointer.
        ASSERT_NE(state, nullptr) << c.rf;
        EXPECT_EQ(model->get_implementation(), Implementation::Fft);
        EXPECT_EQ(state->block_size, c.block) << c.rf;
        // Convolving a block of B frames with B taps gives 2B - 1 values, so a transform of 2B
        // holds them without wrapping around.
        EXPECT_EQ(state->fft_size, 2 * c.block);
        EXPECT_EQ(state->ring_size, 4 * c.block);
        EXPECT_EQ(state->head_size, c.head) << c.rf;
        EXPECT_EQ(state->num_partitions, c.partitions) << c.rf;
    }
}

// The FFT path adds no latency: it equals the direct path from frame 0 on,
// whatever the block split.
TEST(Linear, FftEqualsDirect)
{
    // The sizes sit on both sides of the points where the structure changes: 256 and 257 where a
    // tail appears, 512 and 513 where a second partition is needed, 2048 and 2049 where the block
    // grows.
    for (int rf : {100, 255, 256, 257, 300, 511, 512, 513, 1000, 2048, 2049, 4500}) {
        for (bool bias : {false, true}) {
            const std::vector<float> w = namtest::RandomVector(rf + (bias ? 1 : 0), rf * 3 + bias, 0.2f);
            const Eigen::MatrixXf x = namtest::RandomSignal(1, 6000, rf);
            auto direct = Make(rf, bias, w, Implementation::Direct);
            auto fft = Make(rf, bias, w, Implementation::Fft);
            direct->reset(48000.0, 64);
            fft->reset(48000.0, 64); // sized once, before the stream
            const auto a = namtest::RunBlocks(*direct, x, 1, RandomSplit(rf));
            // The two models get different splits on purpose: their outputs may agree only if
            // neither depends on where the blocks end.
            const auto b = namtest::RunBlocks(*fft, x, 1, RandomSplit(rf + 1));
            EXPECT_LT((a - b).cwiseAbs().maxCoeff(), 2e-5f) << "rf " << rf << " bias " << bias;
        }
    }
}

TEST(Linear, FftWithZeroTailIsTheHead)
{
    // Only the first 256 taps are set, exactly the head for this size. The two tail partitions are
    // all zero and must add exactly nothing, which is why the outputs are compared for equality.
    std::vector<float> w(600, 0.0f);
    const std::vector<float> head = namtest::RandomVector(256, 4);
    std::copy(head.begin(), head.end(), w.begin());
    const Eigen::MatrixXf x = namtest::RandomSignal(1, 2000, 5);
    auto fft = Make(600, false, w, Implementation::Fft);
    auto short_direct = Make(256, false, head, Implementation::Direct);
    const auto a = namtest::RunBlocks(*fft, x, 1, {50});
    const auto b = namtest::RunBlocks(*short_direct, x, 1, {50});
    EXPECT_EQ(a, b);
}

// A re-size restarts the tail from silence while the head keeps the history.
TEST(Linear, ResizeRestartsTheFftTail)
{
    // 700 taps split into a head of 256 and a tail of 444 taps.
    const int rf = 700;
    const std::vector<float> w = namtest::RandomVector(rf, 6);
    const std::vector<float> head(w.begin(), w.begin() + 256);
    const Eigen::MatrixXf x = namtest::RandomSignal(1, 1000, 7);
    auto fft = Make(rf, false, w, Implementation::Fft);
    auto head_only = Make(256, false, head, Implementation::Direct);
    // The outputs are dropped; these two runs only give both models the same past.
    namtest::RunBlocks(*fft, x, 1, {64});
    namtest::RunBlocks(*head_only, x, 1, {64});
    fft->reset(48000.0, 64);
    // 256 frames are one block. The tail starts at tap 256, so after the restart its first
    // contribution would fall on frame 256, just past this signal.
    const Eigen::MatrixXf next = namtest::RandomSignal(1, 256, 8);
    // The first B frames after the re-size get no tail contribution.
    EXPECT_LT((namtest::RunBlocks(*fft, next, 1, {64}) - namtest::RunBlocks(*head_only, next, 1, {64}))
                  .cwiseAbs()
                  .maxCoeff(),
              1e-5f);

    // Two identical direct models get the same frames, and only one is reset in between. Equal
    // outputs show that reset() leaves the direct history alone.
    auto direct = Make(rf, false, w, Implementation::Direct);
    namtest::RunBlocks(*direct, x, 1, {64});
    const auto before = namtest::RunBlocks(*direct, next, 1, {64});
    auto again = Make(rf, false, w, Implementation::Direct);
    namtest::RunBlocks(*again, x, 1, {64});
    again->reset(48000.0, 64); // the direct path is continuous over a reset
    EXPECT_EQ(namtest::RunBlocks(*again, next, 1, {64}), before);
}

TEST(Linear, ReceptiveFieldOneWithBias)
{
    auto model = Make(1, true, {2.0f, 0.5f}, Implementation::Auto);
    // y = 2x + 0.5: 1 gives 2.5, -1 gives -1.5 and 0.25 gives 1, all exact in float.
    Eigen::MatrixXf x(1, 3);
    x << 1.0f, -1.0f, 0.25f;
    Eigen::MatrixXf expected(1, 3);
    expected << 2.5f, -1.5f, 1.0f;
    EXPECT_EQ(namtest::RunBlocks(*model, x, 1, {2}), expected);
}

TEST(Linear, PrewarmSetsTheDefaultSizeAndProducesNothing)
{
    auto model = Make(300, false, std::vector<float>(300, 0.1f), Implementation::Auto);
    // Called without a reset() first, so prewarm() has to size the model itself. The FFT position
    // still at 0 afterwards shows that no frame was processed.
    model->prewarm();
    EXPECT_EQ(model->prewarm_samples(), 0);
    ASSERT_NE(model->get_fft_state(), nullptr);
    EXPECT_EQ(model->get_fft_state()->position, 0);
}

json Document(const json& config, std::size_t weights)
{
    return {{"version", "0.5.4"}, {"architecture", "Linear"}, {"config", config},
            {"weights", std::vector<float>(weights, 0.25f)}};
}

TEST(Linear, LoadsThroughTheRegistry)
{
    struct Case
    {
        json config;
        std::size_t weights;
        Implementation requested;
        Implementation used;
    };
    // The request and the path in use are kept apart: Auto stays Auto as the request even after it
    // has resolved to FFT at 257 taps. An explicit choice wins over the size, so 64 taps run
    // through the FFT and 999 stay direct.
    const Case cases[] = {
        {{{"receptive_field", 256}, {"bias", false}}, 256, Implementation::Auto, Implementation::Direct},
        {{{"receptive_field", 257}, {"bias", true}}, 258, Implementation::Auto, Implementation::Fft},
        {{{"receptive_field", 64}, {"bias", false}, {"implementation", "FFT"}}, 64, Implementation::Fft,
         Implementation::Fft},
        {{{"receptive_field", 999}, {"bias", false}, {"implementation", "old"}}, 999, Implementation::Direct,
         Implementation::Direct},
    };
    for (const Case& c : cases) {
        auto model = nam::get_dsp(Document(c.config, c.weights));
        auto* linear = dynamic_cast<Linear*>(model.get());
        ASSERT_NE(linear, nullptr);
        EXPECT_EQ(linear->get_requested_implementation(), c.requested);
        EXPECT_EQ(linear->get_implementation(), c.used);
    }
}

TEST(Linear, ConfigErrors)
{
    struct Case
    {
        json config;
        const char* message;
    };
    const Case cases[] = {
        {{{"receptive_field", 8}, {"bias", 1}}, "[json.exception.type_error.302] type must be boolean, but is number"},
        {{{"receptive_field", "8"}, {"bias", false}},
         "[json.exception.type_error.302] type must be number, but is string"},
        {{{"receptive_field", 8}, {"bias", false}, {"implementation", 2}},
         "[json.exception.type_error.302] type must be string, but is number"},
        {{{"receptive_field", 8}, {"bias", false}, {"implementation", "ct"}}, "Unsupported Linear implementation: ct"},
        {json::array(), "[json.exception.type_error.305] cannot use operator[] with a string argument with array"},
        {{{"bias", false}}, "[json.exception.out_of_range.403] key 'receptive_field' not found"},
    };
    for (const Case& c : cases) {
        try {
            // Eight weights fit the receptive field of 8, so the config is the only thing wrong.
            nam::get_dsp(Document(c.config, 8));
            ADD_FAILURE() << c.config.dump();
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

} // namespace
