#pragma once
// Configurations of the slimmable WaveNet tests.
#include "fxcore/nam/wavenet/wavenet.h"
#include "fxcore/nam/wavenet/wavenet_config.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include <vector>

namespace slimtest {

// One array of `channels` channels (bottleneck = channels, layer1x1 active,
// Tanh, no gating), kernel 2, dilations 1 and 2, legacy head of 1 row with bias.
inline nlohmann::json Array(int input_size, int channels, int head_size, const nlohmann::json& slimmable)
{
    return nlohmann::json{{"input_size", input_size}, {"condition_size", 1},   {"channels", channels},
                          {"head_size", head_size},   {"head_bias", true},     {"kernel_size", 2},
                          {"dilations", {1, 2}},      {"activation", "Tanh"}, {"slimmable", slimmable}};
}

inline nlohmann::json Slim(const std::vector<int>& allowed)
{
    return nlohmann::json{{"method", "slice_channels_uniform"}, {"kwargs", {{"allowed_channels", allowed}}}};
}

inline nlohmann::json Config(std::vector<nlohmann::json> arrays)
{
    return nlohmann::json{{"layers", arrays}, {"head_scale", 0.5}};
}

// The exact weight count of a configuration read as a plain WaveNet: the
// model refuses a longer vector and names the count it takes.
inline std::size_t WeightCount(const nlohmann::json& config)
{
    nam::wavenet::WaveNetConfig cfg = nam::wavenet::WaveNetConfig::from_json(config, 48000.0);
    try {
        nam::wavenet::WaveNet probe(cfg.in_channels, cfg.layer_array_params, false, std::nullopt,
                                    std::vector<float>(1 << 20), nullptr, 1.0f, 48000.0);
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

} // namespace slimtest
