#pragma once
// Reader of "WaveNet" model configurations. make_config is the registered
// reader: it routes slimming configurations to the slimmable WaveNet, the
// plain A2 shape to the A2 fast model (a2_fast.h) and everything else to the
// generic WaveNet described by WaveNetConfig.
#include "fxcore/nam/model/dsp.h"
#include "fxcore/nam/model/model_config.h"
#include "fxcore/nam/wavenet/wavenet_params.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace nam::wavenet {

// The one slimming method accepted in a layer array's "slimmable" object.
extern const char* const kSlimmingMethod;

class WaveNetConfig : public ModelConfig
{
public:
    int in_channels = 1;
    std::vector<LayerArrayParams> layer_array_params;
    float head_scale = 0.0f;
    bool with_head = false;
    std::optional<HeadConfig> head_config;
    std::unique_ptr<DSP> condition_dsp;

    // Reads the whole configuration; the sample rate serves the condition model's check.
    static WaveNetConfig from_json(const nlohmann::json& config, double expected_sample_rate);
    // Builds the generic WaveNet; moves the condition model and head out, so it serves once.
    std::unique_ptr<DSP> create(std::vector<float> weights, double expected_sample_rate) override;
};

std::unique_ptr<ModelConfig> make_config(const nlohmann::json& config, double expected_sample_rate);

} // namespace nam::wavenet
