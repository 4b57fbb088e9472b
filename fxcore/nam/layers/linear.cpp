/*
 * Parses the Linear configuration, builds the model and runs its direct path. The constructor
 * splits the weight list into taps and bias and picks an implementation; set_max_buffer_size picks
 * again. A process call stores the input in the history, filters it with the chosen path and then
 * advances the history. Outputs without a matching input channel are silent.
 */
#include "fxcore/nam/layers/linear.h"

#include "fxcore/nam/model/config_keys.h"
#include "fxcore/nam/layers/linear_fft.h"

#include <Eigen/Dense>

#include <algorithm>
#include <stdexcept>

namespace nam {

namespace linear {

namespace {

// Registers the parser as a side effect of static initialisation; nothing else here refers to the
// object.
const ConfigParserRegistration s_Registration("Linear", make_config);

} // namespace

Implementation parse_implementation(const std::string& text)
{
    // Folds ASCII letters only, so the result does not depend on the locale; text stays untouched
    // for the error message.
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (lower == "auto") {
        return Implementation::Auto;
    }
    if (lower == "direct" || lower == "legacy" || lower == "old") {
        return Implementation::Direct;
    }
    if (lower == "fft" || lower == "partitioned_fft" || lower == "partitioned-fft") {
        return Implementation::Fft;
    }
    throw std::runtime_error("Unsupported Linear implementation: " + text);
}

const char* implementation_name(Implementation value)
{
    switch (value) {
    case Implementation::Auto:
        return "auto";
    case Implementation::Direct:
        return "direct";
    case Implementation::Fft:
        return "fft";
    }
    // Reached only when an integer outside the enumerators was cast to the type.
    throw std::runtime_error("Unsupported Linear implementation enum");
}

LinearConfig LinearConfig::from_json(const nlohmann::json& config)
{
    LinearConfig result;
    result.receptive_field = detail::RequiredKey<int>(config, "receptive_field");
    result.bias = detail::RequiredKey<bool>(config, "bias");
    result.in_channels = detail::OptionalKey<int>(config, "in_channels", 1);
    result.out_channels = detail::OptionalKey<int>(config, "out_channels", 1);
    result.implementation =
        parse_implementation(detail::OptionalKey<std::string>(config, "implementation", std::string("auto")));
    return result;
}

std::unique_ptr<DSP> LinearConfig::create(std::vector<float> weights, double sample_rate)
{
    return std::make_unique<Linear>(in_channels, out_channels, receptive_field, bias, weights, implementation,
                                    sample_rate);
}

std::unique_ptr<ModelConfig> make_config(const nlohmann::json& config, double sample_rate)
{
    return std::make_unique<LinearConfig>(LinearConfig::from_json(config));
}

} // namespace linear

namespace {

int CheckedReceptiveField(int receptive_field)
{
    // Runs inside the base-class initialiser, so a negative length is refused before Buffer
    // receives it or the size conversion in the constructor can wrap.
    if (receptive_field < 0) {
        throw std::runtime_error("Linear: receptive_field must not be negative (got " +
                                 std::to_string(receptive_field) + ")");
    }
    return receptive_field;
}

} // namespace

Linear::Linear(int in_channels_value, int out_channels_value, int receptive_field_value, bool has_bias,
               const std::vector<float>& weights, linear::Implementation implementation_value,
               double expected_sample_rate_value)
    : Buffer(in_channels_value, out_channels_value, CheckedReceptiveField(receptive_field_value),
             expected_sample_rate_value),
      requested_implementation(implementation_value)
{
    const std::size_t expected = static_cast<std::size_t>(receptive_field) + (has_bias ? 1 : 0);
    if (weights.size() != expected) {
        throw std::runtime_error("Params vector does not match expected size based on architecture parameters");
    }
    // kernel keeps the current sample's tap first for the FFT partitions; weight is the reverse,
    // so that a dot product with samples in time order convolves. For {k0, k1, k2}, weight is {k2,
    // k1, k0} and the output is k2 * x[n-2] + k1 * x[n-1] + k0 * x[n].
    kernel.assign(weights.begin(), weights.begin() + receptive_field);
    weight.assign(kernel.rbegin(), kernel.rend());
    bias = has_bias ? weights[receptive_field] : 0.0f;
    choose_implementation();
}

Linear::~Linear() = default;

void Linear::choose_implementation()
{
    bool use_fft = false;
    switch (requested_implementation) {
    case linear::Implementation::Direct:
        break;
    case linear::Implementation::Fft:
        use_fft = true;
        break;
    case linear::Implementation::Auto:
        // 256 taps still run directly, 257 take the FFT path.
        use_fft = receptive_field > 256;
        break;
    }
    if (use_fft) {
        implementation = linear::Implementation::Fft;
        prepare_fft();
    } else {
        implementation = linear::Implementation::Direct;
        fft_state.reset();
    }
}

void Linear::set_max_buffer_size(int max_buffer_size_value)
{
    Buffer::set_max_buffer_size(max_buffer_size_value);
    choose_implementation();
}

void Linear::process(float** input, float** output, int num_frames)
{
    // The order matters: both paths place their windows from input_buffer_offset, which must still
    // mark this block's first frame, so the advance comes last.
    update_buffers(input, num_frames);
    if (implementation == linear::Implementation::Fft) {
        process_fft(input, output, num_frames);
    } else {
        process_direct(output, num_frames);
    }
    advance_input_buffer(num_frames);
}

void Linear::process_direct(float** output, int num_frames)
{
    if (num_frames <= 0) {
        return;
    }
    const int filtered = std::min(in_channels, out_channels);
    const Eigen::Map<const Eigen::VectorXf> taps(weight.data(), receptive_field);
    for (int c = 0; c < filtered; ++c) {
        // Oldest sample of frame 0's window. With receptive_field 3 and offset 100 it is index 98,
        // and the window 98 to 100 pairs the current sample with weight[2], which is kernel[0];
        // frame i slides it by i.
        const float* window = input_buffers[c].data() + input_buffer_offset - receptive_field + 1;
        for (int i = 0; i < num_frames; ++i) {
            output[c][i] = bias + taps.dot(Eigen::Map<const Eigen::VectorXf>(window + i, receptive_field));
        }
    }
    for (int c = filtered; c < out_channels; ++c) {
        std::fill_n(output[c], num_frames, 0.0f);
    }
}

} // namespace nam
