#pragma once
// Model loading: a model document (JSON) names its format version, its
// architecture, the architecture's configuration, the flat weight list and
// optional metadata. The architecture selects a configuration parser from a
// process-wide registry; its ModelConfig builds the model from the weights.
//
// Parsers register themselves from their own translation units during static
// initialisation, before main, with a ConfigParserRegistration object:
//     static nam::ConfigParserRegistration s_Reg("ConvNet", ParseConvNetConfig);
// The registry has no lock: nothing registers once threads run.
#include "fxcore/nam/model/dsp.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nam {

class ModelConfig
{
public:
    virtual ~ModelConfig() = default;
    virtual std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) = 0;
};

using ConfigParser = std::function<std::unique_ptr<ModelConfig>(const nlohmann::json& config, double sample_rate)>;

// Throws std::runtime_error "Config parser already registered for: <name>".
void register_config_parser(const std::string& name, ConfigParser parser);
// Throws std::runtime_error "No config parser registered for architecture: <name>".
std::unique_ptr<ModelConfig> parse_config(const std::string& architecture, const nlohmann::json& config,
                                          double sample_rate);

struct ConfigParserRegistration
{
    ConfigParserRegistration(const std::string& name, ConfigParser parser)
    {
        register_config_parser(name, std::move(parser));
    }
};

// The parsed record of one model document.
struct ModelData
{
    std::string version;
    std::string architecture;
    nlohmann::json config;
    nlohmann::json metadata; // null when the document has none
    std::vector<float> weights;
    double expected_sample_rate = -1.0;
};

void read_model_data(const nlohmann::json& model, ModelData& data);

// Builds the model a document describes. Errors are exceptions: the texts of
// the version check and of this loader, the JSON library's type and
// out-of-range errors for keys of the wrong type or missing, and whatever the
// parser or the model refuses. With a prewarm choice, every model object built
// during the call starts with that prewarm flag.
std::unique_ptr<DSP> get_dsp(const nlohmann::json& model, std::optional<bool> prewarm_on_reset = std::nullopt);
std::unique_ptr<DSP> get_dsp(const nlohmann::json& model, ModelData& data,
                             std::optional<bool> prewarm_on_reset = std::nullopt);
std::unique_ptr<DSP> get_dsp(ModelData data, std::optional<bool> prewarm_on_reset = std::nullopt);
std::unique_ptr<DSP> get_dsp_from_file(const std::filesystem::path& path,
                                       std::optional<bool> prewarm_on_reset = std::nullopt);
std::unique_ptr<DSP> get_dsp_from_file(const std::filesystem::path& path, ModelData& data,
                                       std::optional<bool> prewarm_on_reset = std::nullopt);

} // namespace nam
