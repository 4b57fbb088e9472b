/*
 * Turns a JSON model document into a model object. The get_dsp functions lead from a path to a
 * document to a ModelData record and on to Build, which checks the version, finds the
 * architecture's parser in a shared registry, has the parsed config create the model from the
 * weights and then attaches the levels found in the metadata. A container's create enters get_dsp
 * again for its submodels, on the same thread, so they start with the same prewarm default.
 */
#include "fxcore/nam/model/model_config.h"

#include "fxcore/nam/model/version.h"

#include <fstream>
#include <stdexcept>
#include <unordered_map>

namespace nam {

namespace {

using nlohmann::json;

std::unordered_map<std::string, ConfigParser>& ParserRegistry()
{
    // A function-local static is built on first use, so parsers can register from other
    // translation units in whatever order static initialisation runs them.
    static std::unordered_map<std::string, ConfigParser> registry;
    return registry;
}

std::optional<double> MetadataNumber(const json& metadata, const char* key)
{
    if (!metadata.is_object()) {
        return std::nullopt;
    }
    const auto it = metadata.find(key);
    // Absent and null both mean that no value was given; a string, for example, still throws the
    // library's type error.
    if (it == metadata.end() || it->is_null()) {
        return std::nullopt;
    }
    return it->get<double>();
}

std::unique_ptr<DSP> Build(ModelData& data)
{
    // Needed here as well, because a ModelData handed straight to get_dsp need not have come from
    // read_model_data.
    verify_config_version(data.version);
    const double sample_rate = data.expected_sample_rate;
    const std::optional<double> loudness = MetadataNumber(data.metadata, "loudness");
    const std::optional<double> input_level = MetadataNumber(data.metadata, "input_level_dbu");
    const std::optional<double> output_level = MetadataNumber(data.metadata, "output_level_dbu");

    std::unique_ptr<DSP> model;
    {
        std::unique_ptr<ModelConfig> config = parse_config(data.architecture, data.config, sample_rate);
        // Moves the weights out of data, so a record can be built only once.
        model = config->create(std::move(data.weights), sample_rate);
    }
    if (!model) {
        throw std::runtime_error("Model config of architecture " + data.architecture + " built no model");
    }
    if (loudness) {
        model->set_loudness(*loudness);
    }
    if (input_level) {
        model->set_input_level(*input_level);
    }
    if (output_level) {
        model->set_output_level(*output_level);
    }
    return model;
}

} // namespace

void register_config_parser(const std::string& name, ConfigParser parser)
{
    auto& registry = ParserRegistry();
    // emplace alone would silently keep the first parser. An exception thrown here during static
    // initialisation ends the program before main.
    if (registry.find(name) != registry.end()) {
        throw std::runtime_error("Config parser already registered for: " + name);
    }
    registry.emplace(name, std::move(parser));
}

std::unique_ptr<ModelConfig> parse_config(const std::string& architecture, const json& config, double sample_rate)
{
    const auto& registry = ParserRegistry();
    const auto it = registry.find(architecture);
    if (it == registry.end()) {
        throw std::runtime_error("No config parser registered for architecture: " + architecture);
    }
    std::unique_ptr<ModelConfig> parsed = it->second(config, sample_rate);
    if (!parsed) {
        throw std::runtime_error("Config parser for " + architecture + " returned no configuration");
    }
    return parsed;
}

void read_model_data(const json& model, ModelData& data)
{
    // The version is checked before the other keys are read, so an unsupported document is
    // reported as such even when its layout differs.
    verify_config_version(model.at("version").get<std::string>());
    json config = model.at("config");
    const auto weights_it = model.find("weights");
    if (weights_it == model.end()) {
        throw std::runtime_error("Corrupted model file is missing weights.");
    }
    std::vector<float> weights = weights_it->get<std::vector<float>>();
    std::string version = model.at("version").get<std::string>();
    std::string architecture = model.at("architecture").get<std::string>();
    const auto metadata_it = model.find("metadata");
    json metadata = metadata_it != model.end() ? *metadata_it : json();
    const auto rate_it = model.find("sample_rate");
    const double sample_rate = rate_it != model.end() ? rate_it->get<double>() : -1.0;

    // data is filled only after all keys have been read, so an error above leaves the caller's
    // record unchanged.
    data.version = std::move(version);
    data.architecture = std::move(architecture);
    data.config = std::move(config);
    data.metadata = std::move(metadata);
    data.weights = std::move(weights);
    data.expected_sample_rate = sample_rate;
}

std::unique_ptr<DSP> get_dsp(ModelData data, std::optional<bool> prewarm_on_reset)
{
    if (!prewarm_on_reset) {
        return Build(data);
    }
    const bool previous_default = prewarm_on_reset_default;
    PrewarmDefaultScope scope(*prewarm_on_reset);
    std::unique_ptr<DSP> model = Build(data);
    // The model was constructed with the requested flag through the thread default. It now gets
    // the former default, which a container passes on to its submodels.
    model->set_prewarm_on_reset(previous_default);
    return model;
}

std::unique_ptr<DSP> get_dsp(const json& model, ModelData& data, std::optional<bool> prewarm_on_reset)
{
    read_model_data(model, data);
    // Passes a copy, since Build takes the weights and the caller's data must stay complete.
    return get_dsp(ModelData(data), prewarm_on_reset);
}

std::unique_ptr<DSP> get_dsp(const json& model, std::optional<bool> prewarm_on_reset)
{
    ModelData data;
    return get_dsp(model, data, prewarm_on_reset);
}

std::unique_ptr<DSP> get_dsp_from_file(const std::filesystem::path& path, ModelData& data,
                                       std::optional<bool> prewarm_on_reset)
{
    if (!std::filesystem::exists(path)) {
        throw std::runtime_error("Config file doesn't exist!\n");
    }
    std::ifstream file(path);
    const json document = json::parse(file);
    return get_dsp(document, data, prewarm_on_reset);
}

std::unique_ptr<DSP> get_dsp_from_file(const std::filesystem::path& path, std::optional<bool> prewarm_on_reset)
{
    ModelData data;
    return get_dsp_from_file(path, data, prewarm_on_reset);
}

} // namespace nam
