#pragma once
// Feed-forward convolutional model: dilated two-tap blocks (convolution,
// optional folded batch normalisation, activation) and a linear head.
#include "fxcore/nam/layers/activations.h"
#include "fxcore/nam/layers/conv1d.h"
#include "fxcore/nam/model/dsp.h"
#include "fxcore/nam/model/model_config.h"
#include "fxcore/nam/model/weight_reader.h"

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace nam::convnet {

// Per-channel affine map folded from running mean, variance, weight, bias and epsilon.
class BatchNormFold
{
public:
    BatchNormFold() = default;
    BatchNormFold(int dim, WeightReader& position);
    void process(Eigen::MatrixXf& x, Eigen::Index i_start, Eigen::Index i_end) const;

    const Eigen::VectorXf& get_gain() const { return gain; }
    const Eigen::VectorXf& get_offset() const { return offset; }

private:
    Eigen::VectorXf gain;
    Eigen::VectorXf offset;
};

class DilatedBlock
{
public:
    void set_weights(int in_channels, int out_channels, int dilation, bool batchnorm,
                     const activations::ActivationConfig& activation_config, int groups, WeightReader& position);
    void set_max_buffer_size(int max_buffer_size);
    // The block's result lands in columns 0 to num_frames - 1 of get_output.
    void process(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames);
    void process_range(const Eigen::MatrixXf& input, Eigen::MatrixXf& output, Eigen::Index i_start,
                       Eigen::Index i_end);
    auto get_output(int num_frames) { return block_output.leftCols(num_frames); }
    const Eigen::MatrixXf& get_block_output() const { return block_output; }
    long get_out_channels() const { return static_cast<long>(conv.get_out_channels()); }

private:
    Conv1D conv;
    BatchNormFold batchnorm_fold;
    bool has_batchnorm = false;
    std::shared_ptr<activations::Activation> activation;
    Eigen::MatrixXf block_output;
};

class ConvNetHead
{
public:
    ConvNetHead() = default;
    ConvNetHead(int channels, int out_channels, WeightReader& position);
    // output (at least out_channels x (i_end - i_start)) gets the head of input columns i_start..i_end-1.
    void process(const Eigen::MatrixXf& input, Eigen::MatrixXf& output, Eigen::Index i_start,
                 Eigen::Index i_end) const;

private:
    Eigen::MatrixXf weight;
    Eigen::VectorXf bias;
};

class ConvNet : public Buffer
{
public:
    // Throws std::runtime_error for bad channel counts, an empty dilation list,
    // a weight list too short or too long, and the layers' shape errors.
    ConvNet(int in_channels, int out_channels, int channels, const std::vector<int>& dilations, bool batchnorm,
            const activations::ActivationConfig& activation, const std::vector<float>& weights, int groups,
            double expected_sample_rate);

    void process(float** input, float** output, int num_frames) override;
    int prewarm_samples() override { return prewarm_count; }
    void set_max_buffer_size(int max_buffer_size) override;
    void update_buffers(float** input, int num_frames) override;

private:
    void size_block_storage(int frames);

    std::vector<DilatedBlock> blocks;
    Eigen::MatrixXf block_input;
    Eigen::MatrixXf head_input;
    Eigen::MatrixXf head_output;
    ConvNetHead head;
    int channels = 0;
    int prewarm_count = 0;
};

class ConvNetConfig : public ModelConfig
{
public:
    int channels = 0;
    std::vector<int> dilations;
    bool batchnorm = false;
    activations::ActivationConfig activation;
    int groups = 1;
    int in_channels = 1;
    int out_channels = 1;

    static ConvNetConfig from_json(const nlohmann::json& config);
    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;
};

// The parser registered under "ConvNet".
std::unique_ptr<ModelConfig> make_config(const nlohmann::json& config, double sample_rate);

} // namespace nam::convnet
