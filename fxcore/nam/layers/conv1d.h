#pragma once
// Dilated, causal 1-D convolution over column-major signal blocks (one row per
// channel, one column per frame, frame 0 the oldest). Keeps its own input
// history, so every frame is given to it exactly once.
#include "fxcore/nam/layers/frame_ring.h"
#include "fxcore/nam/model/weight_reader.h"

#include <Eigen/Dense>

#include <cstdint>
#include <vector>

namespace nam {

class Conv1D
{
public:
    Conv1D() = default;

    // Throws std::invalid_argument for a group count, kernel size or dilation
    // below 1 or a negative channel count, and std::runtime_error when the
    // groups do not divide a channel count; a refused call changes nothing.
    void set_size(int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation,
                  int num_groups = 1);
    void set_size_and_weights(int in_channels, int out_channels, int kernel_size, int dilation, bool do_bias,
                              int num_groups, WeightReader& weights);
    // Per group, output channel, input channel: the kernel taps (oldest first);
    // then the bias. Throws (nothing taken) when the list is too short.
    void set_weights(WeightReader& weights);
    // Sizes and clears the history and the output for blocks of up to max_buffer_size frames.
    void set_max_buffer_size(int max_buffer_size_value);

    // Convolves the first num_frames columns of input (get_in_channels() rows)
    // into columns 0 to num_frames - 1 of get_output(), and keeps them as history.
    void process(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames);
    // The same sums from the caller's matrix instead of the history: writes
    // output columns output_start to output_start + num_frames - 1 from input
    // columns input_start - (kernel_size - 1) * dilation onwards. Leaves the
    // history and get_output() alone. Throws std::out_of_range when a range
    // lies outside its matrix.
    void process_block(const Eigen::Ref<const Eigen::MatrixXf>& input, Eigen::Ref<Eigen::MatrixXf> output,
                       std::int64_t input_start, int num_frames, std::int64_t output_start) const;

    std::int64_t get_in_channels() const;
    std::int64_t get_out_channels() const;
    std::int64_t get_kernel_size() const;
    std::int64_t get_num_weights() const;

    const Eigen::MatrixXf& get_output() const { return output; }
    Eigen::MatrixXf& get_output() { return output; }

private:
    std::int64_t lookback() const;
    std::int64_t tap_lag(std::int64_t k) const { return (get_kernel_size() - 1 - k) * dilation; }
    void ensure_sized(int num_frames);
    void process_general(int num_frames);
    void process_depthwise(int num_frames);

    std::vector<Eigen::MatrixXf> weight;
    std::vector<Eigen::VectorXf> depthwise_weight;
    bool is_depthwise = false;
    int channels = 0;
    Eigen::VectorXf bias;
    int dilation = 1;
    int num_groups = 1;
    FrameRing input_buffer;
    Eigen::MatrixXf output;
    int max_buffer_size = 0;
};

} // namespace nam
