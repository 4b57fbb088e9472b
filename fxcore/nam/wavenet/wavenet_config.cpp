/*
 * Turns a "WaveNet" JSON configuration into a config object that can later build the model.
 * make_config picks the route; on the generic one, from_json reads the condition model, then each
 * layer array through ReadLayerArray, then the scale and the optional head. ReadLayerArray expands
 * single values into per-layer lists with one entry per dilation, so later code can index them
 * together. Problems surface as exceptions, either std::runtime_error with a located message or
 * the JSON library's own errors. create then hands the parsed pieces to the WaveNet constructor.
 */
#include "fxcore/nam/wavenet/wavenet_config.h"

#include "fxcore/nam/a2/a2_fast.h"
#include "fxcore/nam/wavenet/slimmable_wavenet.h"
#include "fxcore/nam/wavenet/wavenet.h"

#include <sstream>
#include <utility>
#include <stdexcept>
#include <string>

namespace nam::wavenet {

using nlohmann::json;
using activations::ActivationConfig;
using activations::ActivationType;

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would be private to this translation unit. It is initialised with a constant,
// so it is ready before any dynamic initialisation runs.
const char* const kSlimmingMethod = "slice_channels_uniform";

namespace {

// The constructor runs during static initialisation, which ties the type name to make_config
// before any configuration is read in main.
const ConfigParserRegistration s_Registration("WaveNet", make_config);

// The index is zero-based, so the first array is reported as "Layer array 0: ".
std::string Prefix(std::size_t i) { return "Layer array " + std::to_string(i) + ": "; }

// A key that must be there; a missing one is reported as a configuration error.
const json& Present(const json& object, const char* key, const std::string& where)
{
    // The check matters because the const subscript below has undefined behaviour for an absent
    // key. A value that is not an object passes this test on purpose of the next line, where the
    // library throws its own type error.
    if (object.is_object() && !object.contains(key)) {
        throw std::runtime_error(where + "missing required key '" + std::string(key) + "'");
    }
    return object[key];
}

// Matching is exact and case-sensitive, so "Gated" is refused. The message carries no layer array
// index, unlike the size errors in ReadGating.
GatingMode ParseGatingMode(const std::string& text)
{
    if (text == "none") {
        return GatingMode::none;
    }
    if (text == "gated") {
        return GatingMode::gated;
    }
    if (text == "blended") {
        return GatingMode::blended;
    }
    throw std::runtime_error("Invalid gating_mode: " + text);
}

// Fills modes and secondary with exactly n entries each, n being the number of dilations, or
// throws. Three spellings are accepted: no "gating_mode" with an optional boolean "gated", an
// array with one mode per layer, or a single string for the whole array. Both vectors must come in
// empty, because the array form appends to them.
void ReadGating(json& layer, std::size_t i, std::size_t n, std::vector<GatingMode>& modes,
                std::vector<ActivationConfig>& secondary)
{
    // Fills the slot of ungated layers so that the two lists stay aligned by index; Layer looks up
    // a secondary activation only for gated and blended modes.
    const ActivationConfig placeholder = ActivationConfig::from_type(ActivationType::Tanh);
    const ActivationConfig sigmoid = ActivationConfig::from_type(ActivationType::Sigmoid);
    const bool has_secondary = layer.contains("secondary_activation");
    if (!layer.contains("gating_mode")) {
        // In this older form the gate is fixed to sigmoid: a "secondary_activation" key is not
        // consulted, and blending cannot be selected.
        const bool gated = layer.contains("gated") && layer["gated"].get<bool>();
        modes.assign(n, gated ? GatingMode::gated : GatingMode::none);
        secondary.assign(n, gated ? sigmoid : placeholder);
        return;
    }
    const json& gm = layer["gating_mode"];
    if (gm.is_array()) {
        for (std::size_t j = 0; j < gm.size(); ++j) {
            const GatingMode mode = ParseGatingMode(gm[j].get<std::string>());
            modes.push_back(mode);
            if (mode == GatingMode::none) {
                secondary.push_back(placeholder);
            } else if (!has_secondary) {
                secondary.push_back(sigmoid);
            } else {
                const json& sa = layer["secondary_activation"];
                if (!sa.is_array()) {
                    secondary.push_back(ActivationConfig::from_json(sa));
                } else {
                    // Guards the subscript below, since reading past the end of a const array is
                    // undefined. With modes ["none", "gated"] and one secondary entry, j = 1 needs
                    // two entries and the error asks for at least 2.
                    if (sa.size() < j + 1) {
                        throw std::runtime_error(Prefix(i) + "secondary_activation array size must be at least " +
                                                 std::to_string(j + 1));
                    }
                    secondary.push_back(ActivationConfig::from_json(sa[j]));
                }
            }
        }
        if (modes.size() != n) {
            throw std::runtime_error(Prefix(i) + "gating_mode array size (" + std::to_string(modes.size()) +
                                     ") must match dilations size (" + std::to_string(n) + ")");
        }
        // Catches the lengths the loop lets through, because ungated layers never look at their
        // entry. With modes ["gated", "none"] and one secondary entry, the loop succeeds but 1
        // differs from n = 2. Surplus entries are refused here too.
        if (has_secondary && layer["secondary_activation"].is_array() && layer["secondary_activation"].size() != n) {
            throw std::runtime_error(Prefix(i) + "secondary_activation array size (" +
                                     std::to_string(layer["secondary_activation"].size()) +
                                     ") must match dilations size (" + std::to_string(n) + ")");
        }
        return;
    }
    const GatingMode mode = ParseGatingMode(gm.get<std::string>()); // other types: the library's type error
    modes.assign(n, mode);
    if (mode == GatingMode::none) {
        secondary.assign(n, placeholder);
    } else {
        // One secondary activation is parsed once and copied to all n layers; without the key the
        // gate is sigmoid.
        secondary.assign(n, has_secondary ? ActivationConfig::from_json(layer["secondary_activation"]) : sigmoid);
    }
}

// Reads one element of "layers". Required numbers such as "channels" need no explicit check: an
// absent key reads as null from the working copy, and converting null to int throws the library's
// type error. Per-layer settings are brought to length n before the parameters are assembled.
LayerArrayParams ReadLayerArray(const json& element, std::size_t i)
{
    json layer = element; // working copy: subscripts of absent keys read as null
    const std::string where = Prefix(i);
    const int groups_input = layer.value("groups_input", 1);
    const int groups_input_mixin = layer.value("groups_input_mixin", 1);
    const int channels = layer["channels"].get<int>();
    // Defaults to the channel count, so channels has to be read first.
    const int bottleneck = layer.value("bottleneck", channels);

    // Without the key the pointwise convolution is on with one group. Once the object is given,
    // both of its keys are mandatory, so a partial object is an error and is not merged with these
    // defaults.
    Layer1x1Params layer1x1{true, 1};
    if (layer.contains("layer1x1")) {
        const json& v = std::as_const(layer)["layer1x1"];
        layer1x1.active = Present(v, "active", where + "layer1x1: ").get<bool>();
        layer1x1.groups = Present(v, "groups", where + "layer1x1: ").get<int>();
    }
    const int input_size = layer["input_size"].get<int>();
    const int condition_size = layer["condition_size"].get<int>();

    int head_size = 0;
    int head_dilation = 1;
    int head_kernel_size = 1;
    bool head_bias = false;
    // A null "head" counts as absent and falls back to the older flat keys. That form can set only
    // size and bias, so kernel size and dilation keep the value 1 assigned above.
    if (layer.contains("head") && !layer["head"].is_null()) {
        const json& h = layer["head"];
        if (!h.is_object()) {
            throw std::runtime_error(where + "'head' must be a JSON object");
        }
        head_size = h.at("out_channels").get<int>();
        head_dilation = h.value("head_dilation", 1);
        head_kernel_size = h.at("kernel_size").get<int>();
        head_bias = h.at("bias").get<bool>();
        if (head_kernel_size < 1) {
            throw std::runtime_error(where + "head.kernel_size must be >= 1");
        }
    } else {
        if (!layer.contains("head_size")) {
            throw std::runtime_error(where + "expected 'head' object with out_channels, kernel_size, and bias, or "
                                             "legacy 'head_size' and 'head_bias'");
        }
        head_size = layer["head_size"].get<int>();
        head_bias = layer.at("head_bias").get<bool>();
    }

    const json dilations_json = layer["dilations"];
    // This length is the layer count that the other lists must match. A missing "dilations" reads
    // as null with size 0, and is refused later by the conversion to a vector of int.
    const std::size_t n = dilations_json.size();

    std::vector<int> kernel_sizes;
    const bool has_k = layer.contains("kernel_size");
    const bool has_ks = layer.contains("kernel_sizes");
    if (has_k && has_ks) {
        throw std::runtime_error(where + "only one of kernel_size (int) or kernel_sizes (array) may be provided");
    }
    if (!has_k && !has_ks) {
        throw std::runtime_error(where + "either kernel_size (int) or kernel_sizes (array) must be provided");
    }
    // A single kernel size is repeated for each layer: 3 with four dilations becomes 3, 3, 3, 3.
    // The array form must already have the right length.
    if (has_k) {
        kernel_sizes.assign(n, layer["kernel_size"].get<int>());
    } else {
        const json& ks = layer["kernel_sizes"];
        if (!ks.is_array()) {
            throw std::runtime_error(where + "kernel_sizes must be an array");
        }
        for (const json& k : ks) {
            kernel_sizes.push_back(k.get<int>());
        }
        if (kernel_sizes.size() != n) {
            throw std::runtime_error(where + "kernel_sizes array size (" + std::to_string(kernel_sizes.size()) +
                                     ") must match dilations size (" + std::to_string(n) + ")");
        }
    }

    std::vector<ActivationConfig> activations;
    const json& act = layer["activation"];
    // Anything but an array is treated as one activation shared by all layers, so it is parsed
    // once and copied n times.
    if (!act.is_array()) {
        activations.assign(n, ActivationConfig::from_json(act));
    } else {
        for (const json& a : act) {
            activations.push_back(ActivationConfig::from_json(a));
        }
        if (activations.size() != n) {
            throw std::runtime_error(where + "activation array size (" + std::to_string(activations.size()) +
                                     ") must match dilations size (" + std::to_string(n) + ")");
        }
    }

    std::vector<GatingMode> gating_modes;
    std::vector<ActivationConfig> secondary;
    ReadGating(layer, i, n, gating_modes, secondary);

    // Off unless configured, the opposite of layer1x1. As there, giving the object makes all its
    // keys mandatory.
    Head1x1Params head1x1{false, channels, 1};
    if (layer.contains("head1x1")) {
        const json& v = std::as_const(layer)["head1x1"];
        head1x1.active = Present(v, "active", where + "head1x1: ").get<bool>();
        head1x1.out_channels = Present(v, "out_channels", where + "head1x1: ").get<int>();
        head1x1.groups = Present(v, "groups", where + "head1x1: ").get<int>();
    }

    const FiLMParams conv_pre = FiLMParams::from_json(layer, "conv_pre_film");
    const FiLMParams conv_post = FiLMParams::from_json(layer, "conv_post_film");
    const FiLMParams mixin_pre = FiLMParams::from_json(layer, "input_mixin_pre_film");
    const FiLMParams mixin_post = FiLMParams::from_json(layer, "input_mixin_post_film");
    const FiLMParams act_pre = FiLMParams::from_json(layer, "activation_pre_film");
    const FiLMParams act_post = FiLMParams::from_json(layer, "activation_post_film");
    const FiLMParams l1x1_post = FiLMParams::from_json(layer, "layer1x1_post_film");
    const FiLMParams h1x1_post = FiLMParams::from_json(layer, "head1x1_post_film");
    // Layer's constructor enforces the same rule, but checking here lets the message name the
    // offending layer array.
    if (l1x1_post.active && !layer1x1.active) {
        throw std::runtime_error(where + "layer1x1_post_film cannot be active when layer1x1.active is false");
    }

    // By now the kernel sizes, activations, gating modes and secondary activations all have n
    // entries, so index j means the same layer in each list.
    const std::vector<int> dilations = dilations_json.get<std::vector<int>>();
    return LayerArrayParams(input_size, condition_size, head_size, head_dilation, head_kernel_size, channels,
                            bottleneck, kernel_sizes, dilations, activations, gating_modes, head_bias, groups_input,
                            groups_input_mixin, layer1x1, head1x1, secondary, conv_pre, conv_post, mixin_pre,
                            mixin_post, act_pre, act_post, l1x1_post, h1x1_post);
}

} // namespace

// The order of reading decides which error is reported when several are present: condition model
// first, then layers, scale and head. For a config that is not an object, the first test is
// skipped and Present lets the library raise its type error.
WaveNetConfig WaveNetConfig::from_json(const json& config, double expected_sample_rate)
{
    WaveNetConfig out;
    if (config.is_object() && config.contains("condition_dsp") && !config["condition_dsp"].is_null()) {
        out.condition_dsp = get_dsp(config["condition_dsp"]);
        const double nested = out.condition_dsp->get_expected_sample_rate();
        // Written as a negated equality so that a NaN rate also counts as a mismatch. The
        // comparison is exact, with no tolerance.
        if (!(nested == expected_sample_rate)) {
            std::ostringstream msg;
            msg << "Condition DSP expected sample rate (" << nested
                << ") doesn't match WaveNet expected sample rate (" << expected_sample_rate << "!\n";
            throw std::runtime_error(msg.str());
        }
    }
    const json& layers = Present(config, "layers", "WaveNet config: ");
    const std::size_t count = layers.size();
    for (std::size_t i = 0; i < count; ++i) {
        out.layer_array_params.push_back(ReadLayerArray(layers[i], i));
    }
    // An explicit null means the same as leaving the head out.
    out.with_head = config.contains("head") && !config["head"].is_null();
    out.head_scale = Present(config, "head_scale", "WaveNet config: ").get<float>();
    out.in_channels = config.value("in_channels", 1);
    // An empty array and a null "layers" both give a count of zero. Stopping here also keeps the
    // later call to back() valid.
    if (out.layer_array_params.empty()) {
        throw std::runtime_error("WaveNet config requires at least one layer array");
    }
    if (!out.with_head) {
        return out;
    }
    const json& head = config["head"];
    // The head consumes the output of the last layer array, so its input width is derived from
    // there. "in_channels" in the head object is only a cross-check: if the last head_size is 8, a
    // stated 16 is refused, while null or no value is accepted.
    const int expected_in = out.layer_array_params.back().head_size;
    if (head.contains("in_channels") && !head["in_channels"].is_null()) {
        const int given = head["in_channels"].get<int>();
        if (given != expected_in) {
            std::ostringstream msg;
            msg << "WaveNet config: head.in_channels (" << given << ") must equal last layer's head_size ("
                << expected_in << ")";
            throw std::runtime_error(msg.str());
        }
    }
    HeadConfig hc;
    hc.in_channels = expected_in;
    hc.channels = head.at("channels").get<int>();
    hc.out_channels = head.at("out_channels").get<int>();
    hc.kernel_sizes = head.at("kernel_sizes").get<std::vector<int>>();
    hc.activation = ActivationConfig::from_json(head.at("activation"));
    if (hc.kernel_sizes.empty()) {
        throw std::runtime_error("WaveNet config: head.kernel_sizes must be non-empty");
    }
    out.head_config = std::move(hc);
    return out;
}

std::unique_ptr<DSP> WaveNetConfig::create(std::vector<float> weights, double expected_sample_rate)
{
    std::optional<HeadConfig> head = std::move(head_config);
    // Moving from an optional leaves it engaged with a moved-from value, so the reset is what
    // makes it empty.
    head_config.reset();
    return std::make_unique<WaveNet>(in_channels, layer_array_params, with_head, std::move(head),
                                     std::move(weights), std::move(condition_dsp), head_scale,
                                     expected_sample_rate);
}

// The order of the tests matters, because the first route that accepts the configuration wins and
// the generic reader is the fallback.
std::unique_ptr<ModelConfig> make_config(const json& config, double expected_sample_rate)
{
    if (config.is_object() && config.contains("layers") && config["layers"].is_array()) {
        for (const json& element : config["layers"]) {
            // Layers without a "slimmable" object have no say in the routing, and an object with
            // an absent or empty method is passed over as well.
            if (!element.is_object() || !element.contains("slimmable") || !element["slimmable"].is_object()) {
                continue;
            }
            const std::string method = element["slimmable"].value("method", std::string());
            // The first layer naming the accepted method decides at once, so later layers are not
            // examined here. An unknown name is an error only if it comes before such a layer.
            if (method == kSlimmingMethod) {
                return slimmable_wavenet::make_config(config, expected_sample_rate);
            }
            if (!method.empty()) {
                throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + method + "'");
            }
        }
    }
    if (a2_fast::matches_a2_shape(config, nullptr)) {
        return a2_fast::create_a2_fast_config(config);
    }
    auto out = std::make_unique<WaveNetConfig>(WaveNetConfig::from_json(config, expected_sample_rate));
    return out;
}

} // namespace nam::wavenet
