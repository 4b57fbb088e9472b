#pragma once
// A model made of complete submodels of increasing size, one of which runs at
// a time. select_size may switch on one thread while process runs on another:
// process takes no lock, and a switch never resets a submodel that a process
// call is still running.
#include "fxcore/nam/model/dsp.h"
#include "fxcore/nam/model/model_config.h"
#include "fxcore/nam/model/slimmable_model.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace nam::container {

struct Submodel
{
    double max_value = 0.0;
    std::unique_ptr<DSP> model;
};

class ContainerModel : public DSP, public SlimmableModel
{
public:
    // Submodels in strictly ascending max_value, the last at least 1.0, each
    // made for this rate (or for none). Throws std::runtime_error otherwise.
    ContainerModel(std::vector<Submodel> submodels, double expected_sample_rate);
    ~ContainerModel() override;

    void prewarm() override;
    void process(float** input, float** output, int num_frames) override;
    int prewarm_samples() override;
    void reset(double sample_rate, int max_buffer_size) override;
    void set_prewarm_on_reset(bool prewarm) override;
    // Also sizes the active submodel.
    void set_max_buffer_size(int max_buffer_size) override;

    void select_size(double value) override;
    std::vector<double> get_size_thresholds() override;

    std::size_t get_active_index() const { return active_index.load(std::memory_order_acquire); }
    std::size_t get_num_submodels() const { return submodels.size(); }
    DSP& get_submodel(std::size_t index) { return *submodels.at(index).model; }

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};

    // The index process runs, announced in `running` so that switches wait for it.
    std::uint64_t enter_active();
    void leave_active() { running.store(kNone, std::memory_order_release); }
    void wait_not_running(std::uint64_t index) const;

    std::vector<Submodel> submodels;
    std::atomic<std::uint64_t> active_index{0};
    std::atomic<std::uint64_t> running{kNone};
    std::mutex switch_lock;
};

class ContainerConfig : public ModelConfig
{
public:
    explicit ContainerConfig(nlohmann::json config_value) : config(std::move(config_value)) {}
    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;

private:
    nlohmann::json config;
};

// The parser registered under "SlimmableContainer"; it checks nothing.
std::unique_ptr<ModelConfig> make_config(const nlohmann::json& config, double sample_rate);

} // namespace nam::container
