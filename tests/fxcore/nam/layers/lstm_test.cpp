// LSTM model against a direct double-precision reference.
#include "fxcore/nam/layers/activations.h"
#include "fxcore/nam/layers/lstm.h"

#include "model_run.h"
#include "tests/fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

using nam::lstm::LSTM;
using nlohmann::json;

// Checks the LSTM model against Reference, which runs the cell equations one frame at a time in
// double precision. Shape gives the layer count and sizes, and WeightCount, Reference and Make all
// derive the same flat weight order from it: each layer's matrix, biases and initial states, then
// the head. State carries over from frame to frame, so tests that compare outputs build a new
// model for each run. The remaining tests cover the fast tanh switch, refused shapes, degenerate
// models, prewarming and loading from JSON.
struct Shape
{
    int layers;
    int input;
    int hidden;
    int out;
};

// Per layer there are 4 rows per hidden unit over input and hidden state, 4 biases per unit and 2
// initial states per unit. For {1, 1, 16, 1} that is 4 * 16 * 17 + 64 + 32 = 1184, and the head
// adds 17 to make 1201.
std::size_t WeightCount(const Shape& s)
{
    std::size_t n = 0;
    for (int l = 0; l < s.layers; ++l) {
        const int i = l == 0 ? s.input : s.hidden;
        n += static_cast<std::size_t>(4) * s.hidden * (i + s.hidden) + 4 * s.hidden + 2 * s.hidden;
    }
    return n + static_cast<std::size_t>(s.out) * (s.hidden + 1);
}

double Sigmoid(double x)
{
    return 1.0 / (1.0 + std::exp(-x));
}

// The textbook cell, step by step, in double precision.
Eigen::MatrixXd Reference(const Shape& s, const std::vector<float>& w, const Eigen::MatrixXf& x)
{
    struct Layer
    {
        int in;
        std::vector<double> weight, bias, h, c;
    };
    std::vector<Layer> layers;
    std::size_t pos = 0;
    // Copies the next n weights and moves on, so the order of the calls below is the weight
    // layout.
    auto take = [&](std::size_t n) {
        std::vector<double> v(w.begin() + pos, w.begin() + pos + n);
        pos += n;
        return v;
    };
    const std::size_t h = s.hidden;
    for (int l = 0; l < s.layers; ++l) {
        Layer layer;
        layer.in = l == 0 ? s.input : s.hidden;
        layer.weight = take(4 * h * (layer.in + h));
        layer.bias = take(4 * h);
        // The starting hidden and cell states come from the weights, so the first frame does not
        // begin from zero.
        layer.h = take(h);
        layer.c = take(h);
        layers.push_back(layer);
    }
    const std::vector<double> head = take(s.out * h);
    const std::vector<double> head_bias = take(s.out);

    Eigen::MatrixXd y(s.out, x.cols());
    for (Eigen::Index t = 0; t < x.cols(); ++t) {
        std::vector<double> input(x.rows());
        for (Eigen::Index c = 0; c < x.rows(); ++c) {
            input[c] = x(c, t);
        }
        for (Layer& layer : layers) {
            // The input comes first and the previous hidden state after it; the matrix columns
            // follow this order.
            std::vector<double> joined = input;
            joined.insert(joined.end(), layer.h.begin(), layer.h.end());
            std::vector<double> gates(4 * h);
            for (std::size_t r = 0; r < 4 * h; ++r) {
                // All gates are computed from the old state before the loop below changes layer.h
                // and layer.c.
                gates[r] = layer.bias[r];
                for (std::size_t k = 0; k < joined.size(); ++k) {
                    gates[r] += layer.weight[r * joined.size() + k] * joined[k];
                }
            }
            for (std::size_t j = 0; j < h; ++j) {
                // The four row groups are, in order, the input gate, the forget gate, the
                // candidate and the output gate. The cell state must be updated first, because the
                // new hidden state is taken from the new cell state.
                layer.c[j] = Sigmoid(gates[h + j]) * layer.c[j] + Sigmoid(gates[j]) * std::tanh(gates[2 * h + j]);
                layer.h[j] = Sigmoid(gates[3 * h + j]) * std::tanh(layer.c[j]);
            }
            // Each layer feeds the next within the same frame; after the last layer, input holds
            // what the head reads.
            input = layer.h;
        }
        for (int o = 0; o < s.out; ++o) {
            double sum = head_bias[o];
            for (std::size_t j = 0; j < h; ++j) {
                sum += head[o * h + j] * input[j];
            }
            y(o, t) = sum;
        }
    }
    return y;
}

std::unique_ptr<LSTM> Make(const Shape& s, const std::vector<float>& w, double rate = 48000.0)
{
    // s.input is passed twice, as the channel count and as the input size, because the constructor
    // refuses a model where they differ.
    return std::make_unique<LSTM>(s.input, s.out, s.layers, s.input, s.hidden, w, rate);
}

TEST(LSTM, MatchesReferenceInAnyBlockSplit)
{
    const Shape shapes[] = {{1, 1, 16, 1}, {2, 1, 8, 1}, {1, 2, 5, 3}, {3, 1, 4, 2}};
    for (const Shape& s : shapes) {
        const std::vector<float> w = namtest::RandomVector(WeightCount(s), 21, 0.6f);
        const Eigen::MatrixXf x = namtest::RandomSignal(s.input, 500, 22);
        const Eigen::MatrixXd expected = Reference(s, w, x);
        for (const std::vector<int>& split : {std::vector<int>{500}, {1}, {64, 7, 33}}) {
            // No reset() is called before running, so the model starts from the states stored in
            // its weights, as Reference does.
            auto model = Make(s, w);
            EXPECT_LT(namtest::MaxAbsDiff(namtest::RunBlocks(*model, x, s.out, split), expected), 1e-4)
                << s.layers << " layers, hidden " << s.hidden;
        }
    }
}

TEST(LSTM, FastTanhSwitch)
{
    const Shape s{1, 1, 6, 1};
    const std::vector<float> w = namtest::RandomVector(WeightCount(s), 23, 0.6f);
    const Eigen::MatrixXf x = namtest::RandomSignal(1, 300, 24);
    const Eigen::MatrixXd expected = Reference(s, w, x);
    auto exact = Make(s, w);
    auto fast = Make(s, w);
    const auto a = namtest::RunBlocks(*exact, x, 1, {64});
    // The switch is global and not part of a model: fast was built before it and still picks up
    // the approximation.
    nam::activations::Activation::select_fast_tanh();
    const auto b = namtest::RunBlocks(*fast, x, 1, {64});
    // Restored before the checks, so that later tests in the same process run with the exact
    // function again.
    nam::activations::Activation::select_exact_tanh();
    EXPECT_LT(namtest::MaxAbsDiff(a, expected), 1e-4);
    EXPECT_NE(a, b);                                  // the approximation is in use
    EXPECT_LT(namtest::MaxAbsDiff(b, expected), 1e-2); // and close
}

TEST(LSTM, WeightCounts)
{
    EXPECT_EQ(WeightCount({1, 1, 16, 1}), 1201u);
    // The second layer reads the 8 hidden values of the first, so its rows have 8 + 8 = 16 columns
    // where the first layer's have 1 + 8 = 9.
    EXPECT_EQ(WeightCount({2, 1, 8, 2}), static_cast<std::size_t>(4 * 8 * 9 + 48 + 4 * 8 * 16 + 48 + 2 * 9));
    // The last shape has no layers and needs only the head: 3 weights and a bias.
    for (const Shape& s : {Shape{1, 1, 16, 1}, Shape{2, 1, 8, 2}, Shape{0, 1, 3, 1}}) {
        const std::size_t n = WeightCount(s);
        EXPECT_NO_THROW(Make(s, std::vector<float>(n, 0.1f)));
        EXPECT_NO_THROW(Make(s, std::vector<float>(n + 5, 0.1f))); // surplus ignored
        for (std::size_t shorter : {std::size_t{0}, n - 1, n / 2}) {
            EXPECT_THROW(Make(s, std::vector<float>(shorter, 0.1f)), std::runtime_error) << shorter;
        }
    }
}

TEST(LSTM, RefusesBadShapes)
{
    struct Case
    {
        int in_channels, layers, input, hidden;
        const char* message;
    };
    const Case cases[] = {
        {1, -1, 1, 4, "LSTM: num_layers must not be negative (got -1)"},
        {1, 1, 0, 4, "LSTM: input_size must be positive (got 0)"},
        {1, 1, 1, 0, "LSTM: hidden_size must be positive (got 0)"},
        {2, 1, 1, 4, "LSTM: in_channels (2) must equal input_size (1)"},
        {1, 1, 3, 4, "LSTM: in_channels (1) must equal input_size (3)"},
        {0, 1, 1, 4, "Channel counts must be positive"},
    };
    for (const Case& c : cases) {
        try {
            // Built directly, since Make cannot give a channel count that differs from the input
            // size. 4096 weights are more than these shapes need, so a shortage cannot hide the
            // expected message.
            LSTM model(c.in_channels, 1, c.layers, c.input, c.hidden, std::vector<float>(4096, 0.0f), 48000.0);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(LSTM, NoLayersPassesInputThrough)
{
    const Shape s{0, 2, 3, 3};
    // Without layers the head is not applied, so its weights of 0.7 have no effect: both inputs
    // are copied out and the third output is zero.
    LSTM model(2, 3, 0, 2, 3, std::vector<float>(WeightCount(s), 0.7f), 48000.0);
    const Eigen::MatrixXf x = namtest::RandomSignal(2, 50, 25);
    const auto y = namtest::RunBlocks(model, x, 3, {16});
    EXPECT_EQ(y.topRows(2), x);
    EXPECT_TRUE(y.row(2).isZero(0.0f));
}

TEST(LSTM, ZeroWeightsGiveTheHeadBias)
{
    const Shape s{2, 1, 4, 2};
    std::vector<float> w(WeightCount(s), 0.0f);
    // The last two weights are the biases of the two outputs. With all others zero the candidate
    // is tanh(0) = 0, so cell and hidden state stay 0 and the head adds nothing to its bias.
    w[w.size() - 2] = 0.25f;
    w[w.size() - 1] = -3.0f;
    auto model = Make(s, w);
    const auto y = namtest::RunBlocks(*model, namtest::RandomSignal(1, 40, 26), 2, {40});
    EXPECT_TRUE((y.row(0).array() == 0.25f).all());
    EXPECT_TRUE((y.row(1).array() == -3.0f).all());
}

// Counts the calls and frames that prewarm() sends through the virtual process(), then runs the
// real model.
class CountingLSTM : public LSTM
{
public:
    using LSTM::LSTM;
    void process(float** input, float** output, int num_frames) override
    {
        ++calls;
        frames += num_frames;
        LSTM::process(input, output, num_frames);
    }
    int calls = 0;
    long frames = 0;
};

TEST(LSTM, PrewarmCounts)
{
    const Shape s{1, 1, 2, 1};
    const std::vector<float> w(WeightCount(s), 0.1f);
    // The length is half a second at the given rate, but at least 1 frame, which also covers a
    // negative rate.
    EXPECT_EQ(Make(s, w, 1.0)->prewarm_samples(), 1);
    EXPECT_EQ(Make(s, w, -1.0)->prewarm_samples(), 1);
    EXPECT_EQ(Make(s, w, 44100.0)->prewarm_samples(), 22050);

    CountingLSTM sized(1, 1, 1, 1, 2, w, 48000.0);
    // Otherwise reset() could prewarm too and its calls would be counted as well.
    sized.set_prewarm_on_reset(false);
    sized.reset(48000.0, 64);
    sized.prewarm();
    // 24000 frames in blocks of 64 are exactly 375 calls.
    EXPECT_EQ(sized.calls, 375);
    EXPECT_EQ(sized.frames, 24000);

    CountingLSTM unsized(1, 1, 1, 1, 2, w, 48000.0);
    unsized.prewarm();
    // Without a reset() the blocks are 4096 frames long. Five would cover only 20480 of the 24000
    // frames, and the sixth is run in full, so the total overshoots to 24576.
    EXPECT_EQ(unsized.calls, 6);
    EXPECT_EQ(unsized.frames, 24576);
}

json Document(const json& config, std::size_t weights)
{
    return {{"version", "0.5.4"}, {"architecture", "LSTM"}, {"config", config},
            {"weights", std::vector<float>(weights, 0.25f)}};
}

TEST(LSTM, LoadsThroughTheRegistry)
{
    auto model = nam::get_dsp(Document({{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 16}}, 1201));
    EXPECT_NE(dynamic_cast<LSTM*>(model.get()), nullptr);

    struct Case
    {
        json config;
        const char* message;
    };
    // in_channels is left out of most cases and counts as 1, which is why an input size of 2 is
    // refused in the fourth.
    const Case cases[] = {
        {{{"num_layers", 1}, {"input_size", "1"}, {"hidden_size", 16}},
         "[json.exception.type_error.302] type must be number, but is string"},
        {{{"num_layers", 1}, {"hidden_size", 16}}, "[json.exception.out_of_range.403] key 'input_size' not found"},
        {"LSTM", "[json.exception.type_error.305] cannot use operator[] with a string argument with string"},
        {{{"num_layers", 1}, {"input_size", 2}, {"hidden_size", 16}}, "LSTM: in_channels (1) must equal input_size (2)"},
        {{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 16}, {"in_channels", 2}},
         "LSTM: in_channels (2) must equal input_size (1)"},
    };
    for (const Case& c : cases) {
        try {
            nam::get_dsp(Document(c.config, 1201));
            ADD_FAILURE() << c.config.dump();
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    try {
        // One weight short of the 1201 needed. Only a part of the message is checked, so the rest
        // of its wording may change.
        nam::get_dsp(Document({{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 16}}, 1200));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("too short"), std::string::npos) << e.what();
    }
}

} // namespace
