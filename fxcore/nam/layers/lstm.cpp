/*
 * Runs a stack of recurrent layers sample by sample, followed by a linear head. The constructor
 * reads the weights through one cursor, layer by layer and then the head, so the reading order
 * defines the layout of the list. For each frame, process gathers the channels, steps each layer
 * on the hidden state of the one below, and writes out the head's result. Hidden and cell states
 * live in the layers and carry over between calls, so frames must arrive in order.
 */
#include "fxcore/nam/layers/lstm.h"

#include "fxcore/nam/layers/activations.h"
#include "fxcore/nam/model/config_keys.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace nam::lstm {

namespace {

const ConfigParserRegistration s_Registration("LSTM", make_config);

using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

void CheckShape(int in_channels, int num_layers, int input_size, int hidden_size)
{
    // Zero layers are allowed; process_sample then bypasses the head.
    if (num_layers < 0) {
        throw std::runtime_error("LSTM: num_layers must not be negative (got " + std::to_string(num_layers) + ")");
    }
    if (input_size < 1) {
        throw std::runtime_error("LSTM: input_size must be positive (got " + std::to_string(input_size) + ")");
    }
    if (hidden_size < 1) {
        throw std::runtime_error("LSTM: hidden_size must be positive (got " + std::to_string(hidden_size) + ")");
    }
    // process copies in_channels samples into frame_input, which has input_size entries, so
    // unequal counts would overrun it or leave entries unset.
    if (in_channels != input_size) {
        throw std::runtime_error("LSTM: in_channels (" + std::to_string(in_channels) + ") must equal input_size (" +
                                 std::to_string(input_size) + ")");
    }
}

} // namespace

LSTMLayer::LSTMLayer(int input_size_value, int hidden_size_value, WeightReader& cursor)
    : input_size(input_size_value), hidden_size(hidden_size_value)
{
    const int i_count = input_size;
    const int h = hidden_size;
    // Takes the matrix row by row, then bias, initial hidden state and initial cell state. Input
    // size 1 and hidden size 2 use 8 * 3 + 8 + 2 + 2 = 36 floats. The 64-bit cast keeps the
    // product from overflowing int.
    weight = Eigen::Map<const RowMajor>(cursor.take(static_cast<std::int64_t>(4) * h * (i_count + h)), 4 * h,
                                        i_count + h);
    bias = Eigen::Map<const Eigen::VectorXf>(cursor.take(4 * h), 4 * h);
    // Holds the input followed by the hidden state, so one matrix product covers both.
    input_hidden.resize(i_count + h);
    input_hidden.tail(h) = Eigen::Map<const Eigen::VectorXf>(cursor.take(h), h);
    cell = Eigen::Map<const Eigen::VectorXf>(cursor.take(h), h);
    gates.resize(4 * h);
}

void LSTMLayer::step(const float* x, bool fast)
{
    const int h = hidden_size;
    std::copy_n(x, input_size, input_hidden.data());
    // All gates are computed before the loops below overwrite the hidden part of input_hidden.
    gates.noalias() = weight * input_hidden;
    gates += bias;
    float* hidden = input_hidden.data() + input_size;
    if (fast) {
        using activations::fast_tanh;
        for (int j = 0; j < h; ++j) {
            const float i = gates[j];
            const float f = gates[h + j];
            const float g = gates[2 * h + j];
            // Same update as the exact branch, using 1 / (1 + e^-x) = 0.5 * (tanh(x / 2) + 1) with
            // the common 0.5 pulled out; at x = 0 both sides are 0.5.
            cell[j] = 0.5f * ((fast_tanh(0.5f * i) + 1.0f) * fast_tanh(g) + (fast_tanh(0.5f * f) + 1.0f) * cell[j]);
        }
        for (int j = 0; j < h; ++j) {
            const float o = gates[3 * h + j];
            hidden[j] = fast_tanh(cell[j]) * 0.5f * (fast_tanh(0.5f * o) + 1.0f);
        }
    } else {
        for (int j = 0; j < h; ++j) {
            const float i = gates[j];
            const float f = gates[h + j];
            const float g = gates[2 * h + j];
            cell[j] = cell[j] * (1.0f / (1.0f + std::exp(-f))) + std::tanh(g) / (1.0f + std::exp(-i));
        }
        // The hidden state is built from the cell values just updated, not the previous ones.
        for (int j = 0; j < h; ++j) {
            const float o = gates[3 * h + j];
            hidden[j] = std::tanh(cell[j]) / (1.0f + std::exp(-o));
        }
    }
}

LSTM::LSTM(int in_channels_value, int out_channels_value, int num_layers, int input_size, int hidden_size,
           const std::vector<float>& weights, double expected_sample_rate_value)
    : DSP(in_channels_value, out_channels_value, expected_sample_rate_value)
{
    CheckShape(in_channels, num_layers, input_size, hidden_size);
    frame_input.resize(input_size);
    frame_output.resize(out_channels);
    WeightReader cursor(weights);
    layers.reserve(num_layers);
    for (int l = 0; l < num_layers; ++l) {
        layers.emplace_back(l == 0 ? input_size : hidden_size, hidden_size, cursor);
    }
    head_weight = Eigen::Map<const RowMajor>(cursor.take(static_cast<std::int64_t>(out_channels) * hidden_size),
                                             out_channels, hidden_size);
    head_bias = Eigen::Map<const Eigen::VectorXf>(cursor.take(out_channels), out_channels);
}

int LSTM::prewarm_samples()
{
    // Half a second, such as 24000 samples at 48 kHz; a zero or negative rate gives 1.
    return std::max(1, static_cast<int>(expected_sample_rate * 0.5));
}

void LSTM::process_sample(bool fast)
{
    // Without layers the input passes straight through: with 2 inputs and 3 outputs the third is
    // silent.
    if (layers.empty()) {
        const int shared = std::min(in_channels, out_channels);
        for (int c = 0; c < out_channels; ++c) {
            frame_output[c] = c < shared ? frame_input[c] : 0.0f;
        }
        return;
    }
    layers[0].step(frame_input.data(), fast);
    for (std::size_t l = 1; l < layers.size(); ++l) {
        // Layer l - 1 has already been stepped, so it supplies this sample's state, not the last
        // one's.
        layers[l].step(layers[l - 1].get_hidden_state(), fast);
    }
    const int h = static_cast<int>(head_weight.cols());
    frame_output.noalias() = head_weight * Eigen::Map<const Eigen::VectorXf>(layers.back().get_hidden_state(), h);
    frame_output += head_bias;
}

void LSTM::process(float** input, float** output, int num_frames)
{
    // Read once, so a block never mixes the two formulas.
    const bool fast = activations::Activation::fast_tanh_selected();
    for (int i = 0; i < num_frames; ++i) {
        // The whole frame is read before any of it is written, so an output channel may share its
        // buffer with an input.
        for (int c = 0; c < in_channels; ++c) {
            frame_input[c] = input[c][i];
        }
        process_sample(fast);
        for (int c = 0; c < out_channels; ++c) {
            output[c][i] = frame_output[c];
        }
    }
}

LSTMConfig LSTMConfig::from_json(const nlohmann::json& config)
{
    // in_channels defaults to 1 rather than to input_size, so a config with a larger input_size
    // must also give in_channels, or construction throws.
    LSTMConfig result;
    result.num_layers = detail::RequiredKey<int>(config, "num_layers");
    result.input_size = detail::RequiredKey<int>(config, "input_size");
    result.hidden_size = detail::RequiredKey<int>(config, "hidden_size");
    result.in_channels = detail::OptionalKey<int>(config, "in_channels", 1);
    result.out_channels = detail::OptionalKey<int>(config, "out_channels", 1);
    return result;
}

std::unique_ptr<DSP> LSTMConfig::create(std::vector<float> weights, double sample_rate)
{
    return std::make_unique<LSTM>(in_channels, out_channels, num_layers, input_size, hidden_size, weights,
                                  sample_rate);
}

std::unique_ptr<ModelConfig> make_config(const nlohmann::json& config, double sample_rate)
{
    return std::make_unique<LSTMConfig>(LSTMConfig::from_json(config));
}

} // namespace nam::lstm
