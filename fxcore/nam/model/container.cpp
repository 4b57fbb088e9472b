/*
 * Presents several complete models as one mono model and switches between them while audio runs.
 * The processing side announces the index it runs in `running` and clears it afterwards; a switch
 * takes switch_lock, waits until its target is not announced, resets it and then publishes it in
 * active_index. A reset reaches just the active submodel; another one gets the stored rate and
 * block size when it is selected. The config class builds the submodels from nested model
 * documents through get_dsp.
 */
#include "fxcore/nam/model/container.h"

#include "fxcore/nam/model/config_keys.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace nam::container {

namespace {

std::string RateText(double rate)
{
    std::ostringstream text;
    text << rate;
    return text.str();
}

const ConfigParserRegistration s_Registration("SlimmableContainer", make_config);

} // namespace

ContainerModel::ContainerModel(std::vector<Submodel> submodels_value, double expected_sample_rate_value)
    : DSP(1, 1, expected_sample_rate_value), submodels(std::move(submodels_value))
{
    if (submodels.empty()) {
        throw std::runtime_error("ContainerModel: no submodels provided");
    }
    for (std::size_t i = 0; i < submodels.size(); ++i) {
        if (!submodels[i].model) {
            throw std::runtime_error("ContainerModel: submodel " + std::to_string(i) + " has no model");
        }
        // The negated comparison refuses equal thresholds and also NaN, which a <= test would let
        // through.
        if (i > 0 && !(submodels[i].max_value > submodels[i - 1].max_value)) {
            throw std::runtime_error("ContainerModel: submodels must be sorted by ascending max_value");
        }
    }
    if (!(submodels.back().max_value >= 1.0)) {
        throw std::runtime_error("ContainerModel: last submodel max_value must be >= 1.0");
    }
    for (const Submodel& submodel : submodels) {
        const double rate = submodel.model->get_expected_sample_rate();
        // -1.0 stands for no declared rate, so 48000 against -1.0 passes while 48000 against 44100
        // throws.
        if (expected_sample_rate != -1.0 && rate != -1.0 && rate != expected_sample_rate) {
            throw std::runtime_error("ContainerModel: submodel sample rate mismatch (expected " +
                                     RateText(expected_sample_rate) + ", got " + RateText(rate) + ")");
        }
    }
    active_index.store(submodels.size() - 1, std::memory_order_seq_cst);
}

ContainerModel::~ContainerModel()
{
    for (Submodel& submodel : submodels) {
        submodel.model.reset();
    }
}

// Announce the index, then check it is still the active one. A switch that
// published another index before our check makes us retry; one that checks
// `running` after our announcement waits for us (both sides are sequentially
// consistent).
std::uint64_t ContainerModel::enter_active()
{
    for (;;) {
        const std::uint64_t index = active_index.load(std::memory_order_seq_cst);
        running.store(index, std::memory_order_seq_cst);
        if (active_index.load(std::memory_order_seq_cst) == index) {
            return index;
        }
    }
}

void ContainerModel::wait_not_running(std::uint64_t index) const
{
    // Called with switch_lock held and index not active, so a new process call that briefly
    // announces it fails its second check and retries. The loop ends once `running` holds kNone or
    // another index.
    while (running.load(std::memory_order_seq_cst) == index) {
        std::this_thread::yield();
    }
}

void ContainerModel::prewarm()
{
    // `running` has room for one index, so prewarm and process calls must not overlap: the first
    // to finish would clear the other's announcement.
    const std::uint64_t index = enter_active();
    submodels[index].model->prewarm();
    leave_active();
}

void ContainerModel::process(float** input, float** output, int num_frames)
{
    const std::uint64_t index = enter_active();
    submodels[index].model->process(input, output, num_frames);
    leave_active();
}

int ContainerModel::prewarm_samples()
{
    return submodels[active_index.load(std::memory_order_acquire)].model->prewarm_samples();
}

void ContainerModel::reset(double sample_rate, int max_buffer_size_value)
{
    // The base-class call below bypasses this class's override, which would lock switch_lock
    // again; std::mutex is not recursive.
    std::lock_guard<std::mutex> guard(switch_lock);
    external_sample_rate = sample_rate;
    // The active submodel is sized by its own reset below.
    DSP::set_max_buffer_size(max_buffer_size_value);
    submodels[active_index.load(std::memory_order_acquire)].model->reset(sample_rate, max_buffer_size_value);
}

void ContainerModel::set_prewarm_on_reset(bool prewarm)
{
    DSP::set_prewarm_on_reset(prewarm);
    for (Submodel& submodel : submodels) {
        submodel.model->set_prewarm_on_reset(prewarm);
    }
}

void ContainerModel::set_max_buffer_size(int max_buffer_size_value)
{
    std::lock_guard<std::mutex> guard(switch_lock);
    DSP::set_max_buffer_size(max_buffer_size_value);
    submodels[active_index.load(std::memory_order_acquire)].model->set_max_buffer_size(max_buffer_size_value);
}

void ContainerModel::select_size(double value)
{
    std::uint64_t index = submodels.size() - 1;
    for (std::size_t i = 0; i < submodels.size(); ++i) {
        // With thresholds 0.5 and 1.0, a value of 0.3 picks index 0 and 0.5 picks index 1. 1.0
        // matches nothing and keeps the last index. NaN differs from itself and so picks index 0.
        if (value < submodels[i].max_value || value != value) {
            index = i;
            break;
        }
    }
    if (active_index.load(std::memory_order_acquire) == index) {
        return;
    }
    std::lock_guard<std::mutex> guard(switch_lock);
    // Another switch may have published this index while we waited for the lock, and process may
    // already be running it.
    if (active_index.load(std::memory_order_acquire) == index) {
        return;
    }
    // A process call that started before an earlier switch away from this
    // submodel may still be running it.
    wait_not_running(index);
    const double rate = external_sample_rate.value_or(expected_sample_rate);
    // The reset must come before the store: publishing first would let process enter a submodel
    // that is still being reset.
    submodels[index].model->reset(rate, max_buffer_size);
    active_index.store(index, std::memory_order_seq_cst);
}

std::vector<double> ContainerModel::get_size_thresholds()
{
    std::vector<double> thresholds;
    // The last max_value is left out because values on both sides of it select the last submodel.
    for (std::size_t i = 0; i + 1 < submodels.size(); ++i) {
        thresholds.push_back(submodels[i].max_value);
    }
    return thresholds;
}

std::unique_ptr<DSP> ContainerConfig::create(std::vector<float> weights, double sample_rate)
{
    // The copy is not const, so operator[] adds a null for a missing key and the array check
    // reports it. A config that is neither null nor an object gets the library's type error.
    nlohmann::json document = config.is_null() ? nlohmann::json::object() : config;
    const nlohmann::json& list = document["submodels"];
    if (!list.is_array() || list.empty()) {
        throw std::runtime_error("SlimmableContainer: 'submodels' must be a non-empty array");
    }
    std::vector<Submodel> submodels;
    submodels.reserve(list.size());
    for (const nlohmann::json& element : list) {
        Submodel submodel;
        submodel.max_value = detail::StrictNumber(element.at("max_value"));
        // Each element holds a full model document, so a container may itself contain containers.
        submodel.model = get_dsp(element.at("model"));
        submodels.push_back(std::move(submodel));
    }
    return std::make_unique<ContainerModel>(std::move(submodels), sample_rate);
}

std::unique_ptr<ModelConfig> make_config(const nlohmann::json& config, double sample_rate)
{
    return std::make_unique<ContainerConfig>(config);
}

} // namespace nam::container
