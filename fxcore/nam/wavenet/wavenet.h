#pragma once
// The generic WaveNet model: chained layer arrays fed by the input (or by a
// condition model's output as the condition), an optional post-stack head and
// a final scale, all weights taken from one flat vector.
#include "fxcore/nam/model/dsp.h"
#include "fxcore/nam/wavenet/wavenet_head.h"
#include "fxcore/nam/wavenet/wavenet_layer_array.h"
#include "fxcore/nam/wavenet/wavenet_params.h"

#include <Eigen/Dense>

#include <memory>
#include <optional>
#include <vector>

namespace nam::wavenet {

class WaveNet : public DSP
{
public:
    // Throws std::runtime_error on every inconsistency between the arrays,
    // the condition model, the head and the weight count; the weight count is
    // checked before any weight is taken.
    WaveNet(int in_channels, const std::vector<LayerArrayParams>& layer_array_params, bool with_head,
            std::optional<HeadConfig> head_config, std::vector<float> weights, std::unique_ptr<DSP> condition_dsp,
            float head_scale, double expected_sample_rate);
    ~WaveNet() override = default;

    // A block longer than the last maximum buffer size runs as several blocks
    // of at most that size; before any size is set the output is silence.
    void process(float** input, float** output, int num_frames) override;
    int prewarm_samples() override { return prewarm_count; }
    void set_prewarm_on_reset(bool prewarm) override;
    void set_max_buffer_size(int max_buffer_size) override;

    float get_head_scale() const { return head_scale; }
    const std::vector<LayerArray>& get_layer_arrays() const { return layer_arrays; }
    const Eigen::MatrixXf& get_block_condition() const { return block_condition; }

protected:
    virtual void compute_condition(int num_frames);
    virtual void load_input(float** input, int num_frames);
    virtual int condition_input_channels() const { return in_channels; }

private:
    void set_weights(const std::vector<float>& weights);
    void process_block(float** input, float** output, int num_frames);

    Eigen::MatrixXf block_input;
    Eigen::MatrixXf block_condition;
    std::unique_ptr<DSP> condition_dsp;
    std::vector<std::vector<float>> condition_input_buffers;
    std::vector<std::vector<float>> condition_output_buffers;
    std::vector<float*> condition_input_ptrs;
    std::vector<float*> condition_output_ptrs;
    std::vector<LayerArray> layer_arrays;
    float head_scale;
    std::unique_ptr<Head> head;
    Eigen::MatrixXf head_input;
    int prewarm_count = 0;
    // Channel pointers of the current sub-block when a long block is split.
    std::vector<float*> split_input_ptrs;
    std::vector<float*> split_output_ptrs;
};

} // namespace nam::wavenet
