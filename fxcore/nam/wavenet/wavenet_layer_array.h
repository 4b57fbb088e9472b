#pragma once
// One stage of a WaveNet: an input pointwise convolution, a chain of layers
// and an output convolution of the sum of the layers' head contributions.
#include "fxcore/nam/layers/conv1d.h"
#include "fxcore/nam/layers/conv1x1.h"
#include "fxcore/nam/wavenet/wavenet_layer.h"
#include "fxcore/nam/wavenet/wavenet_params.h"

#include <Eigen/Dense>

#include <cstdint>
#include <vector>

namespace nam::wavenet {

class LayerArray
{
public:
    explicit LayerArray(const LayerArrayParams& params);
    void set_max_buffer_size(int frames);
    void set_weights(WeightReader& weights);
    std::int64_t num_weights() const;
    // First array of a model: the head sum starts from zero.
    void process(const ConstView& input, const ConstView& condition, int frames);
    // A later array: the head sum starts from head_inputs (head_accumulator_channels rows).
    void process(const ConstView& input, const ConstView& condition, const Eigen::MatrixXf& head_inputs,
                 int frames);
    int get_receptive_field() const;
    int get_channels() const { return layers.empty() ? 0 : layers.front().get_channels(); }
    const Eigen::MatrixXf& get_head_outputs() const { return head_rechannel.get_output(); }
    const Eigen::MatrixXf& get_layer_outputs() const { return layer_outputs; }
    int get_head_accumulator_channels() const { return head_accumulator_channels; }
    const std::vector<Layer>& get_layers() const { return layers; }

private:
    void process_inner(const ConstView& input, const ConstView& condition, int frames);

    Conv1x1 rechannel;
    std::vector<Layer> layers;
    Eigen::MatrixXf layer_outputs;
    Eigen::MatrixXf head_accumulator;
    Conv1D head_rechannel;
    int head_accumulator_channels;
    int input_size;
    int channels;
    int head_dilation;
};

} // namespace nam::wavenet
