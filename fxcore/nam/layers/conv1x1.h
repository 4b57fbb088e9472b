#pragma once
// Pointwise convolution: each frame's input channels mapped to output channels
// by one weight matrix plus an optional bias; no history.
#include "fxcore/nam/model/weight_reader.h"

#include <Eigen/Dense>

#include <cstdint>

namespace nam {

class Conv1x1
{
public:
    // Input view: in_channels rows; its columns may lie apart (a band of rows of a taller matrix).
    using InputView = Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>;

    // Throws std::invalid_argument for a group count below 1 or a negative
    // channel count, and std::runtime_error when the groups do not divide a
    // channel count.
    Conv1x1(int in_channels, int out_channels, bool do_bias, int num_groups = 1);

    // Per group, output row: its input channels of the group; then the bias.
    // Throws (nothing taken) when the list is too short.
    void set_weights(WeightReader& weights);
    // Gives get_output() room for blocks of up to max_buffer_size frames (contents kept).
    void set_max_buffer_size(int max_buffer_size);
    // Writes frames 0 to num_frames - 1 of the product into the same columns of get_output().
    void process(const InputView& input, int num_frames);
    // The same values in a new matrix; get_output() untouched.
    Eigen::MatrixXf process_matrix(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames) const;

    std::int64_t get_out_channels() const;
    std::int64_t get_in_channels() const;

    const Eigen::MatrixXf& get_output() const { return output; }
    Eigen::MatrixXf& get_output() { return output; }

private:
    Eigen::MatrixXf weight;
    Eigen::VectorXf depthwise_weight;
    bool is_depthwise = false;
    int channels = 0;
    Eigen::VectorXf bias;
    int num_groups = 1;
    Eigen::MatrixXf output;
    bool do_bias = false;
};

} // namespace nam
