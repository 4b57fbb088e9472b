#pragma once
// The optional chain of activation-then-convolution stages after the last
// layer array of a WaveNet.
#include "fxcore/nam/layers/activations.h"
#include "fxcore/nam/layers/conv1d.h"
#include "fxcore/nam/wavenet/wavenet_params.h"

#include <Eigen/Dense>

#include <memory>
#include <vector>

namespace nam::wavenet {

class Head
{
public:
    // Throws std::runtime_error for an empty or invalid kernel list or an unknown activation.
    explicit Head(const HeadConfig& config);
    void set_weights(WeightReader& weights);
    std::int64_t num_weights() const;
    void set_max_buffer_size(int frames);
    int receptive_field() const;
    // Activates `input` in place, then runs the stages; the result is get_output().
    void process(Eigen::MatrixXf& input, int num_frames);
    const Eigen::MatrixXf& get_output() const { return convs.back().get_output(); }
    int get_in_channels() const { return in_channels; }
    int get_out_channels() const { return out_channels; }

private:
    std::vector<Conv1D> convs;
    std::vector<std::shared_ptr<activations::Activation>> activations;
    int in_channels;
    int out_channels;
};

} // namespace nam::wavenet
