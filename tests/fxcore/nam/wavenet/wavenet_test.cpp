// WaveNet layers, arrays, head and model against the direct reference; the
// configuration reader; weight counts and the error texts.
#include "fxcore/nam/wavenet/wavenet.h"
#include "fxcore/nam/wavenet/wavenet_config.h"
#include "tests/fxcore/nam/nam_test_util.h"
#include "tests/fxcore/nam/wavenet/wavenet_reference.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using nam::wavenet::HeadConfig;
using nam::wavenet::LayerArrayParams;
using nam::wavenet::WaveNet;
using nam::wavenet::WaveNetConfig;

// Supplies the keys of a simple array; the cases then overwrite or erase individual keys to reach
// other shapes.
json Array(int input_size, int condition_size, int channels, int head_size, std::vector<int> dilations, int kernel)
{
    return json{{"input_size", input_size},  {"condition_size", condition_size}, {"channels", channels},
                {"head_size", head_size},    {"head_bias", true},                {"kernel_size", kernel},
                {"dilations", dilations},    {"activation", "Tanh"}};
}

json Config(std::vector<json> arrays)
{
    return json{{"layers", arrays}, {"head_scale", 0.5}};
}

std::size_t CountOf(const WaveNetConfig& cfg, const std::optional<HeadConfig>& head = std::nullopt)
{
    // Exact count: the model refuses every other length and reports it.
    try {
        // The vector must be longer than the model needs. A vector that is too short gets an error
        // text without "assigned " in it, and the exception is then passed on instead of being
        // parsed.
        WaveNet probe(cfg.in_channels, cfg.layer_array_params, head.has_value(), head, std::vector<float>(1 << 20),
                      nullptr, 1.0f, 48000.0);
    } catch (const std::runtime_error& e) {
        const std::string msg = e.what();
        const std::string key = "assigned ";
        const auto p = msg.find(key);
        if (p != std::string::npos) {
            return std::stoul(msg.substr(p + key.size()));
        }
        throw;
    }
    return 1 << 20;
}

// Runs `frames` of a seeded random signal through the model in the given block
// lengths and compares with the reference.
void ExpectMatchesReference(const json& config, const std::vector<int>& blocks, int max_buffer, std::uint32_t seed)
{
    WaveNetConfig cfg = WaveNetConfig::from_json(config, 48000.0);
    // The head and the array parameters are copied before the model is created, so the reference
    // works from its own copies of the parsed configuration.
    const std::optional<HeadConfig> head = cfg.head_config;
    const std::vector<LayerArrayParams> params = cfg.layer_array_params;
    const int in = cfg.in_channels;
    const std::size_t n = CountOf(cfg, head);
    const std::vector<float> weights = namtest::RandomVector(n, seed, 0.6f);
    std::unique_ptr<nam::DSP> model = cfg.create(weights, 48000.0);
    model->set_prewarm_on_reset(false); // the reference starts from zero history
    model->reset(48000.0, max_buffer);

    int frames = 0;
    for (int b : blocks) {
        frames += b;
    }
    const Eigen::MatrixXf x = namtest::RandomSignal(in, frames, seed + 1);
    // The reference sees the whole signal in one pass while the model gets it block by block, so
    // any state lost or repeated at a block border shows up as a difference.
    const Eigen::MatrixXd ref = wntest::ReferenceWaveNet(params, weights, x.cast<double>(), head);
    const int out_ch = static_cast<int>(ref.rows());

    std::vector<std::vector<float>> xin(static_cast<std::size_t>(in)), yout(static_cast<std::size_t>(out_ch));
    for (int c = 0; c < in; ++c) {
        for (int t = 0; t < frames; ++t) {
            xin[c].push_back(x(c, t));
        }
    }
    for (auto& y : yout) {
        y.assign(static_cast<std::size_t>(frames), 0.0f);
    }
    int start = 0;
    for (int b : blocks) {
        // The pointers are rebuilt for each block and advanced by the frames already done; blocks
        // {7, 16, 1, 16, 10} start at 0, 7, 23, 24 and 40. The model has to carry its history
        // between calls itself.
        std::vector<float*> ip, op;
        for (auto& v : xin) {
            ip.push_back(v.data() + start);
        }
        for (auto& v : yout) {
            op.push_back(v.data() + start);
        }
        model->process(ip.data(), op.data(), b);
        start += b;
    }
    for (int c = 0; c < out_ch; ++c) {
        for (int t = 0; t < frames; ++t) {
            // The fixed part of the tolerance covers values near zero, and the other part grows
            // with the output: a reference value of 3 allows a difference of 8e-4.
            ASSERT_NEAR(yout[c][t], ref(c, t), 2e-4 + 2e-4 * std::abs(ref(c, t))) << "channel " << c << " frame " << t;
        }
    }
}

// The configuration is stored as a function, so each call builds a fresh JSON value and no run can
// change the input of the next.
struct ModelCase
{
    const char* name;
    std::function<json()> config;
};

json FiLMAll(bool shift)
{
    return json{{"active", true}, {"shift", shift}, {"groups", 1}};
}

// Built on first use and kept for the whole run, so the returned reference stays valid. The
// silence test takes entry 0 and passes a single input and output pointer, so the first case must
// keep one channel on both sides.
const std::vector<ModelCase>& ModelCases()
{
    static const std::vector<ModelCase> cases = {
        {"plain_layer1x1", [] { return Config({Array(1, 1, 3, 1, {1, 2, 4}, 3)}); }},
        {"gated_no_1x1",
         [] {
             // Covers a residual that passes through unchanged, gating with twice the convolution
             // rows, and two output channels.
             json a = Array(1, 1, 3, 2, {1, 3}, 2);
             a["gating_mode"] = "gated";
             a["layer1x1"] = {{"active", false}, {"groups", 1}};
             return Config({a});
         }},
        {"blended_bottleneck_head1x1",
         [] {
             json a = Array(1, 1, 4, 1, {1, 2}, 3);
             a["gating_mode"] = "blended";
             a["secondary_activation"] = "Sigmoid";
             a["bottleneck"] = 2;
             a["head1x1"] = {{"active", true}, {"out_channels", 3}, {"groups", 1}};
             return Config({a});
         }},
        {"mixed_gating_per_layer",
         [] {
             json a = Array(1, 1, 3, 1, {1, 2, 1}, 2);
             // The lists hold one entry per dilation, three here. The ungated middle layer has
             // null as its secondary activation because it has no gate half.
             a["gating_mode"] = {"gated", "none", "blended"};
             a["secondary_activation"] = {"Sigmoid", nullptr, "Tanh"};
             a["activation"] = {"Tanh", "ReLU", "Tanh"};
             return Config({a});
         }},
        {"film_all_with_shift",
         [] {
             // The model input serves both as the array's input and as its condition, so
             // input_size, condition_size and the in_channels set below must agree at 2.
             json a = Array(2, 2, 3, 1, {1, 2}, 2);
             a["gating_mode"] = "gated";
             a["head1x1"] = {{"active", true}, {"out_channels", 2}, {"groups", 1}};
             for (const char* k : {"conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
                                   "activation_pre_film", "activation_post_film", "layer1x1_post_film",
                                   "head1x1_post_film"}) {
                 a[k] = FiLMAll(true);
             }
             json c = Config({a});
             c["in_channels"] = 2;
             return c;
         }},
        {"film_all_without_shift",
         [] {
             json a = Array(1, 1, 4, 1, {2, 1}, 3);
             // A bottleneck of 3 beside 4 channels and 2 head1x1 outputs gives the FiLM positions
             // different widths, so a mix-up of row counts cannot go unnoticed.
             a["bottleneck"] = 3;
             a["head1x1"] = {{"active", true}, {"out_channels", 2}, {"groups", 1}};
             for (const char* k : {"conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
                                   "activation_pre_film", "activation_post_film", "layer1x1_post_film",
                                   "head1x1_post_film"}) {
                 a[k] = FiLMAll(false);
             }
             return Config({a});
         }},
        {"two_arrays_head_chain",
         [] {
             json a0 = Array(1, 1, 4, 3, {1, 2}, 2);
             // The input size of 4 matches the first array's channels, whose residual feeds this
             // array. The first array's head size of 3 likewise matches the width of this array's
             // head sum.
             json a1 = Array(4, 1, 3, 1, {1, 3}, 3);
             a1.erase("head_size");
             a1.erase("head_bias");
             // Replaces the flat head keys with the nested form, which also covers a head kernel
             // of 2 with dilation 2 and no bias. This head belongs to the array and differs from
             // the model-level head in the next case.
             a1["head"] = {{"out_channels", 1}, {"kernel_size", 2}, {"bias", false}, {"head_dilation", 2}};
             return Config({a0, a1});
         }},
        {"post_stack_head",
         [] {
             json c = Config({Array(1, 1, 3, 2, {1, 2}, 2)});
             // The array's two head rows feed this chain: the kernel of 2 turns them into 3
             // channels, and the kernel of 3 turns those into 1.
             c["head"] = {{"channels", 3}, {"out_channels", 1}, {"kernel_sizes", {2, 3}}, {"activation", "Tanh"}};
             return c;
         }},
    };
    return cases;
}

TEST(WaveNetModel, MatchesReferenceForEveryShapeAndBlockSplit)
{
    std::uint32_t seed = 10;
    for (const ModelCase& c : ModelCases()) {
        SCOPED_TRACE(c.name);
        // One split, frames of several lengths (a block of 1 included), and one
        // call longer than the maximum block, which the model splits itself.
        ExpectMatchesReference(c.config(), {7, 16, 1, 16, 10}, 16, seed);
        ExpectMatchesReference(c.config(), {50}, 16, seed);
        ExpectMatchesReference(c.config(), {50}, 64, seed);
        // Each run uses the seed for its weights and the next number for its signal; a step of 7
        // keeps the cases from sharing either.
        seed += 7;
    }
}

TEST(WaveNetModel, LayerWithoutLayer1x1PassesResidualAndHeadSeesSignalRows)
{
    // Without layer1x1 the residual equals the input exactly; with gating and no
    // head1x1 the head output holds the gated signal rows.
    LayerArrayParams p(1, 1, 1, 1, 1, 2, 2, {2}, {1}, {nam::activations::ActivationConfig::from_type(
                                                          nam::activations::ActivationType::Tanh)},
                       {nam::wavenet::GatingMode::gated}, false, 1, 1, {false, 1}, {false, 2, 1},
                       {nam::activations::ActivationConfig::from_type(nam::activations::ActivationType::Sigmoid)},
                       {}, {}, {}, {}, {}, {}, {}, {});
    nam::wavenet::LayerArray array(p);
    // A bare array has no head scale, so its own count uses up the weights exactly, as the end
    // check on the reader confirms.
    const std::size_t n = static_cast<std::size_t>(array.num_weights());
    const std::vector<float> w = namtest::RandomVector(n, 3);
    nam::WeightReader reader(w);
    array.set_weights(reader);
    EXPECT_TRUE(reader.at_end());
    array.set_max_buffer_size(8);
    const Eigen::MatrixXf x = namtest::RandomSignal(1, 8, 4);
    array.process(x, x, 8);
    const nam::wavenet::Layer& layer = array.get_layers()[0];
    Eigen::MatrixXf rechanneled(2, 8);
    for (int t = 0; t < 8; ++t) {
        // The first two weights are the 2 by 1 input rechannel matrix, which has no bias. Its
        // product with the input is what enters the single layer, and so also what the residual
        // must equal.
        rechanneled(0, t) = w[0] * x(0, t);
        rechanneled(1, t) = w[1] * x(0, t);
    }
    EXPECT_TRUE(layer.get_residual_output().isApprox(rechanneled, 1e-6f));
    // Gating with a bottleneck of 2 leaves the gated signal in the top two rows of the activation
    // buffer; these are what the head has to receive.
    EXPECT_TRUE(layer.get_head_output().leftCols(8).isApprox(layer.get_activation_buffer().topRows(2).leftCols(8)));
}

// ---- built-in shapes ----

std::vector<LayerArrayParams> BuiltInShape(const std::vector<int>& dilations, const std::vector<int>& kernels)
{
    // One activation, gating mode and secondary activation is repeated per dilation, so the kernel
    // list must have as many entries as the dilation list.
    const auto act = nam::activations::ActivationConfig::from_type(nam::activations::ActivationType::LeakyReLU);
    const std::size_t n = dilations.size();
    return {LayerArrayParams(1, 1, 1, 1, 16, 3, 3, kernels, dilations, std::vector(n, act),
                             std::vector(n, nam::wavenet::GatingMode::none), true, 1, 1, {true, 1}, {false, 3, 1},
                             std::vector(n, act), {}, {}, {}, {}, {}, {}, {}, {})};
}

// The expected weight count includes the final head scale. The receptive field is the sum of
// (kernel - 1) * dilation over the layers plus 15 for the head kernel of 16, without the current
// frame.
struct ShapeCase
{
    const char* name;
    std::vector<int> dilations;
    std::vector<int> kernels;
    std::size_t weights;
    int receptive_field;
};

std::vector<ShapeCase> ShapeCases()
{
    const std::vector<int> nam_d = {1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239};
    std::vector<int> nam_k(23, 6);
    // Positions 14 and 15 line up with the dilations 1 and 13 between the repeated runs; these two
    // layers use kernel 15 instead of 6.
    nam_k[14] = nam_k[15] = 15;
    const std::vector<int> head_d = {1, 3, 7, 17, 41, 101, 1, 3, 7, 17, 41, 101, 1, 3, 7, 17, 41, 101};
    const std::vector<int> amp_d = {1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17};
    // The middle count follows from 3 rechannel weights, 18 layers of 57 + 3 + 12 = 72, a head of
    // 3 * 16 + 1 = 49 and the scale: 1349. Its receptive field is 3 * 170 * 5 + 15 = 2565.
    return {{"nam", nam_d, nam_k, 1871, 6346},
            {"head", head_d, std::vector<int>(18, 6), 1349, 2565},
            {"amp", amp_d, std::vector<int>(11, 6), 845, 2200}};
}

// Spells out as JSON the shape that BuiltInShape builds directly, including the inactive and null
// entries, so that the reader has to accept those too.
json BuiltInText(const std::vector<int>& dilations, const std::vector<int>& kernels)
{
    const std::size_t n = dilations.size();
    json film = {{"active", false}, {"shift", true}, {"groups", 1}};
    json a = {{"input_size", 1},
              {"condition_size", 1},
              {"head", {{"out_channels", 1}, {"kernel_size", 16}, {"bias", true}}},
              {"channels", 3},
              {"kernel_sizes", kernels},
              {"dilations", dilations},
              {"activation", std::vector<json>(n, json{{"type", "LeakyReLU"}, {"negative_slope", 0.01}})},
              {"bottleneck", 3},
              {"head1x1", {{"active", false}, {"out_channels", 1}, {"groups", 1}}},
              {"layer1x1", {{"active", true}, {"groups", 1}}},
              {"groups_input", 1},
              {"groups_input_mixin", 1},
              {"gating_mode", std::vector<std::string>(n, "none")},
              {"secondary_activation", std::vector<json>(n, nullptr)},
              {"slimmable", nullptr}};
    for (const char* k : {"conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
                          "activation_pre_film", "activation_post_film", "layer1x1_post_film", "head1x1_post_film"}) {
        a[k] = film;
    }
    return json{{"layers", {a}}, {"head", nullptr}, {"head_scale", 0.01}};
}

TEST(WaveNetModel, BuiltInShapesWeightCountsAndReceptiveFields)
{
    for (const ShapeCase& s : ShapeCases()) {
        SCOPED_TRACE(s.name);
        const auto params = BuiltInShape(s.dilations, s.kernels);
        nam::wavenet::LayerArray array(params[0]);
        // The extra 1 is the head scale, which belongs to the model and not to the array.
        EXPECT_EQ(array.num_weights() + 1, static_cast<std::int64_t>(s.weights));
        EXPECT_EQ(array.get_receptive_field(), s.receptive_field);
        WaveNet model(1, params, false, std::nullopt, namtest::RandomVector(s.weights, 1), nullptr, 1.0f, 48000.0);
        // The prewarm length adds the current frame to the receptive field, for example 1 + 2565 =
        // 2566.
        EXPECT_EQ(model.prewarm_samples(), 1 + s.receptive_field);
    }
}

TEST(WaveNetModel, BuiltInConfigurationTextsRunAsGenericWaveNets)
{
    for (const ShapeCase& s : ShapeCases()) {
        if (std::string(s.name) == "amp") {
            continue; // the DAZ head and the NAM model texts
        }
        SCOPED_TRACE(s.name);
        const json text = BuiltInText(s.dilations, s.kernels);
        WaveNetConfig cfg = WaveNetConfig::from_json(text, 48000.0);
        ASSERT_EQ(cfg.layer_array_params.size(), 1u);
        const LayerArrayParams p = cfg.layer_array_params[0];
        EXPECT_EQ(p.head_size, 1);
        EXPECT_EQ(p.head_kernel_size, 16);
        EXPECT_TRUE(p.head_bias);
        EXPECT_FALSE(cfg.with_head);
        // Checks the value read from the text. The last weight takes its place when the model is
        // created, and the reference takes its scale from that weight as well.
        EXPECT_FLOAT_EQ(cfg.head_scale, 0.01f);
        const std::vector<float> w = namtest::RandomVector(s.weights, 77, 0.3f);
        std::unique_ptr<nam::DSP> model = cfg.create(w, 48000.0);
        model->set_prewarm_on_reset(false);
        model->reset(48000.0, 64);
        const int frames = 192;
        const Eigen::MatrixXf x = namtest::RandomSignal(1, frames, 78);
        const Eigen::MatrixXd ref = wntest::ReferenceWaveNet({p}, w, x.cast<double>());
        // The signal has a single row, so its storage is already in time order and can be copied
        // straight into a vector.
        std::vector<float> in(x.data(), x.data() + frames), out(frames);
        for (int start = 0; start < frames; start += 64) {
            float* ip = in.data() + start;
            float* op = out.data() + start;
            model->process(&ip, &op, 64);
        }
        for (int t = 0; t < frames; ++t) {
            ASSERT_NEAR(out[t], ref(0, t), 1e-4 + 1e-4 * std::abs(ref(0, t))) << t;
        }
    }
}

TEST(WaveNetModel, ExactWeightVectorSetsHeadScaleAndMismatchesAreRefused)
{
    const auto params = BuiltInShape({1, 3, 7, 17, 41, 101, 1, 3, 7, 17, 41, 101, 1, 3, 7, 17, 41, 101},
                                     std::vector<int>(18, 6));
    std::vector<float> w = namtest::RandomVector(1349, 5);
    // The last weight is set to a known value, different from the 9.0 passed to the constructor,
    // to show that the weight wins.
    w.back() = 0.25f;
    WaveNet model(1, params, false, std::nullopt, w, nullptr, 9.0f, 48000.0);
    EXPECT_FLOAT_EQ(model.get_head_scale(), 0.25f);
    EXPECT_EQ(model.prewarm_samples(), 2566);

    struct Case
    {
        std::size_t size;
        const char* text;
    };
    for (const Case& c : {Case{1350, "Weight mismatch: assigned 1349 weights, but 1350 were provided."},
                          Case{1348, "Weight mismatch: provided 1348 weights, but the model expects more."},
                          Case{0, "Weight mismatch: provided 0 weights, but the model expects more."}}) {
        // A vector of exactly this length: ASan shows any read past its end.
        std::vector<float> v(w.begin(), w.begin() + static_cast<long>(std::min(c.size, w.size())));
        // For 1350 the copy holds the 1349 available weights and this adds one zero; the shorter
        // cases already have their length.
        v.resize(c.size, 0.0f);
        v.shrink_to_fit();
        try {
            WaveNet bad(1, params, false, std::nullopt, std::move(v), nullptr, 1.0f, 48000.0);
            ADD_FAILURE() << "accepted " << c.size;
        } catch (const std::runtime_error& e) {
            // The full text is compared. The word "assigned " and the number after it also serve
            // the counting helpers, which parse this message.
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(WaveNetModel, ProcessBeforeSizingGivesSilenceAndResetReturnsToSilence)
{
    const json config = ModelCases()[0].config();
    WaveNetConfig cfg = WaveNetConfig::from_json(config, 48000.0);
    const std::size_t n = CountOf(cfg);
    std::unique_ptr<nam::DSP> model = cfg.create(namtest::RandomVector(n, 2), 48000.0);
    // The output starts at 1.0, so the zeros checked below must have been written by the model.
    std::vector<float> in(32, 0.5f), out(32, 1.0f), first(32), again(32);
    float* ip = in.data();
    float* op = out.data();
    // Runs before any reset, when no block size has been given yet.
    model->process(&ip, &op, 32);
    for (float v : out) {
        EXPECT_EQ(v, 0.0f);
    }
    model->reset(48000.0, 32);
    op = first.data();
    model->process(&ip, &op, 32);
    // The second reset must clear the history left by the first run. Both runs then start from the
    // same state with the same input, which is why the outputs are compared for exact equality and
    // not within a tolerance.
    model->reset(48000.0, 32);
    op = again.data();
    model->process(&ip, &op, 32);
    EXPECT_EQ(first, again);
}

} // namespace
