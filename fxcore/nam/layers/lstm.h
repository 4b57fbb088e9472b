#pragma once
// Recurrent model: a stack of LSTM layers run one frame at a time and a
// linear head from the last layer's hidden state to the outputs.
#include "fxcore/nam/model/dsp.h"
#include "fxcore/nam/model/model_config.h"
#include "fxcore/nam/model/weight_reader.h"

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace nam::lstm {

class LSTMLayer
{
public:
    // Reads, from the cursor: the 4H x (I + H) weights row by row (gates in
    // the order input, forget, cell candidate, output), 4H biases, the
    // initial hidden state and the initial cell state.
    LSTMLayer(int input_size, int hidden_size, WeightReader& cursor);

    void step(const float* x, bool fast_tanh);
    const float* get_hidden_state() const { return input_hidden.data() + input_size; }
    const Eigen::VectorXf& get_cell_state() const { return cell; }

private:
    int input_size;
    int hidden_size;
    Eigen::MatrixXf weight;
    Eigen::VectorXf bias;
    Eigen::VectorXf input_hidden;
    Eigen::VectorXf gates;
    Eigen::VectorXf cell;
};

class LSTM : public DSP
{
public:
    // Throws std::runtime_error for channel counts below 1, sizes below 1, a
    // negative layer count, in_channels other than input_size, or a weight
    // list too short for the shape (a longer one is accepted).
    LSTM(int in_channels, int out_channels, int num_layers, int input_size, int hidden_size,
         const std::vector<float>& weights, double expected_sample_rate);

    void process(float** input, float** output, int num_frames) override;
    // Half a second at the expected rate, at least one frame.
    int prewarm_samples() override;

    const std::vector<LSTMLayer>& get_layers() const { return layers; }

private:
    void process_sample(bool fast_tanh);

    Eigen::MatrixXf head_weight;
    Eigen::VectorXf head_bias;
    std::vector<LSTMLayer> layers;
    Eigen::VectorXf frame_input;
    Eigen::VectorXf frame_output;
};

class LSTMConfig : public ModelConfig
{
public:
    int num_layers = 0;
    int input_size = 0;
    int hidden_size = 0;
    int in_channels = 1;
    int out_channels = 1;

    static LSTMConfig from_json(const nlohmann::json& config);
    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;
};

// The parser registered under "LSTM".
std::unique_ptr<ModelConfig> make_config(const nlohmann::json& config, double sample_rate);

} // namespace nam::lstm
