// The refusals of the WaveNet reader, records, layers, head and model, by text.
#include "fxcore/nam/wavenet/wavenet.h"
#include "fxcore/nam/wavenet/wavenet_config.h"
#include "tests/fxcore/nam/nam_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using nam::activations::ActivationConfig;
using nam::activations::ActivationType;
using nam::wavenet::GatingMode;
using nam::wavenet::LayerArrayParams;

// Feeds broken configurations and parameter records to the WaveNet reader, the layer records,
// layers, head and model, and compares the text of each refusal. Most cases start from a valid
// base and spoil as little as possible, so that the check under test is the one that fires. Where
// a case breaks two rules, the expected text also fixes the order of the checks. Accepted forms,
// weight counts, receptive fields and the handling of a condition model are checked alongside.
json BaseArray()
{
    return json{{"input_size", 1}, {"condition_size", 1}, {"channels", 3}, {"head_size", 1}, {"head_bias", true},
                {"kernel_size", 2}, {"dilations", {1, 2}}, {"activation", "Tanh"}};
}

json BaseConfig()
{
    // The inner braces make "layers" an array with one entry, which the cases reach as layers[0].
    return json{{"layers", {BaseArray()}}, {"head_scale", 0.5}};
}

// Takes a callable so that construction happens inside the try. The fallback text makes a missing
// refusal fail the comparison instead of passing unnoticed.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Stops after make_config, with no weights and no model, so the texts seen here come from reading
// the configuration.
std::string ReadError(const json& config)
{
    return ErrorOf([&] {
        auto cfg = nam::wavenet::make_config(config, 48000.0);
        (void)cfg;
    });
}

struct ReaderCase
{
    const char* name;
    std::function<void(json&)> change; // applied to the base configuration
    const char* text;                  // whole text, or the start of a library error
    bool prefix = false;
};

TEST(WaveNetErrors, ReaderTexts)
{
    const std::vector<ReaderCase> cases = {
        {"no_layers", [](json& c) { c["layers"] = json::array(); }, "WaveNet config requires at least one layer array"},
        {"both_kernel_keys", [](json& c) { c["layers"][0]["kernel_sizes"] = {2, 2}; },
         "Layer array 0: only one of kernel_size (int) or kernel_sizes (array) may be provided"},
        {"no_kernel_key", [](json& c) { c["layers"][0].erase("kernel_size"); },
         "Layer array 0: either kernel_size (int) or kernel_sizes (array) must be provided"},
        {"kernel_sizes_not_array",
         [](json& c) {
             // The base already has kernel_size, and leaving it in would trigger the "only one of"
             // refusal instead.
             c["layers"][0].erase("kernel_size");
             c["layers"][0]["kernel_sizes"] = 2;
         },
         "Layer array 0: kernel_sizes must be an array"},
        {"kernel_sizes_count",
         [](json& c) {
             c["layers"][0].erase("kernel_size");
             c["layers"][0]["kernel_sizes"] = {2, 2, 2};
         },
         "Layer array 0: kernel_sizes array size (3) must match dilations size (2)"},
        {"activation_count", [](json& c) { c["layers"][0]["activation"] = {"Tanh"}; },
         "Layer array 0: activation array size (1) must match dilations size (2)"},
        {"head_not_object", [](json& c) { c["layers"][0]["head"] = 3; }, "Layer array 0: 'head' must be a JSON object"},
        {"head_kernel_zero",
         [](json& c) { c["layers"][0]["head"] = {{"out_channels", 1}, {"kernel_size", 0}, {"bias", true}}; },
         "Layer array 0: head.kernel_size must be >= 1"},
        {"no_head_at_all",
         [](json& c) {
             // Both legacy keys must go. If head_size stays and only head_bias is missing, the
             // legacy form is still chosen and the JSON library reports the missing key, as the
             // next case shows.
             c["layers"][0].erase("head_size");
             c["layers"][0].erase("head_bias");
         },
         "Layer array 0: expected 'head' object with out_channels, kernel_size, and bias, or legacy 'head_size' and "
         "'head_bias'"},
        {"legacy_without_head_bias", [](json& c) { c["layers"][0].erase("head_bias"); }, "[json.exception.out_of_range.403] key 'head_bias' not found"},
        {"invalid_gating_string", [](json& c) { c["layers"][0]["gating_mode"] = "half"; }, "Invalid gating_mode: half"},
        {"invalid_gating_in_array", [](json& c) { c["layers"][0]["gating_mode"] = {"none", "other"}; },
         "Invalid gating_mode: other"},
        {"gating_array_count", [](json& c) { c["layers"][0]["gating_mode"] = {"none"}; },
         "Layer array 0: gating_mode array size (1) must match dilations size (2)"},
        {"secondary_too_short",
         [](json& c) {
             // Layer 1 is gated and needs entry 1 of the secondary list, so a list of one is too
             // short for it and the text asks for at least 2.
             c["layers"][0]["gating_mode"] = {"gated", "gated"};
             c["layers"][0]["secondary_activation"] = {"Sigmoid"};
         },
         "Layer array 0: secondary_activation array size must be at least 2"},
        {"secondary_count",
         [](json& c) {
             // Only layer 0 is gated here, and the single entry covers it. The list therefore
             // passes the "at least" check and is refused for not matching the two dilations.
             c["layers"][0]["gating_mode"] = {"gated", "none"};
             c["layers"][0]["secondary_activation"] = {"Sigmoid"};
         },
         "Layer array 0: secondary_activation array size (1) must match dilations size (2)"},
        {"gating_wrong_type", [](json& c) { c["layers"][0]["gating_mode"] = 1; },
         "[json.exception.type_error.302] type must be string, but is number"},
        {"l1x1_film_without_l1x1",
         [](json& c) {
             c["layers"][0]["layer1x1"] = {{"active", false}, {"groups", 1}};
             // An empty object counts as an active FiLM with default settings, which conflicts
             // with the inactive layer1x1.
             c["layers"][0]["layer1x1_post_film"] = json::object();
         },
         "Layer array 0: layer1x1_post_film cannot be active when layer1x1.active is false"},
        {"film_true", [](json& c) { c["layers"][0]["conv_pre_film"] = true; },
         "[json.exception.type_error.306] cannot use value() with boolean"},
        {"empty_dilations", [](json& c) { c["layers"][0]["dilations"] = json::array(); },
         "LayerArrayParams: kernel_sizes must not be empty"},
        {"missing_channels", [](json& c) { c["layers"][0].erase("channels"); },
         "[json.exception.type_error.302] type must be number, but is null"},
        {"second_array_index",
         [](json& c) {
             // The first array stays valid, so the index in the text must be that of the failing
             // array. The base has kernel_size already; adding kernel_sizes breaks the rule.
             json a = BaseArray();
             a["kernel_sizes"] = {1};
             c["layers"].push_back(a);
         },
         "Layer array 1: only one of kernel_size (int) or kernel_sizes (array) may be provided"},
        {"top_head_in_channels",
         [](json& c) {
             c["head"] = {{"in_channels", 2}, {"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {1}},
                          {"activation", "Tanh"}};
         },
         "WaveNet config: head.in_channels (2) must equal last layer's head_size (1)"},
        {"top_head_empty_kernels",
         [](json& c) {
             // Leaving out in_channels is allowed, so reading gets as far as the empty kernel
             // list.
             c["head"] = {{"channels", 2}, {"out_channels", 1}, {"kernel_sizes", json::array()},
                          {"activation", "Tanh"}};
         },
         "WaveNet config: head.kernel_sizes must be non-empty"},
        {"unsupported_slimming", [](json& c) { c["layers"][0]["slimmable"] = {{"method", "other"}}; },
         "SlimmableWavenet: unsupported slimmable method 'other'"},
        {"missing_head_scale", [](json& c) { c.erase("head_scale"); }, "WaveNet config: missing required key 'head_scale'"},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own fresh configuration, so no change leaks into the next one.
        json config = BaseConfig();
        c.change(config);
        const std::string got = ReadError(config);
        // Compares only as many characters as the expected text has, because the JSON library may
        // append more detail to its messages. A shorter result still fails, since substr then
        // returns all of it. The project's own texts are compared in full below.
        EXPECT_EQ(got.substr(0, std::string(c.text).size()), c.text);
        if (got.rfind("[json.exception", 0) != 0) {
            EXPECT_EQ(got, c.text);
        }
    }
}

TEST(WaveNetErrors, ReaderAcceptsDocumentedForms)
{
    json c = BaseConfig();
    // A null slimmable entry means no slimming. For a FiLM, false means inactive, while an empty
    // object means active with defaults.
    c["layers"][0]["slimmable"] = nullptr;
    c["layers"][0]["conv_pre_film"] = false;
    c["layers"][0]["conv_post_film"] = json::object();
    // The legacy boolean applies to every layer of the array, and without a secondary activation
    // the gate uses Sigmoid.
    c["layers"][0]["gated"] = true;
    auto cfg = nam::wavenet::WaveNetConfig::from_json(c, 48000.0);
    const LayerArrayParams& p = cfg.layer_array_params[0];
    // The single kernel_size is repeated once per dilation.
    EXPECT_EQ(p.kernel_sizes, (std::vector<int>{2, 2}));
    EXPECT_EQ(p.head_kernel_size, 1);
    EXPECT_EQ(p.head_dilation, 1);
    EXPECT_FALSE(p.conv_pre_film.active);
    EXPECT_TRUE(p.conv_post_film.active && p.conv_post_film.shift && p.conv_post_film.groups == 1);
    EXPECT_EQ(p.gating_modes, (std::vector<GatingMode>{GatingMode::gated, GatingMode::gated}));
    EXPECT_EQ(p.secondary_activation_configs[1].type, ActivationType::Sigmoid);
    EXPECT_TRUE(p.layer1x1.active);
    EXPECT_FALSE(p.head1x1.active);
    // With no head1x1 in the configuration, its output count still takes the channel count, 3.
    EXPECT_EQ(p.head1x1.out_channels, 3);

    c["layers"][0]["gating_mode"] = {"gated", "none"};
    // A single name in place of an array is accepted, and it replaces the Sigmoid default for the
    // gated layer 0.
    c["layers"][0]["secondary_activation"] = "ReLU";
    cfg = nam::wavenet::WaveNetConfig::from_json(c, 48000.0);
    // Reads through cfg again because p refers into the vector that the assignment has just
    // replaced.
    EXPECT_EQ(cfg.layer_array_params[0].secondary_activation_configs[0].type, ActivationType::ReLU);
}

// Each list length is chosen separately so that a test can make exactly one of them disagree. All
// dilations are 1 and no layer is gated, which later tests rely on for their sums.
LayerArrayParams Params(int head_kernel, std::vector<int> kernels, std::size_t dilations, std::size_t acts,
                        std::size_t modes, std::size_t secondary)
{
    const auto a = ActivationConfig::from_type(ActivationType::Tanh);
    return LayerArrayParams(1, 1, 1, 1, head_kernel, 3, 3, kernels, std::vector<int>(dilations, 1),
                            std::vector(acts, a), std::vector(modes, GatingMode::none), true, 1, 1, {true, 1},
                            {false, 3, 1}, std::vector(secondary, a), {}, {}, {}, {}, {}, {}, {}, {});
}

TEST(WaveNetErrors, LayerArrayParamsTexts)
{
    struct Case
    {
        std::function<void()> make;
        const char* text;
    };
    // The cases follow the order of the checks. The first has both a zero head kernel and empty
    // lists and must report the head kernel; from the third on, exactly one length differs from
    // the dilations.
    const std::vector<Case> cases = {
        {[] { Params(0, {}, 0, 0, 0, 0); }, "LayerArrayParams: head_kernel_size must be >= 1"},
        {[] { Params(1, {}, 0, 0, 0, 0); }, "LayerArrayParams: kernel_sizes must not be empty"},
        {[] { Params(1, std::vector<int>(17, 6), 18, 18, 18, 18); },
         "LayerArrayParams: dilations size (18) must match kernel_sizes size (17)"},
        {[] { Params(1, std::vector<int>(18, 6), 18, 17, 18, 18); },
         "LayerArrayParams: dilations size (18) must match activation_configs size (17)"},
        {[] { Params(1, std::vector<int>(2, 6), 2, 2, 1, 2); },
         "LayerArrayParams: dilations size (2) must match gating_modes size (1)"},
        {[] { Params(1, std::vector<int>(2, 6), 2, 2, 2, 3); },
         "LayerArrayParams: dilations size (2) must match secondary_activation_configs size (3)"},
    };
    for (const Case& c : cases) {
        // ErrorOf hides the exception type, so the construction runs once for the type and once
        // more for the text.
        EXPECT_THROW(c.make(), std::invalid_argument);
        EXPECT_EQ(ErrorOf(c.make), c.text);
    }
    EXPECT_NO_THROW(Params(1, {6}, 1, 1, 1, 1));
}

// A valid ungated layer whose bottleneck equals its channels. The fields left at their defaults
// include an active layer1x1, which the weight counts below depend on.
nam::wavenet::LayerParams BaseLayer()
{
    nam::wavenet::LayerParams p;
    p.condition_size = 1;
    p.channels = 3;
    p.bottleneck = 3;
    p.kernel_size = 6;
    p.activation = ActivationConfig::from_type(ActivationType::Tanh);
    p.secondary_activation = ActivationConfig::from_type(ActivationType::Sigmoid);
    return p;
}

TEST(WaveNetErrors, LayerTextsAndCounts)
{
    struct Case
    {
        std::function<void(nam::wavenet::LayerParams&)> change;
        const char* text;
    };
    const std::vector<Case> cases = {
        {[](auto& p) {
             // Breaks two rules at once: the bottleneck check must speak before the FiLM check.
             p.layer1x1.active = false;
             p.bottleneck = 4;
             p.layer1x1_post_film.active = true;
         },
         "When layer1x1.active is false, bottleneck (4) must equal channels (3)"},
        {[](auto& p) {
             // The bottleneck still equals the channels, so this time the FiLM check is reached.
             p.layer1x1.active = false;
             p.layer1x1_post_film.active = true;
         },
         "layer1x1_post_film cannot be active when layer1x1 is not active"},
        {[](auto& p) { p.head1x1_post_film.active = true; }, "Do not use post-head 1x1 FiLM if there is no head 1x1"},
        {[](auto& p) {
             // Gating is needed to get here: the text comes from the gating activation, which
             // refuses an empty input.
             p.gating_mode = GatingMode::gated;
             p.bottleneck = 0;
         },
         "GatingActivation: number of input channels must be positive"},
    };
    for (const Case& c : cases) {
        auto p = BaseLayer();
        c.change(p);
        // The braces matter: with parentheses, the statement would declare a new variable p
        // instead of building a layer from the existing one. The lambda below names its object for
        // the same reason.
        EXPECT_THROW(nam::wavenet::Layer{p}, std::invalid_argument);
        EXPECT_EQ(ErrorOf([&] { nam::wavenet::Layer layer(p); }), c.text);
    }
    auto p = BaseLayer();
    // The convolution has 3 * 3 * 6 weights and 3 biases, 57 in all; the condition mixin adds 3
    // and the layer1x1 adds 3 * 3 + 3 = 12, which makes 72. With kernel 15 the convolution has
    // 138, which makes 153.
    EXPECT_EQ(nam::wavenet::Layer(p).num_weights(), 72);
    p.kernel_size = 15;
    EXPECT_EQ(nam::wavenet::Layer(p).num_weights(), 153);
}

TEST(WaveNetErrors, HeadTextsAndReceptiveField)
{
    nam::wavenet::HeadConfig h{1, 2, 1, {3, 5}, ActivationConfig::from_type(ActivationType::Tanh)};
    // Each kernel adds its length less one to the current frame: 1 + 2 + 4 = 7. A single kernel of
    // 1 sees only that frame.
    EXPECT_EQ(nam::wavenet::Head(h).receptive_field(), 7);
    h.kernel_sizes = {1};
    EXPECT_EQ(nam::wavenet::Head(h).receptive_field(), 1);
    // The first entry is valid, so the refusal shows that later entries are checked too.
    h.kernel_sizes = {16, 0};
    EXPECT_EQ(ErrorOf([&] { nam::wavenet::Head head(h); }), "WaveNet Head: kernel_sizes entries must be >= 1");
    h.kernel_sizes = {};
    EXPECT_EQ(ErrorOf([&] { nam::wavenet::Head head(h); }), "WaveNet Head: kernel_sizes must be non-empty");
    // A valid kernel list is needed again, or the empty-list refusal would hide the one for the
    // activation.
    h.kernel_sizes = {2};
    h.activation.type = static_cast<ActivationType>(99);
    EXPECT_EQ(ErrorOf([&] { nam::wavenet::Head head(h); }), "WaveNet Head: unsupported activation for post-stack head");
}

// A model whose counts can be chosen, as a condition model.
class FixedDsp : public nam::DSP
{
public:
    FixedDsp(int in, int out, int prewarm) : DSP(in, out, 48000.0), prewarm(prewarm) {}
    // Handed back unchanged, so a test knows exactly what the condition model adds to the outer
    // model's count.
    int prewarm_samples() override { return prewarm; }
    void process(float**, float** output, int n) override
    {
        for (int c = 0; c < out_channels; ++c)
            std::fill_n(output[c], n, 0.0f);
    }
    // Lets a test see whether the outer model passed its prewarm setting on.
    bool flag() const { return get_prewarm_on_reset(); }

private:
    int prewarm;
};

TEST(WaveNetErrors, ModelConstructionTexts)
{
    // One valid array with 3 channels, a condition size of 1 and a head size of 1. The other
    // shapes below are variations of it.
    const auto one = Params(1, {2, 2}, 2, 2, 2, 2);
    const auto with_cond = [](int cond) {
        auto p = Params(1, {2, 2}, 2, 2, 2, 2);
        p.condition_size = cond;
        return p;
    };
    auto second = one;
    second.channels = 2; // the first array's head_size is 1
    // Matches the 3 channels of the first array, so the only mismatch left is between this array's
    // channels and the preceding head_size.
    second.input_size = 3;
    second.bottleneck = 2;
    const nam::wavenet::HeadConfig head{1, 2, 1, {2}, ActivationConfig::from_type(ActivationType::Tanh)};
    auto bad_head = head;
    bad_head.in_channels = 2;
    auto wide_input = one;
    wide_input.input_size = 2;
    struct Case
    {
        std::function<void()> make;
        const char* text;
    };
    // Far longer than any of these models needs, and the model refuses a surplus as well. The
    // expected texts thus show that the shape checks come before the weights are counted.
    const std::vector<float> w(10000);
    using nam::wavenet::WaveNet;
    const std::vector<Case> cases = {
        {[&] { WaveNet m(1, {}, false, std::nullopt, w, nullptr, 1, 48000); }, "WaveNet requires at least one layer array"},
        {[&] { WaveNet m(0, {one}, false, std::nullopt, w, nullptr, 1, 48000); }, "Channel counts must be positive"},
        {[&] { WaveNet m(1, {one}, false, std::nullopt, w, std::make_unique<FixedDsp>(2, 1, 0), 1, 48000); },
         "input channels of WaveNet (1) don't match input channels of condition DSP (2!\n"},
        {[&] { WaveNet m(1, {one}, false, head, w, nullptr, 1, 48000); },
         "WaveNet: head configuration provided but with_head is false"},
        {[&] { WaveNet m(1, {one}, true, std::nullopt, w, nullptr, 1, 48000); },
         "WaveNet: with_head is true but head configuration is missing"},
        {[&] { WaveNet m(1, {one}, true, bad_head, w, nullptr, 1, 48000); },
         "WaveNet head in_channels (2) must match last layer array head_size (1)"},
        {[&] { WaveNet m(1, {with_cond(1)}, false, std::nullopt, w, std::make_unique<FixedDsp>(1, 2, 0), 1, 48000); },
         "condition_size of layer 0 (1) doesn't match output channels of condition DSP (2!\n"},
        {[&] { WaveNet m(1, {one, second}, false, std::nullopt, w, nullptr, 1, 48000); },
         "channels of layer 1 (2) doesn't match head_size of preceding layer (1!\n"},
        // Shapes the processing could not feed are refused as well.
        {[&] { WaveNet m(1, {wide_input}, false, std::nullopt, w, nullptr, 1, 48000); },
         "input_size of layer 0 (2) doesn't match the rows feeding it (1)"},
        {[&] { WaveNet m(1, {with_cond(2)}, false, std::nullopt, w, nullptr, 1, 48000); },
         "condition_size of layer 0 (2) doesn't match input channels of WaveNet (1)"},
    };
    for (const Case& c : cases) {
        // Whole texts are compared, including the trailing newline that some of them carry.
        EXPECT_EQ(ErrorOf(c.make), c.text);
    }
}

TEST(WaveNetErrors, ConditionModelSetsPrewarmCountAndFlag)
{
    auto p = Params(1, {2, 2}, 2, 2, 2, 2);
    // Must equal the two outputs of the condition model, or construction is refused.
    p.condition_size = 2;
    auto cond = std::make_unique<FixedDsp>(1, 2, 0);
    // Ownership moves into the WaveNet below, so this pointer is kept for the flag checks and is
    // valid only while that model lives.
    FixedDsp* raw = cond.get();
    nam::wavenet::LayerArray probe(p);
    // A layer array reports its own weights; the one extra value is the head scale at the end of
    // the stream.
    const std::size_t n = static_cast<std::size_t>(probe.num_weights()) + 1;
    nam::wavenet::WaveNet m(1, {p}, false, std::nullopt, std::vector<float>(n), std::move(cond), 1, 48000);
    // The condition model contributes 0. Each of the two layers has kernel 2 and dilation 1 and
    // adds (2 - 1) * 1 = 1 frame, and the head kernel of 1 adds none.
    EXPECT_EQ(m.prewarm_samples(), 0 + 2);
    m.set_prewarm_on_reset(false);
    // The setting must reach the nested model in both directions, so it is switched off and then
    // on again.
    EXPECT_FALSE(raw->flag());
    m.set_prewarm_on_reset(true);
    EXPECT_TRUE(raw->flag());
}

} // namespace
