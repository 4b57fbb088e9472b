/*
 * Runs a stack of two-tap dilated convolutions, each with optional batch normalisation and an
 * activation, then a linear head that mixes the channels into the outputs. The constructor reads
 * one flat weight list strictly in order, block by block and then the head, and refuses leftovers.
 * For each call the base class buffers the input, the new frames pass through the blocks, and the
 * last result is stored at the same buffer offset for the head to read. Each block's convolution
 * remembers its own past, so only new frames are passed on. JSON settings become a config object
 * that builds the network.
 */
#include "fxcore/nam/layers/convnet.h"

#include "fxcore/nam/model/config_keys.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace nam::convnet {

namespace {

// Its constructor runs during static initialisation and ties the name "ConvNet" to make_config.
const ConfigParserRegistration s_Registration("ConvNet", make_config);

int LargestDilation(const std::vector<int>& dilations)
{
    // Runs from the constructor's initialiser list, before any block exists. Without this test the
    // iterator below would be dereferenced past the end, and process relies on having at least one
    // block.
    if (dilations.empty()) {
        throw std::runtime_error("ConvNet: 'dilations' must not be empty");
    }
    return *std::max_element(dilations.begin(), dilations.end());
}

} // namespace

// Folds (x - mean) / sqrt(variance + epsilon) * weight + bias into x * gain + offset. With weight
// 2, variance 3, epsilon 1, mean 0.5 and bias 0.25, the gain is 2 / 2 = 1 and the offset is 0.25 -
// 0.5 = -0.25.
BatchNormFold::BatchNormFold(int dim, WeightReader& position)
{
    if (dim <= 0) {
        // The epsilon is present even without channels and must be consumed, or whatever is read
        // next would start one value early.
        position.take(1);
        return;
    }
    const float* mean = position.take(dim);
    const float* variance = position.take(dim);
    const float* weight = position.take(dim);
    const float* bias = position.take(dim);
    const float epsilon = position.next();
    gain.resize(dim);
    offset.resize(dim);
    for (int c = 0; c < dim; ++c) {
        const float sum = epsilon + variance[c];
        // Root and division are done in double and rounded to float once; the sum under the root
        // is already float.
        gain(c) = static_cast<float>(static_cast<double>(weight[c]) / std::sqrt(static_cast<double>(sum)));
        // The fused form rounds once, so a separate multiply and add could differ in the last bit.
        offset(c) = std::fma(-gain(c), mean[c], bias[c]);
    }
}

void BatchNormFold::process(Eigen::MatrixXf& x, Eigen::Index i_start, Eigen::Index i_end) const
{
    // An empty gain means no normalisation was loaded, so the samples stay as they are.
    if (gain.size() == 0) {
        return;
    }
    for (Eigen::Index i = i_start; i < i_end; ++i) {
        x.col(i).array() *= gain.array();
        x.col(i).array() += offset.array();
    }
}

void DilatedBlock::set_weights(int in_channels, int out_channels, int dilation, bool batchnorm,
                               const activations::ActivationConfig& activation_config, int groups,
                               WeightReader& position)
{
    has_batchnorm = batchnorm;
    // The kernel always has 2 taps, so each block looks back exactly one dilation. With batch
    // normalisation the convolution has no bias of its own, as the folded offset does that job;
    // asking for one would misalign the weight list.
    conv.set_size_and_weights(in_channels, out_channels, 2, dilation, !batchnorm, groups, position);
    if (batchnorm) {
        batchnorm_fold = BatchNormFold(out_channels, position);
    }
    activation = activations::Activation::get_activation(activation_config);
    if (!activation) {
        throw std::runtime_error("ConvNet: activation not available");
    }
}

void DilatedBlock::set_max_buffer_size(int max_buffer_size)
{
    conv.set_max_buffer_size(max_buffer_size);
    block_output = Eigen::MatrixXf::Zero(conv.get_out_channels(), max_buffer_size);
}

void DilatedBlock::process(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames)
{
    conv.process(input, num_frames);
    if (num_frames > block_output.cols()) {
        block_output.conservativeResize(conv.get_out_channels(), num_frames);
    }
    // Works on a copy, so the convolution's own output keeps the raw sums while normalisation and
    // activation change block_output in place.
    block_output.leftCols(num_frames) = conv.get_output().leftCols(num_frames);
    if (has_batchnorm) {
        batchnorm_fold.process(block_output, 0, num_frames);
    }
    activation->activate(block_output.leftCols(num_frames));
}

// Also feeds the convolution's running history, so ranges must come once each and in time order,
// and mixing this with process on the same frames would count them twice.
void DilatedBlock::process_range(const Eigen::MatrixXf& input, Eigen::MatrixXf& output, Eigen::Index i_start,
                                 Eigen::Index i_end)
{
    const int n = static_cast<int>(i_end - i_start);
    // The slice is a copy taken before output is written, so input and output may be the same
    // matrix.
    const Eigen::MatrixXf slice = input.middleCols(i_start, n);
    conv.process(slice, n);
    Eigen::MatrixXf result = conv.get_output().leftCols(n);
    if (has_batchnorm) {
        batchnorm_fold.process(result, 0, n);
    }
    activation->activate(result);
    // Here the convolution's output ends up holding the activated values, unlike after process.
    conv.get_output().leftCols(n) = result;
    output.middleCols(i_start, n) = result;
}

ConvNetHead::ConvNetHead(int channels, int out_channels, WeightReader& position)
{
    const float* w = position.take(static_cast<std::int64_t>(out_channels) * channels);
    // The list is stored row by row, one output channel after another: with 2 outputs and 3
    // channels, value 3 becomes weight(1, 0). Assigning to the member copies it into Eigen's
    // column order.
    weight = Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
        w, out_channels, channels);
    bias = Eigen::Map<const Eigen::VectorXf>(position.take(out_channels), out_channels);
}

void ConvNetHead::process(const Eigen::MatrixXf& input, Eigen::MatrixXf& output, Eigen::Index i_start,
                          Eigen::Index i_end) const
{
    const Eigen::Index n = i_end - i_start;
    // Reallocates only when the height differs or there are too few columns; a wider matrix is
    // kept and its extra columns are left alone.
    if (output.rows() != weight.rows() || output.cols() < n) {
        output.resize(weight.rows(), n);
    }
    auto dest = output.leftCols(n);
    // Results start at column 0 whatever i_start is. Input and output must be different matrices,
    // as the product is written without a temporary.
    dest.noalias() = weight * input.middleCols(i_start, n);
    dest.colwise() += bias;
}

ConvNet::ConvNet(int in_channels_value, int out_channels_value, int channels_value,
                 const std::vector<int>& dilations, bool batchnorm, const activations::ActivationConfig& activation,
                 const std::vector<float>& weights, int groups, double expected_sample_rate_value)
    : Buffer(in_channels_value, out_channels_value, LargestDilation(dilations), expected_sample_rate_value),
      channels(channels_value)
{
    if (channels < 1) {
        throw std::runtime_error("ConvNet: channels must be positive (got " + std::to_string(channels) + ")");
    }
    WeightReader position(weights);
    blocks.resize(dilations.size());
    for (std::size_t i = 0; i < dilations.size(); ++i) {
        // Only the first block sees the network's input count; the groups must divide that count
        // as well as the inner channels.
        blocks[i].set_weights(i == 0 ? in_channels : channels, channels, dilations[i], batchnorm, activation, groups,
                              position);
    }
    head = ConvNetHead(channels, out_channels, position);
    // A list that is too long would otherwise pass unnoticed and hide a mismatch between settings
    // and weights.
    if (!position.at_end()) {
        throw std::runtime_error("Didn't touch all the weights when initializing ConvNet");
    }
    // One frame plus one dilation per two-tap block: dilations 1, 2 and 4 give 8, the number of
    // input frames that can affect one output frame.
    prewarm_count = 1;
    for (int d : dilations) {
        prewarm_count += d;
    }
}

void ConvNet::size_block_storage(int frames)
{
    block_input.resize(in_channels, frames);
    head_output.resize(out_channels, frames);
}

void ConvNet::set_max_buffer_size(int max_buffer_size_value)
{
    // The base call comes first because the buffer length read below depends on it.
    Buffer::set_max_buffer_size(max_buffer_size_value);
    for (DilatedBlock& block : blocks) {
        block.set_max_buffer_size(max_buffer_size_value);
    }
    size_block_storage(max_buffer_size_value);
    // Shaped here so that process finds it ready.
    const Eigen::Index length = static_cast<Eigen::Index>(input_buffers[0].size());
    // Matches the input buffers in length so that one offset indexes both; an unchanged shape
    // keeps its contents.
    if (head_input.rows() != channels || head_input.cols() != length) {
        head_input = Eigen::MatrixXf::Zero(channels, length);
    }
}

void ConvNet::update_buffers(float** input, int num_frames)
{
    Buffer::update_buffers(input, num_frames);
    // Measured after the base call, so head_input follows any change in buffer length before
    // process writes into it.
    const Eigen::Index length = static_cast<Eigen::Index>(input_buffers[0].size());
    if (head_input.rows() != channels || head_input.cols() != length) {
        head_input = Eigen::MatrixXf::Zero(channels, length);
    }
}

void ConvNet::process(float** input, float** output, int num_frames)
{
    if (num_frames <= 0) {
        return;
    }
    // Has to precede every use of input_buffer_offset below, since the new frames are read from
    // the buffers at that position.
    update_buffers(input, num_frames);
    if (num_frames > block_input.cols()) { // a block longer than the contract allows
        size_block_storage(num_frames);
    }
    auto x = block_input.leftCols(num_frames);
    for (int c = 0; c < in_channels; ++c) {
        x.row(c) = Eigen::Map<const Eigen::RowVectorXf>(input_buffers[c].data() + input_buffer_offset, num_frames);
    }
    blocks[0].process(x, num_frames);
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        // Each block reads its predecessor's output for the same frames, so the order of the
        // blocks cannot change.
        blocks[i].process(blocks[i - 1].get_output(num_frames), num_frames);
    }
    head_input.middleCols(input_buffer_offset, num_frames) = blocks.back().get_output(num_frames);
    // Reads from the buffer offset but writes from column 0, which is why the copy below starts at
    // t = 0.
    head.process(head_input, head_output, input_buffer_offset, input_buffer_offset + num_frames);
    for (int c = 0; c < out_channels; ++c) {
        for (int t = 0; t < num_frames; ++t) {
            output[c][t] = head_output(c, t);
        }
    }
    // Comes last, as the offset must still name this block while the head reads it.
    advance_input_buffer(num_frames);
}

ConvNetConfig ConvNetConfig::from_json(const nlohmann::json& config)
{
    ConvNetConfig result;
    result.channels = detail::RequiredKey<int>(config, "channels");
    result.dilations = detail::RequiredKey<std::vector<int>>(config, "dilations");
    result.batchnorm = detail::RequiredKey<bool>(config, "batchnorm");
    // A missing key makes at() throw; groups and both channel counts instead default to 1 below.
    // Ranges are not checked here but when the network is built.
    result.activation = activations::ActivationConfig::from_json(config.at("activation"));
    result.groups = detail::OptionalKey<int>(config, "groups", 1);
    result.in_channels = detail::OptionalKey<int>(config, "in_channels", 1);
    result.out_channels = detail::OptionalKey<int>(config, "out_channels", 1);
    return result;
}

std::unique_ptr<DSP> ConvNetConfig::create(std::vector<float> weights, double sample_rate)
{
    // The network copies all values into its own matrices while it is constructed, so the vector
    // may end with this call.
    return std::make_unique<ConvNet>(in_channels, out_channels, channels, dilations, batchnorm, activation, weights,
                                     groups, sample_rate);
}

std::unique_ptr<ModelConfig> make_config(const nlohmann::json& config, double sample_rate)
{
    // The sample rate is not stored in the config; create gets it as its own argument.
    return std::make_unique<ConvNetConfig>(ConvNetConfig::from_json(config));
}

} // namespace nam::convnet
