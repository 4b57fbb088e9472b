#pragma once
// Finite-impulse-response model: every filtered output channel is its input
// channel convolved with one shared kernel, plus an optional bias. Computed
// directly, or as a short direct head plus a zero-latency partitioned FFT tail.
#include "fxcore/nam/model/dsp.h"
#include "fxcore/nam/model/model_config.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace nam {

namespace linear {

enum class Implementation : int
{
    Auto = 0,
    Direct = 1,
    Fft = 2,
};

// Case-insensitive: auto; direct, legacy, old; fft, partitioned_fft, partitioned-fft.
// Throws std::runtime_error "Unsupported Linear implementation: <text>".
Implementation parse_implementation(const std::string& text);
const char* implementation_name(Implementation value);

struct FftState; // linear_fft.h

class LinearConfig : public ModelConfig
{
public:
    int receptive_field = 0;
    bool bias = false;
    int in_channels = 1;
    int out_channels = 1;
    Implementation implementation = Implementation::Auto;

    static LinearConfig from_json(const nlohmann::json& config);
    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;
};

// The parser registered under "Linear".
std::unique_ptr<ModelConfig> make_config(const nlohmann::json& config, double sample_rate);

} // namespace linear

class Linear : public Buffer
{
public:
    // Weights: kernel[0] (the current sample) to kernel[receptive_field - 1],
    // then the bias when there is one. Throws std::runtime_error for bad
    // counts or a weight list of the wrong length.
    Linear(int in_channels, int out_channels, int receptive_field, bool bias, const std::vector<float>& weights,
           linear::Implementation implementation, double expected_sample_rate);
    ~Linear() override;

    void process(float** input, float** output, int num_frames) override;
    // Also rebuilds the FFT state from silence (the input history is kept).
    void set_max_buffer_size(int max_buffer_size) override;

    linear::Implementation get_implementation() const { return implementation; }
    linear::Implementation get_requested_implementation() const { return requested_implementation; }
    const linear::FftState* get_fft_state() const { return fft_state.get(); }

private:
    void choose_implementation();
    void prepare_fft();
    void process_direct(float** output, int num_frames);
    void process_fft(float** input, float** output, int num_frames);
    void process_fft_block(int channel);

    std::vector<float> weight;
    std::vector<float> head_weight;
    float bias = 0.0f;
    std::vector<float> kernel;
    linear::Implementation requested_implementation;
    linear::Implementation implementation = linear::Implementation::Direct;
    std::unique_ptr<linear::FftState> fft_state;
};

} // namespace nam
