/*
 * Implements one WaveNet layer and the modulation and gating steps it is built from. A block
 * passes through a dilated convolution, has the projected condition added, is activated and
 * possibly gated, and then splits into a residual output for the next layer and a head
 * contribution. Optional FiLM steps, held as null pointers when off, scale and shift the signal
 * between these stages. Weights and buffer sizes must be set before process, and a block may not
 * exceed the buffer size set.
 */
#include "fxcore/nam/wavenet/wavenet_layer.h"

#include <stdexcept>
#include <string>

namespace nam::wavenet {

// ---- FiLM ----

FiLM::FiLM(int condition_size_, int channels_, bool shift_, int groups_)
    : conv(condition_size_, shift_ ? 2 * channels_ : channels_, true, groups_), channels(channels_),
      condition_size(condition_size_), groups(groups_), shift(shift_)
{
}

// With shift the convolution yields two rows per channel, scales first and shifts after them: 8
// channels need 16 outputs. The arguments must mirror those in the constructor, or the total would
// disagree with what is read.
std::int64_t FiLM::num_weights() const
{
    return Conv1x1WeightCount(condition_size, shift ? 2 * channels : channels, true, groups);
}

void FiLM::set_max_buffer_size(int frames)
{
    conv.set_max_buffer_size(frames);
    ResizeKeeping(output, channels, frames);
}

// Projects the condition to a scale, and with shift also an offset, for each channel and frame. An
// input of 0.5 with scale 2 and offset 0.1 becomes 1.1. The result stays in output until the next
// call.
void FiLM::process(const ConstView& input, const ConstView& condition, int frames)
{
    conv.process(condition, frames);
    const Eigen::MatrixXf& p = conv.get_output();
    if (shift) {
        output.leftCols(frames) = input.leftCols(frames).cwiseProduct(p.topRows(channels).leftCols(frames)) +
                                  p.middleRows(channels, channels).leftCols(frames);
    } else {
        output.leftCols(frames) = input.leftCols(frames).cwiseProduct(p.topRows(channels).leftCols(frames));
    }
}

// Computes into the FiLM's own buffer and copies back, so the caller's block is overwritten while
// the condition is left as it was.
void FiLM::process_inplace(MutableView block, const ConstView& condition, int frames)
{
    process(block, condition, frames);
    block.leftCols(frames) = output.leftCols(frames);
}

// ---- gating and blending ----

GatingActivation::GatingActivation(std::shared_ptr<activations::Activation> activation_,
                                   std::shared_ptr<activations::Activation> secondary_, int channels_)
    : activation(std::move(activation_)), secondary(std::move(secondary_)), channels(channels_)
{
    if (channels < 1) {
        throw std::invalid_argument("GatingActivation: number of input channels must be positive");
    }
    signal.resize(channels);
    gate.resize(channels);
}

// Expects 2 * channels rows: the signal on top and the gate below. With 8 channels, rows 0 to 7
// are multiplied by rows 8 to 15 after both are activated, so 0.5 and 0.8 give 0.4. Only the upper
// rows are written; the lower ones keep the raw gate values, and readers must ignore them.
void GatingActivation::apply(Eigen::MatrixXf& buffer, int frames)
{
    for (int j = 0; j < frames; ++j) {
        float* col = buffer.col(j).data();
        signal = Eigen::Map<const Eigen::VectorXf>(col, channels);
        gate = Eigen::Map<const Eigen::VectorXf>(col + channels, channels);
        activation->activate(signal.data(), channels);
        secondary->activate(gate.data(), channels);
        for (int c = 0; c < channels; ++c) {
            col[c] = signal(c) * gate(c);
        }
    }
}

BlendingActivation::BlendingActivation(std::shared_ptr<activations::Activation> activation_,
                                       std::shared_ptr<activations::Activation> secondary_, int channels_)
    : activation(std::move(activation_)), secondary(std::move(secondary_)), channels(channels_)
{
    // Unlike the gating variant, a count below one is accepted: the vectors become empty and apply
    // returns without touching the buffer. The clamp keeps a negative size away from Eigen.
    raw.resize(channels > 0 ? channels : 0);
    activated.resize(channels > 0 ? channels : 0);
    gate.resize(channels > 0 ? channels : 0);
}

// Uses the same row layout as gating, but mixes the activated signal with its raw value. With gate
// 0.25, activated 0.8 and raw 0.4 the result is 0.2 + 0.3 = 0.5. A gate of 0 passes the raw signal
// and 1 the activated one; values outside that range extrapolate.
void BlendingActivation::apply(Eigen::MatrixXf& buffer, int frames)
{
    if (channels < 1) {
        return;
    }
    for (int j = 0; j < frames; ++j) {
        float* col = buffer.col(j).data();
        raw = Eigen::Map<const Eigen::VectorXf>(col, channels);
        // The copy is needed because activation works in place and the raw value is used again in
        // the mix.
        activated = raw;
        gate = Eigen::Map<const Eigen::VectorXf>(col + channels, channels);
        activation->activate(activated.data(), channels);
        secondary->activate(gate.data(), channels);
        for (int c = 0; c < channels; ++c) {
            col[c] = gate(c) * activated(c) + (1.0f - gate(c)) * raw(c);
        }
    }
}

// ---- layer ----

namespace {

// Null stands for a disabled step, which is why each user tests the pointer first.
std::unique_ptr<FiLM> MakeFiLM(const FiLMParams& p, int condition_size, int channels)
{
    if (!p.active) {
        return nullptr;
    }
    return std::make_unique<FiLM>(condition_size, channels, p.shift, p.groups);
}

// Turns the null result for an unsupported activation into an exception, so the layer never stores
// a null activation.
std::shared_ptr<activations::Activation> GetActivation(const activations::ActivationConfig& config)
{
    auto a = activations::Activation::get_activation(config);
    if (!a) {
        throw std::invalid_argument("unsupported activation for WaveNet layer");
    }
    return a;
}

} // namespace

// Gated and blended modes need a gate row for each signal row, so the convolution and the mix-in
// both produce twice the bottleneck. A bottleneck of 8 gives 16 rows, which the activation step
// reduces to 8. The two widths must agree because their outputs are added.
Layer::Layer(const LayerParams& p)
    : input_mixin(p.condition_size, p.gating_mode == GatingMode::none ? p.bottleneck : 2 * p.bottleneck, false,
                  p.groups_input_mixin),
      gating_mode(p.gating_mode), bottleneck(p.bottleneck), channels(p.channels), condition_size(p.condition_size),
      conv_width(p.gating_mode == GatingMode::none ? p.bottleneck : 2 * p.bottleneck), dilation(p.dilation),
      groups_input(p.groups_input), groups_input_mixin(p.groups_input_mixin), layer1x1_params(p.layer1x1),
      head1x1_params(p.head1x1)
{
    const int w = conv_width;
    conv.set_size(p.channels, w, p.kernel_size, true, p.dilation, p.groups_input);
    activation = GetActivation(p.activation);

    if (p.layer1x1.active) {
        layer1x1 = std::make_unique<Conv1x1>(bottleneck, channels, true, p.layer1x1.groups);
    } else {
        if (bottleneck != channels) {
            throw std::invalid_argument("When layer1x1.active is false, bottleneck (" + std::to_string(bottleneck) +
                                        ") must equal channels (" + std::to_string(channels) + ")");
        }
        if (p.layer1x1_post_film.active) {
            throw std::invalid_argument("layer1x1_post_film cannot be active when layer1x1 is not active");
        }
    }
    if (p.head1x1.active) {
        head1x1 = std::make_unique<Conv1x1>(bottleneck, p.head1x1.out_channels, true, p.head1x1.groups);
        head_from_activation = false;
    } else {
        if (p.head1x1_post_film.active) {
            throw std::invalid_argument("Do not use post-head 1x1 FiLM if there is no head 1x1");
        }
        // Without gating the activation buffer has exactly bottleneck rows and can serve as the
        // head contribution itself. With gating it also holds the gate rows, so the upper half has
        // to be copied into head_output.
        head_from_activation = gating_mode == GatingMode::none;
    }
    // The primary activation object is shared with the gating helper. In ungated mode both helpers
    // stay null.
    if (gating_mode == GatingMode::gated) {
        gating_activation = std::make_unique<GatingActivation>(activation, GetActivation(p.secondary_activation),
                                                               bottleneck);
    } else if (gating_mode == GatingMode::blended) {
        blending_activation = std::make_unique<BlendingActivation>(activation, GetActivation(p.secondary_activation),
                                                                   bottleneck);
    }

    // Each FiLM is as wide as the signal it modulates: channels at the layer input, conv_width
    // before activation, bottleneck after it. The mix-in's pre-step uses condition_size because
    // there the condition modulates itself.
    conv_pre_film = MakeFiLM(p.conv_pre_film, condition_size, channels);
    conv_post_film = MakeFiLM(p.conv_post_film, condition_size, w);
    input_mixin_pre_film = MakeFiLM(p.input_mixin_pre_film, condition_size, condition_size);
    input_mixin_post_film = MakeFiLM(p.input_mixin_post_film, condition_size, w);
    activation_pre_film = MakeFiLM(p.activation_pre_film, condition_size, w);
    activation_post_film = MakeFiLM(p.activation_post_film, condition_size, bottleneck);
    if (layer1x1) {
        layer1x1_post_film = MakeFiLM(p.layer1x1_post_film, condition_size, channels);
    }
    if (head1x1) {
        head1x1_post_film = MakeFiLM(p.head1x1_post_film, condition_size, p.head1x1.out_channels);
    }
}

void Layer::set_max_buffer_size(int frames)
{
    conv.set_max_buffer_size(frames);
    input_mixin.set_max_buffer_size(frames);
    ResizeKeeping(activation_buffer, conv_width, frames);
    if (layer1x1) {
        layer1x1->set_max_buffer_size(frames);
    }
    ResizeKeeping(residual_output, channels, frames);
    // The width follows the source of the head contribution: the head convolution's output count
    // if there is one, else the bottleneck.
    ResizeKeeping(head_output, head1x1 ? head1x1_params.out_channels : bottleneck, frames);
    head_output.setZero();
    if (head1x1) {
        head1x1->set_max_buffer_size(frames);
    }
    for (FiLM* f : {conv_pre_film.get(), conv_post_film.get(), input_mixin_pre_film.get(),
                    input_mixin_post_film.get(), activation_pre_film.get(), activation_post_film.get(),
                    layer1x1_post_film.get(), head1x1_post_film.get()}) {
        if (f) {
            f->set_max_buffer_size(frames);
        }
    }
}

// Has to cover the same parts as set_weights, or the expected total would not match the number of
// values consumed.
std::int64_t Layer::num_weights() const
{
    std::int64_t n = conv.get_num_weights();
    n += Conv1x1WeightCount(condition_size, conv_width, false, groups_input_mixin);
    if (layer1x1) {
        n += Conv1x1WeightCount(bottleneck, channels, true, layer1x1_params.groups);
    }
    if (head1x1) {
        n += Conv1x1WeightCount(bottleneck, head1x1_params.out_channels, true, head1x1_params.groups);
    }
    for (const FiLM* f : {conv_pre_film.get(), conv_post_film.get(), input_mixin_pre_film.get(),
                          input_mixin_post_film.get(), activation_pre_film.get(), activation_post_film.get(),
                          layer1x1_post_film.get(), head1x1_post_film.get()}) {
        if (f) {
            n += f->num_weights();
        }
    }
    return n;
}

// The order here defines the layout of the weight vector: convolution, mix-in, the two pointwise
// convolutions, then the active FiLMs as listed. Swapping two parts would leave the total
// unchanged, so a count check could not notice the misplaced values.
void Layer::set_weights(WeightReader& weights)
{
    conv.set_weights(weights);
    input_mixin.set_weights(weights);
    if (layer1x1) {
        layer1x1->set_weights(weights);
    }
    if (head1x1) {
        head1x1->set_weights(weights);
    }
    for (FiLM* f : {conv_pre_film.get(), conv_post_film.get(), input_mixin_pre_film.get(),
                    input_mixin_post_film.get(), activation_pre_film.get(), activation_post_film.get(),
                    layer1x1_post_film.get(), head1x1_post_film.get()}) {
        if (f) {
            f->set_weights(weights);
        }
    }
}

void Layer::process(const ConstView& input, const ConstView& condition, int frames)
{
    const int b = bottleneck;
    // 1-2: dilated convolution of the (optionally modulated) input.
    if (conv_pre_film) {
        // Uses the separate output buffer because the unmodulated input is needed again for the
        // residual sum.
        conv_pre_film->process(input, condition, frames);
        conv.process(conv_pre_film->get_output(), frames);
    } else {
        conv.process(input, frames);
    }
    if (conv_post_film) {
        conv_post_film->process_inplace(conv.get_output(), condition, frames);
    }
    // 3-4: condition mix-in.
    if (input_mixin_pre_film) {
        // The condition is both signal and modulator here. Writing the result elsewhere keeps the
        // original intact for the FiLM steps that follow.
        input_mixin_pre_film->process(condition, condition, frames);
        input_mixin.process(input_mixin_pre_film->get_output(), frames);
    } else {
        input_mixin.process(condition, frames);
    }
    if (input_mixin_post_film) {
        input_mixin_post_film->process_inplace(input_mixin.get_output(), condition, frames);
    }
    // 5-6
    activation_buffer.leftCols(frames) =
        conv.get_output().leftCols(frames) + input_mixin.get_output().leftCols(frames);
    if (activation_pre_film) {
        activation_pre_film->process_inplace(activation_buffer, condition, frames);
    }
    // 7: activation; the signal ends up in rows 0..b-1.
    switch (gating_mode) {
    case GatingMode::none:
        // In this mode the buffer has exactly b rows, so b * frames consecutive values are the
        // first frames columns and one call is enough.
        activation->activate(activation_buffer.data(), static_cast<long>(b) * frames);
        break;
    case GatingMode::gated:
        gating_activation->apply(activation_buffer, frames);
        break;
    case GatingMode::blended:
        blending_activation->apply(activation_buffer, frames);
        break;
    }
    // This is a view, not a copy, so the FiLM below changes activation_buffer itself. That keeps
    // the result visible when the head contribution is taken straight from that buffer.
    auto signal = activation_buffer.topRows(b);
    if (activation_post_film) {
        activation_post_film->process_inplace(signal, condition, frames);
    }
    // 9: residual-path pointwise convolution.
    if (layer1x1) {
        layer1x1->process(signal, frames);
        if (layer1x1_post_film) {
            layer1x1_post_film->process_inplace(layer1x1->get_output(), condition, frames);
        }
    }
    // 10: head contribution.
    if (head1x1) {
        head1x1->process(signal, frames);
        if (head1x1_post_film) {
            head1x1_post_film->process_inplace(head1x1->get_output(), condition, frames);
        }
        head_output.leftCols(frames) = head1x1->get_output().leftCols(frames);
    } else if (!head_from_activation) {
        head_output.leftCols(frames) = signal.leftCols(frames);
    }
    // 11: residual output.
    if (layer1x1) {
        residual_output.leftCols(frames) = input.leftCols(frames) + layer1x1->get_output().leftCols(frames);
    } else {
        residual_output.leftCols(frames) = input.leftCols(frames);
    }
}

} // namespace nam::wavenet
