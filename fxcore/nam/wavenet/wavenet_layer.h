#pragma once
// One residual layer of a WaveNet layer array: a dilated causal convolution of
// the layer input plus a pointwise mix of the condition, an activation (plain,
// gated or blended), optional pointwise convolutions on the residual and head
// paths, and up to eight FiLM modulations driven by the condition.
#include "fxcore/nam/layers/activations.h"
#include "fxcore/nam/layers/conv1d.h"
#include "fxcore/nam/layers/conv1x1.h"
#include "fxcore/nam/wavenet/wavenet_params.h"
#include "fxcore/nam/model/weight_reader.h"

#include <Eigen/Dense>

#include <cstdint>
#include <memory>
#include <optional>

namespace nam::wavenet {

using ConstView = Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>;
using MutableView = Eigen::Ref<Eigen::MatrixXf, 0, Eigen::OuterStride<>>;

struct LayerParams
{
    int condition_size = 0;
    int channels = 0;
    int bottleneck = 0;
    int kernel_size = 1;
    int dilation = 1;
    activations::ActivationConfig activation;
    GatingMode gating_mode = GatingMode::none;
    int groups_input = 1;
    int groups_input_mixin = 1;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    activations::ActivationConfig secondary_activation;
    FiLMParams conv_pre_film;
    FiLMParams conv_post_film;
    FiLMParams input_mixin_pre_film;
    FiLMParams input_mixin_post_film;
    FiLMParams activation_pre_film;
    FiLMParams activation_post_film;
    FiLMParams layer1x1_post_film;
    FiLMParams head1x1_post_film;
};

// Scales (and with shift also offsets) `channels` rows by values computed
// from the condition by a pointwise convolution.
class FiLM
{
public:
    FiLM(int condition_size, int channels, bool shift, int groups);
    void set_weights(WeightReader& weights) { conv.set_weights(weights); }
    std::int64_t num_weights() const;
    void set_max_buffer_size(int frames);
    void process(const ConstView& input, const ConstView& condition, int frames);
    void process_inplace(MutableView block, const ConstView& condition, int frames);
    const Eigen::MatrixXf& get_output() const { return output; }

private:
    Conv1x1 conv;
    Eigen::MatrixXf output;
    int channels;
    int condition_size;
    int groups;
    bool shift;
};

// signal(c) * gate(c) per frame, for the rows of a doubled convolution output.
class GatingActivation
{
public:
    // Throws std::invalid_argument when channels < 1.
    GatingActivation(std::shared_ptr<activations::Activation> activation,
                     std::shared_ptr<activations::Activation> secondary, int channels);
    // Rows 0..C-1 of each column become the gated signal; rows C..2C-1 are kept.
    void apply(Eigen::MatrixXf& buffer, int frames);

private:
    std::shared_ptr<activations::Activation> activation;
    std::shared_ptr<activations::Activation> secondary;
    int channels;
    Eigen::VectorXf signal;
    Eigen::VectorXf gate;
};

// g * act(x) + (1 - g) * x per frame, g the activated gate half.
class BlendingActivation
{
public:
    BlendingActivation(std::shared_ptr<activations::Activation> activation,
                       std::shared_ptr<activations::Activation> secondary, int channels);
    void apply(Eigen::MatrixXf& buffer, int frames);

private:
    std::shared_ptr<activations::Activation> activation;
    std::shared_ptr<activations::Activation> secondary;
    int channels;
    Eigen::VectorXf raw;
    Eigen::VectorXf activated;
    Eigen::VectorXf gate;
};

class Layer
{
public:
    // Throws std::invalid_argument for an inconsistent combination.
    explicit Layer(const LayerParams& params);
    void set_max_buffer_size(int frames);
    void set_weights(WeightReader& weights);
    // The number of values set_weights takes.
    std::int64_t num_weights() const;
    // input: `channels` rows; condition: `condition_size` rows.
    void process(const ConstView& input, const ConstView& condition, int frames);

    const Eigen::MatrixXf& get_residual_output() const { return residual_output; }
    const Eigen::MatrixXf& get_head_output() const { return head_output; }
    const Eigen::MatrixXf& get_activation_buffer() const { return activation_buffer; }
    bool get_head_from_activation() const { return head_from_activation; }
    int get_channels() const { return channels; }
    int get_kernel_size() const { return static_cast<int>(conv.get_kernel_size()); }
    int get_dilation() const { return dilation; }

private:
    Conv1D conv;
    Conv1x1 input_mixin;
    std::unique_ptr<Conv1x1> layer1x1;
    std::unique_ptr<Conv1x1> head1x1;
    Eigen::MatrixXf activation_buffer;
    Eigen::MatrixXf residual_output;
    Eigen::MatrixXf head_output;
    std::shared_ptr<activations::Activation> activation;
    GatingMode gating_mode;
    int bottleneck;
    bool head_from_activation = false;
    std::unique_ptr<GatingActivation> gating_activation;
    std::unique_ptr<BlendingActivation> blending_activation;
    std::unique_ptr<FiLM> conv_pre_film;
    std::unique_ptr<FiLM> conv_post_film;
    std::unique_ptr<FiLM> input_mixin_pre_film;
    std::unique_ptr<FiLM> input_mixin_post_film;
    std::unique_ptr<FiLM> activation_pre_film;
    std::unique_ptr<FiLM> activation_post_film;
    std::unique_ptr<FiLM> layer1x1_post_film;
    std::unique_ptr<FiLM> head1x1_post_film;
    int channels;
    int condition_size;
    int conv_width;
    int dilation;
    int groups_input;
    int groups_input_mixin;
    Layer1x1Params layer1x1_params;
    Head1x1Params head1x1_params;
};

// Values a pointwise convolution of this shape takes.
inline std::int64_t Conv1x1WeightCount(std::int64_t in, std::int64_t out, bool bias, int groups)
{
    return out * in / groups + (bias ? out : 0);
}

// Resizes m only when its element count changes.
inline void ResizeKeeping(Eigen::MatrixXf& m, Eigen::Index rows, Eigen::Index cols)
{
    if (m.size() == rows * cols) {
        if (m.rows() != rows) {
            m.resize(rows, cols); // same element count: no reallocation
        }
        return;
    }
    m.resize(rows, cols);
}

} // namespace nam::wavenet
