#pragma once
// A WaveNet whose layer arrays can run with fewer channels than it was
// trained with. A size between 0 and 1 picks one allowed channel count per
// array; the model for those counts is derived from the full weights by
// keeping the leading channels of every weight block, built on the thread
// that asks for the size and handed to the processing thread, which swaps it
// in at the start of its next block without locking or freeing anything.
#include "fxcore/nam/model/dsp.h"
#include "fxcore/nam/model/model_config.h"
#include "fxcore/nam/model/slimmable_model.h"
#include "fxcore/nam/wavenet/wavenet_params.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <vector>

namespace nam::slimmable_wavenet {

class SlimmableWavenet : public DSP, public SlimmableModel
{
public:
    // Throws std::runtime_error for inconsistent lists or a post-stack head, and
    // whatever building the full-size model throws.
    SlimmableWavenet(std::vector<wavenet::LayerArrayParams> layer_array_params,
                     std::vector<std::vector<int>> per_array_allowed_channels, int in_channels, bool with_head,
                     nlohmann::json condition_dsp_config, std::vector<float> weights, float head_scale,
                     double expected_sample_rate);
    ~SlimmableWavenet() override;

    // Size side. A size that is negative or NaN is refused (std::invalid_argument);
    // above 1 counts as 1. Build failures are thrown; the model is then unchanged.
    void select_size(double size) override;
    std::vector<double> get_size_thresholds() override;
    std::vector<int> channels_for_size(double size) const;

    // Processing side. reset, prewarm and set_prewarm_on_reset also reach a
    // pending model: run them neither during process nor during select_size.
    void process(float** input, float** output, int num_frames) override;
    void reset(double sample_rate, int max_buffer_size) override;
    void prewarm() override;
    int prewarm_samples() override { return 0; }
    void set_prewarm_on_reset(bool prewarm) override;

    // The counts of the running model; only while no process call runs.
    const std::vector<int>& get_active_channels() const { return active->channels; }
    DSP& get_active_model() { return *active->model; }
    // Frees models that process has replaced (any thread but the processing one).
    void collect_retired();

    // The WaveNet for the given counts, one per layer array.
    std::unique_ptr<DSP> build_model(const std::vector<int>& channels) const;

private:
    struct StagedSlimModel
    {
        std::unique_ptr<DSP> model;
        std::vector<int> channels;
        StagedSlimModel* next = nullptr; // link in the retired list
    };

    void reset_record(StagedSlimModel& record) const;

    std::vector<wavenet::LayerArrayParams> layer_array_params;
    std::vector<std::vector<int>> per_array_allowed_channels;
    int in_channels_full;
    float head_scale;
    bool with_head;
    nlohmann::json condition_dsp_config;
    std::vector<float> weights;

    // Owned by the processing side.
    StagedSlimModel* active = nullptr;
    // The one slot between the two sides: the size side stores or takes back
    // a record, the processing side takes it with one exchange.
    std::atomic<StagedSlimModel*> staged{nullptr};
    // Records replaced by process, pushed there and freed by the other side.
    std::atomic<StagedSlimModel*> retired{nullptr};
    // The size side's own view: the counts running once the pending record
    // (if any) is taken, and the counts running before it was published.
    std::vector<int> size_current;
    std::vector<int> size_previous;

    std::atomic<int> reset_max_buffer_size{0};
    std::atomic<double> reset_sample_rate{0.0};
};

class SlimmableWavenetConfig : public ModelConfig
{
public:
    explicit SlimmableWavenetConfig(nlohmann::json config) : config(std::move(config)) {}
    std::unique_ptr<DSP> create(std::vector<float> weights, double expected_sample_rate) override;

private:
    nlohmann::json config;
};

std::unique_ptr<ModelConfig> make_config(const nlohmann::json& config, double expected_sample_rate);

} // namespace nam::slimmable_wavenet
