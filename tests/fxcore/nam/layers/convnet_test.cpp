// ConvNet model against a direct double-precision reference.
#include "fxcore/nam/layers/convnet.h"

#include "model_run.h"
#include "tests/fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

using nam::convnet::ConvNet;
using nlohmann::json;

// Checks ConvNet against Reference, which recomputes the network in double precision from the same
// flat weight vector. Shape describes one network, and WeightCount, MakeWeights, Reference and
// Make all read it, so they must agree on the weight order: for each block the convolution, then
// its biases or batch statistics, and the head last. Further tests cover wrong weight counts,
// refused shapes, the prewarm length, the folding of a batch normalisation into gain and offset,
// and loading from JSON through nam::get_dsp.
struct Shape
{
    int in;
    int out;
    int channels;
    std::vector<int> dilations;
    bool batchnorm;
    int groups;
};

// Adds up what each block and the head consume. Shape {1, 1, 2, {1, 2}, false, 1} gives 4 + 2 for
// the first block, 8 + 2 for the second and 2 + 1 for the head, 19 in total.
std::size_t WeightCount(const Shape& s)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.dilations.size(); ++i) {
        // Only the first block reads the model's input channels; each later one reads the previous
        // block's output.
        const int in = i == 0 ? s.in : s.channels;
        n += static_cast<std::size_t>(2) * s.channels * in / s.groups;
        // Batch normalisation stores four values per channel and a single epsilon, and these take
        // the place of the convolution bias.
        n += s.batchnorm ? 4 * s.channels + 1 : s.channels;
    }
    return n + static_cast<std::size_t>(s.out) * s.channels + s.out;
}

// Random weights with positive variances where a batch normalisation reads them.
std::vector<float> MakeWeights(const Shape& s, std::uint32_t seed)
{
    std::vector<float> w = namtest::RandomVector(WeightCount(s), seed, 0.7f);
    if (s.batchnorm) {
        std::size_t pos = 0;
        for (std::size_t i = 0; i < s.dilations.size(); ++i) {
            const int in = i == 0 ? s.in : s.channels;
            // Steps over the convolution weights, so that pos stands at the means and the
            // variances start s.channels further on.
            pos += static_cast<std::size_t>(2) * s.channels * in / s.groups;
            for (int c = 0; c < s.channels; ++c) {
                // A negative variance could make the square root in Reference NaN. Adding 0.5 to
                // the magnitude also keeps the divisor well away from zero.
                w[pos + s.channels + c] = 0.5f + std::fabs(w[pos + s.channels + c]); // variance
            }
            w[pos + 4 * s.channels] = 1e-3f; // epsilon
            pos += 4 * s.channels + 1;
        }
    }
    return w;
}

// Blocks: kernel-2 dilated convolution, batch normalisation from the raw
// statistics, tanh; then the head. Silence before frame 0.
Eigen::MatrixXd Reference(const Shape& s, const std::vector<float>& w, const Eigen::MatrixXf& input)
{
    const int frames = static_cast<int>(input.cols());
    Eigen::MatrixXd x = input.cast<double>();
    std::size_t pos = 0;
    for (std::size_t b = 0; b < s.dilations.size(); ++b) {
        const int in = static_cast<int>(x.rows());
        const int d = s.dilations[b];
        // Each group joins its own slice of inputs to its own slice of outputs. With 2 inputs, 4
        // channels and 2 groups, outputs 0 and 1 read input 0, and outputs 2 and 3 read input 1.
        const int in_g = in / s.groups;
        const int out_g = s.channels / s.groups;
        Eigen::MatrixXd y = Eigen::MatrixXd::Zero(s.channels, frames);
        for (int g = 0; g < s.groups; ++g) {
            for (int o = g * out_g; o < (g + 1) * out_g; ++o) {
                for (int j = g * in_g; j < (g + 1) * in_g; ++j) {
                    for (int k = 0; k < 2; ++k) {
                        // The loop nesting is the weight layout: group, output, input, then tap.
                        // Reordering the loops would pair weights with the wrong taps.
                        const double wk = w[pos++];
                        // The first tap is the older one: k = 0 reads d frames back, k = 1 reads
                        // the current frame.
                        const int lag = (1 - k) * d;
                        // Starting at lag leaves out the reads before frame 0, which amounts to
                        // taking them as zero.
                        for (int t = lag; t < frames; ++t) {
                            y(o, t) += wk * x(j, t - lag);
                        }
                    }
                }
            }
        }
        if (s.batchnorm) {
            const std::size_t mean = pos, var = pos + s.channels, gain = pos + 2 * s.channels,
                              bias = pos + 3 * s.channels;
            const double eps = w[pos + 4 * s.channels];
            for (int o = 0; o < s.channels; ++o) {
                for (int t = 0; t < frames; ++t) {
                    y(o, t) = (y(o, t) - w[mean + o]) / std::sqrt(w[var + o] + eps) * w[gain + o] + w[bias + o];
                }
            }
            pos += 4 * s.channels + 1;
        } else {
            for (int o = 0; o < s.channels; ++o) {
                y.row(o).array() += static_cast<double>(w[pos++]);
            }
        }
        // The activated output becomes the next block's input, so x.rows() is s.channels from the
        // second block on.
        x = y.array().tanh().matrix();
    }
    Eigen::MatrixXd out(s.out, frames);
    for (int o = 0; o < s.out; ++o) {
        for (int t = 0; t < frames; ++t) {
            double sum = 0.0;
            for (int c = 0; c < s.channels; ++c) {
                // Head weights lie row by row, one row per output, and all the head biases follow
                // after the last row.
                sum += w[pos + static_cast<std::size_t>(o) * s.channels + c] * x(c, t);
            }
            out(o, t) = sum + w[pos + static_cast<std::size_t>(s.out) * s.channels + o];
        }
    }
    return out;
}

// The activation is fixed to Tanh because Reference applies tanh after every block.
std::unique_ptr<ConvNet> Make(const Shape& s, const std::vector<float>& w)
{
    return std::make_unique<ConvNet>(s.in, s.out, s.channels, s.dilations, s.batchnorm,
                                     nam::activations::ActivationConfig::from_json("Tanh"), w, s.groups, 48000.0);
}

TEST(ConvNet, MatchesReferenceInAnyBlockSplit)
{
    const Shape shapes[] = {
        {1, 1, 2, {1, 2}, false, 1},
        {1, 1, 3, {1, 2, 4, 8}, true, 1},
        {1, 2, 4, {1, 3}, false, 1},
        {2, 1, 2, {2, 1}, false, 2}, // depthwise blocks
        {2, 1, 4, {1, 2, 16}, true, 2},
        {1, 1, 8, {1, 2, 4, 8, 16, 32}, false, 1},
    };
    // No block is longer than 64, the size passed to reset() below.
    const std::vector<std::vector<int>> splits = {{64}, {1}, {17, 5, 64, 3}, {63, 64}};
    for (const Shape& s : shapes) {
        const std::vector<float> w = MakeWeights(s, 11);
        const Eigen::MatrixXf input = namtest::RandomSignal(s.in, 700, 12);
        const Eigen::MatrixXd expected = Reference(s, w, input);
        for (const auto& split : splits) {
            // A new model for each split, since the history left by one run would leak into the
            // next.
            auto model = Make(s, w);
            // Reference takes every block's history as zero before frame 0. Prewarming would leave
            // the later blocks holding their response to earlier frames instead.
            model->set_prewarm_on_reset(false);
            model->reset(48000.0, 64);
            const Eigen::MatrixXf got = namtest::RunBlocks(*model, input, s.out, split);
            EXPECT_LT(namtest::MaxAbsDiff(got, expected), 2e-5)
                << "channels " << s.channels << " split " << split[0];
        }
    }
}

TEST(ConvNet, WithoutResetProcessesToo)
{
    // Here the model is run without any reset(), so it has to cope with blocks whose size was not
    // announced.
    const Shape s{1, 1, 2, {1, 2}, false, 1};
    const std::vector<float> w = MakeWeights(s, 3);
    const Eigen::MatrixXf input = namtest::RandomSignal(1, 300, 4);
    auto model = Make(s, w);
    EXPECT_LT(namtest::MaxAbsDiff(namtest::RunBlocks(*model, input, 1, {32}), Reference(s, w, input)), 2e-5);
}

TEST(ConvNet, WeightCounts)
{
    struct Case
    {
        Shape shape;
        std::size_t count;
    };
    // Counts worked out by hand, to check WeightCount itself. With batch normalisation the biases
    // of 2 become 9 values per block: 4 + 9 + 8 + 9 + 3 = 33.
    const Case cases[] = {
        {{1, 1, 2, {1, 2}, false, 1}, 19},
        {{1, 1, 2, {1, 2}, true, 1}, 33},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WeightCount(c.shape), c.count);
        const std::vector<float> w(c.count, 0.5f);
        EXPECT_NO_THROW(Make(c.shape, w));
        std::vector<float> longer = w;
        longer.push_back(0.0f);
        try {
            Make(c.shape, longer);
            ADD_FAILURE() << "surplus weight accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Didn't touch all the weights when initializing ConvNet");
        }
        // Nothing at all, one weight too few, and about half: 0, 18 and 9 for the first case.
        for (std::size_t shorter : {std::size_t{0}, c.count - 1, c.count / 2}) {
            EXPECT_THROW(Make(c.shape, std::vector<float>(shorter, 0.5f)), std::runtime_error) << shorter;
        }
    }
}

TEST(ConvNet, RefusesBadShapes)
{
    // None of the shapes below uses exactly 64 weights, so the expected messages also show that
    // the shape is checked before leftover weights are reported.
    const std::vector<float> w(64, 0.1f);
    try {
        Make({1, 1, 2, {}, false, 1}, w);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ConvNet: 'dilations' must not be empty");
    }
    try {
        Make({1, 1, 2, {1}, false, 2}, w); // one input channel in two groups
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "in_channels (1) must be divisible by numGroups (2)");
    }
    try {
        Make({0, 1, 2, {1}, false, 1}, w);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Channel counts must be positive");
    }
}

TEST(ConvNet, PrewarmCountAndHistory)
{
    const Shape s{1, 1, 2, {1, 2, 4, 8}, false, 1};
    auto model = Make(s, MakeWeights(s, 5));
    // Each kernel-2 block looks back by its dilation: 1 + 2 + 4 + 8 = 15 earlier frames, plus the
    // current one.
    EXPECT_EQ(model->prewarm_samples(), 16);
}

TEST(ConvNet, BatchNormFold)
{
    // The fold turns the statistics into y = gain * x + offset. The gain is 2 / sqrt(1 + 0) = 2
    // and the offset is 1 - 2 * 0.5 = 0, so 3 becomes 6 and -1.5 becomes -3. These values are
    // exact in float, hence the strict comparisons.
    const std::vector<float> stats = {0.5f, 1.0f, 2.0f, 1.0f, 0.0f}; // mean, variance, weight, bias, epsilon
    nam::WeightReader reader(stats);
    nam::convnet::BatchNormFold fold(1, reader);
    EXPECT_TRUE(reader.at_end());
    EXPECT_EQ(fold.get_gain()(0), 2.0f);
    EXPECT_EQ(fold.get_offset()(0), 0.0f);
    Eigen::MatrixXf x(1, 2);
    x << 3.0f, -1.5f;
    fold.process(x, 0, 2);
    EXPECT_EQ(x(0, 0), 6.0f);
    EXPECT_EQ(x(0, 1), -3.0f);

    // With zero channels there are no statistics left, but the epsilon is still read, which uses
    // up the one weight.
    const std::vector<float> one = {7.0f};
    nam::WeightReader empty_reader(one);
    nam::convnet::BatchNormFold empty(0, empty_reader);
    EXPECT_TRUE(empty_reader.at_end());
}

json Document(const json& config, std::size_t weights)
{
    return {{"version", "0.5.4"}, {"architecture", "ConvNet"}, {"config", config},
            {"weights", std::vector<float>(weights, 0.25f)}};
}

TEST(ConvNet, LoadsThroughTheRegistry)
{
    // in_channels and groups are left out; 19 weights fit only if both are taken as 1.
    const json minimal = {{"channels", 2}, {"dilations", {1, 2}}, {"batchnorm", false}, {"activation", "Tanh"}};
    auto model = nam::get_dsp(Document(minimal, 19));
    ASSERT_NE(dynamic_cast<ConvNet*>(model.get()), nullptr);

    json grouped = minimal;
    grouped["in_channels"] = 2;
    grouped["groups"] = 2.9; // read as 2
    // Two groups halve both convolutions to 4 weights each, 15 weights in all. Ungrouped, the same
    // config would need 23, so the count proves that groups was applied.
    EXPECT_NO_THROW(nam::get_dsp(Document(grouped, 2 * 2 + 2 + 2 * 2 + 2 + 3)));
}

TEST(ConvNet, ConfigErrors)
{
    const json good = {{"channels", 2}, {"dilations", {1, 2}}, {"batchnorm", false}, {"activation", "Tanh"}};
    struct Case
    {
        const char* key;
        json value;
        const char* message;
    };
    const Case cases[] = {
        {"batchnorm", 1, "[json.exception.type_error.302] type must be boolean, but is number"},
        {"channels", "two", "[json.exception.type_error.302] type must be number, but is string"},
        {"dilations", 3, "[json.exception.type_error.302] type must be array, but is number"},
        {"activation", "HardTanh", "Unknown activation type: HardTanh"},
    };
    for (const Case& c : cases) {
        // Each case spoils one key of a valid config, so the message can come only from that key.
        json config = good;
        config[c.key] = c.value;
        try {
            nam::get_dsp(Document(config, 19));
            ADD_FAILURE() << c.key;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    try {
        nam::get_dsp(Document(json::array(), 19));
        ADD_FAILURE();
    } catch (const json::type_error& e) {
        // Only the error id is compared here: 305 is the JSON library's error for a string key
        // used on a value that is not an object.
        EXPECT_EQ(e.id, 305);
    }
    json missing = good;
    missing.erase("dilations");
    // A missing dilations key is an error and is not replaced by a default.
    EXPECT_THROW(nam::get_dsp(Document(missing, 19)), json::out_of_range);
}

} // namespace
