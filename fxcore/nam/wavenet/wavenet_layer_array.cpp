/*
 * Runs one stage of the network over a block of frames. The input goes through a pointwise
 * convolution, then through the layers in order, each fed by the residual output of the one
 * before. Every layer also adds its head contribution to one shared sum, which a final dilated
 * convolution turns into the head output. Both process overloads only choose the starting value of
 * that sum and then share process_inner. Buffers must be sized with set_max_buffer_size and
 * weights loaded before the first block.
 */
#include "fxcore/nam/wavenet/wavenet_layer_array.h"

namespace nam::wavenet {

// The head sum is as wide as what a layer contributes: the head 1x1 output when that is active,
// otherwise the bottleneck. The per-layer lists are all indexed by i, which relies on the equal
// lengths that the LayerArrayParams constructor enforces.
LayerArray::LayerArray(const LayerArrayParams& p)
    : rechannel(p.input_size, p.channels, false, 1),
      head_accumulator_channels(p.head1x1.active ? p.head1x1.out_channels : p.bottleneck), input_size(p.input_size),
      channels(p.channels), head_dilation(p.head_dilation)
{
    head_rechannel.set_size(head_accumulator_channels, p.head_size, p.head_kernel_size, p.head_bias, p.head_dilation,
                            1);
    // Reserving up front keeps emplace_back from moving layers that are already built, together
    // with the convolutions they own.
    layers.reserve(p.dilations.size());
    for (std::size_t i = 0; i < p.dilations.size(); ++i) {
        LayerParams lp;
        lp.condition_size = p.condition_size;
        lp.channels = p.channels;
        lp.bottleneck = p.bottleneck;
        lp.kernel_size = p.kernel_sizes[i];
        lp.dilation = p.dilations[i];
        lp.activation = p.activation_configs[i];
        lp.gating_mode = p.gating_modes[i];
        lp.groups_input = p.groups_input;
        lp.groups_input_mixin = p.groups_input_mixin;
        lp.layer1x1 = p.layer1x1;
        lp.head1x1 = p.head1x1;
        lp.secondary_activation = p.secondary_activation_configs[i];
        lp.conv_pre_film = p.conv_pre_film;
        lp.conv_post_film = p.conv_post_film;
        lp.input_mixin_pre_film = p.input_mixin_pre_film;
        lp.input_mixin_post_film = p.input_mixin_post_film;
        lp.activation_pre_film = p.activation_pre_film;
        lp.activation_post_film = p.activation_post_film;
        lp.layer1x1_post_film = p.layer1x1_post_film;
        lp.head1x1_post_film = p.head1x1_post_film;
        layers.emplace_back(lp);
    }
}

void LayerArray::set_max_buffer_size(int frames)
{
    rechannel.set_max_buffer_size(frames);
    head_rechannel.set_max_buffer_size(frames);
    for (Layer& layer : layers) {
        layer.set_max_buffer_size(frames);
    }
    ResizeKeeping(layer_outputs, get_channels(), frames);
    ResizeKeeping(head_accumulator, head_accumulator_channels, frames);
}

// Has to count exactly what set_weights consumes. The input convolution has no bias, so 1 input
// and 16 channels give 16 values.
std::int64_t LayerArray::num_weights() const
{
    std::int64_t n = Conv1x1WeightCount(input_size, channels, false, 1);
    for (const Layer& layer : layers) {
        n += layer.num_weights();
    }
    return n + head_rechannel.get_num_weights();
}

// The reader is consumed in sequence, so this order is the weight layout: input convolution,
// layers first to last, head convolution. Changing it would load values into the wrong place.
void LayerArray::set_weights(WeightReader& weights)
{
    rechannel.set_weights(weights);
    for (Layer& layer : layers) {
        layer.set_weights(weights);
    }
    head_rechannel.set_weights(weights);
}

// Counts the past frames an output depends on, without the current one. Kernel size 3 with
// dilations 1, 2 and 4 gives 2 + 4 + 8 = 14, and a head kernel of 1 adds nothing.
int LayerArray::get_receptive_field() const
{
    int rf = 0;
    for (const Layer& layer : layers) {
        rf += (layer.get_kernel_size() - 1) * layer.get_dilation();
    }
    return rf + static_cast<int>(head_rechannel.get_kernel_size() - 1) * head_dilation;
}

void LayerArray::process(const ConstView& input, const ConstView& condition, int frames)
{
    head_accumulator.setZero();
    process_inner(input, condition, frames);
}

void LayerArray::process(const ConstView& input, const ConstView& condition, const Eigen::MatrixXf& head_inputs,
                         int frames)
{
    // head_inputs needs at least head_accumulator_channels rows and `frames` columns; surplus rows
    // are ignored.
    head_accumulator.leftCols(frames) = head_inputs.topRows(head_accumulator_channels).leftCols(frames);
    process_inner(input, condition, frames);
}

void LayerArray::process_inner(const ConstView& input, const ConstView& condition, int frames)
{
    rechannel.process(input, frames);
    // Eigen stores these matrices by column, one column per frame, so the first n floats are
    // exactly the first `frames` columns: 8 channels and 64 frames make 512. The flat addition
    // below therefore needs a contribution with the same row count as the sum.
    const long n = static_cast<long>(head_accumulator_channels) * frames;
    for (std::size_t k = 0; k < layers.size(); ++k) {
        Layer& layer = layers[k];
        if (k == 0) {
            layer.process(rechannel.get_output(), condition, frames);
        } else {
            layer.process(layers[k - 1].get_residual_output(), condition, frames);
        }
        const Eigen::MatrixXf& contribution =
            layer.get_head_from_activation() ? layer.get_activation_buffer() : layer.get_head_output();
        Eigen::Map<Eigen::VectorXf>(head_accumulator.data(), n) +=
            Eigen::Map<const Eigen::VectorXf>(contribution.data(), n);
    }
    // back() needs at least one layer, which holds because LayerArrayParams refuses empty lists.
    layer_outputs.leftCols(frames) = layers.back().get_residual_output().leftCols(frames);
    head_rechannel.process(head_accumulator, frames);
}

} // namespace nam::wavenet
