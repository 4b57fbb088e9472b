/*
 * Turns configuration into checked records before any layer is built. FiLMParams::from_json reads
 * the settings of one modulation slot from a layer-array object, and the LayerArrayParams
 * constructor copies its arguments and then rejects lists that do not line up. LayerArray can then
 * index every per-layer list with one counter and rely on there being at least one layer.
 */
#include "fxcore/nam/wavenet/wavenet_params.h"

#include <stdexcept>
#include <string>

namespace nam::wavenet {

// A missing key and an explicit false both return the default record, which is inactive. An
// object, even an empty one, switches the slot on with shift, unlike the struct's own defaults.
// Any other value, such as true or null, makes value() throw a nlohmann type error.
FiLMParams FiLMParams::from_json(const nlohmann::json& layer, const std::string& key)
{
    FiLMParams p;
    const auto it = layer.find(key);
    if (it == layer.end() || *it == nlohmann::json(false)) {
        return p;
    }
    p.active = it->value("active", true);
    p.shift = it->value("shift", true);
    p.groups = it->value("groups", 1);
    return p;
}

namespace {

// Takes the dilation count as the reference and names the list that differs. With 3 dilations and
// 2 kernel sizes the message ends in "dilations size (3) must match kernel_sizes size (2)".
void CheckLength(std::size_t d, std::size_t other, const char* what)
{
    if (other != d) {
        throw std::invalid_argument("LayerArrayParams: dilations size (" + std::to_string(d) + ") must match " +
                                    what + " size (" + std::to_string(other) + ")");
    }
}

} // namespace

// The checks run on the copied members, and a throw leaves no object behind, so a constructed
// record has passed them all.
LayerArrayParams::LayerArrayParams(
    int input_size_, int condition_size_, int head_size_, int head_dilation_, int head_kernel_size_, int channels_,
    int bottleneck_, const std::vector<int>& kernel_sizes_, const std::vector<int>& dilations_,
    const std::vector<activations::ActivationConfig>& activation_configs_,
    const std::vector<GatingMode>& gating_modes_, bool head_bias_, int groups_input_, int groups_input_mixin_,
    const Layer1x1Params& layer1x1_, const Head1x1Params& head1x1_,
    const std::vector<activations::ActivationConfig>& secondary_activation_configs_,
    const FiLMParams& conv_pre_film_, const FiLMParams& conv_post_film_, const FiLMParams& input_mixin_pre_film_,
    const FiLMParams& input_mixin_post_film_, const FiLMParams& activation_pre_film_,
    const FiLMParams& activation_post_film_, const FiLMParams& layer1x1_post_film_,
    const FiLMParams& head1x1_post_film_)
    : input_size(input_size_), condition_size(condition_size_), head_size(head_size_), head_dilation(head_dilation_),
      head_kernel_size(head_kernel_size_), channels(channels_), bottleneck(bottleneck_), kernel_sizes(kernel_sizes_),
      dilations(dilations_), activation_configs(activation_configs_), gating_modes(gating_modes_),
      head_bias(head_bias_), groups_input(groups_input_), groups_input_mixin(groups_input_mixin_),
      layer1x1(layer1x1_), head1x1(head1x1_), secondary_activation_configs(secondary_activation_configs_),
      conv_pre_film(conv_pre_film_), conv_post_film(conv_post_film_), input_mixin_pre_film(input_mixin_pre_film_),
      input_mixin_post_film(input_mixin_post_film_), activation_pre_film(activation_pre_film_),
      activation_post_film(activation_post_film_), layer1x1_post_film(layer1x1_post_film_),
      head1x1_post_film(head1x1_post_film_)
{
    if (head_kernel_size < 1) {
        throw std::invalid_argument("LayerArrayParams: head_kernel_size must be >= 1");
    }
    // Together with the length checks below this also guarantees that dilations and the other
    // per-layer lists are not empty.
    if (kernel_sizes.empty()) {
        throw std::invalid_argument("LayerArrayParams: kernel_sizes must not be empty");
    }
    const std::size_t d = dilations.size();
    CheckLength(d, kernel_sizes.size(), "kernel_sizes");
    CheckLength(d, activation_configs.size(), "activation_configs");
    CheckLength(d, gating_modes.size(), "gating_modes");
    CheckLength(d, secondary_activation_configs.size(), "secondary_activation_configs");
}

} // namespace nam::wavenet
