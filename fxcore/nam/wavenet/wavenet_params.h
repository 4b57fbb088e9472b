#pragma once
// Records that describe a WaveNet before it is built: one layer array, the
// FiLM settings of a slot, the gating modes and the post-stack head.
#include "fxcore/nam/layers/activations.h"

#include <cstdint>
#include <vector>

namespace nam::wavenet {

enum class GatingMode : std::int32_t
{
    none = 0,
    gated = 1,
    blended = 2,
};

struct FiLMParams
{
    bool active = false;
    bool shift = false;
    int groups = 1;

    // One FiLM key of a layer-array object: absent or false is inactive; an
    // object reads "active", "shift" (both default true) and "groups" (default 1).
    static FiLMParams from_json(const nlohmann::json& layer, const std::string& key);
};

struct Layer1x1Params
{
    bool active = true;
    int groups = 1;
};

struct Head1x1Params
{
    bool active = false;
    int out_channels = 0;
    int groups = 1;
};

struct HeadConfig
{
    int in_channels = 0;
    int channels = 0;
    int out_channels = 0;
    std::vector<int> kernel_sizes;
    activations::ActivationConfig activation;
};

class LayerArrayParams
{
public:
    // Throws std::invalid_argument when head_kernel_size < 1, kernel_sizes is
    // empty, or a per-layer list differs in length from dilations.
    LayerArrayParams(int input_size, int condition_size, int head_size, int head_dilation, int head_kernel_size,
                     int channels, int bottleneck, const std::vector<int>& kernel_sizes,
                     const std::vector<int>& dilations,
                     const std::vector<activations::ActivationConfig>& activation_configs,
                     const std::vector<GatingMode>& gating_modes, bool head_bias, int groups_input,
                     int groups_input_mixin, const Layer1x1Params& layer1x1, const Head1x1Params& head1x1,
                     const std::vector<activations::ActivationConfig>& secondary_activation_configs,
                     const FiLMParams& conv_pre_film, const FiLMParams& conv_post_film,
                     const FiLMParams& input_mixin_pre_film, const FiLMParams& input_mixin_post_film,
                     const FiLMParams& activation_pre_film, const FiLMParams& activation_post_film,
                     const FiLMParams& layer1x1_post_film, const FiLMParams& head1x1_post_film);

    int input_size;
    int condition_size;
    int head_size;
    int head_dilation;
    int head_kernel_size;
    int channels;
    int bottleneck;
    std::vector<int> kernel_sizes;
    std::vector<int> dilations;
    std::vector<activations::ActivationConfig> activation_configs;
    std::vector<GatingMode> gating_modes;
    bool head_bias;
    int groups_input;
    int groups_input_mixin;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    std::vector<activations::ActivationConfig> secondary_activation_configs;
    FiLMParams conv_pre_film;
    FiLMParams conv_post_film;
    FiLMParams input_mixin_pre_film;
    FiLMParams input_mixin_post_film;
    FiLMParams activation_pre_film;
    FiLMParams activation_post_film;
    FiLMParams layer1x1_post_film;
    FiLMParams head1x1_post_film;
};

} // namespace nam::wavenet
