/*
 * Runs the last signal through a chain of stages, each applying an activation and then a
 * convolution, so the final convolution's output is left unactivated. The constructor fixes the
 * widths, after which weights and buffer size must be set before process runs. Each stage reads
 * the previous convolution's output buffer directly and overwrites it.
 */
#include "fxcore/nam/wavenet/wavenet_head.h"

#include <stdexcept>

namespace nam::wavenet {

Head::Head(const HeadConfig& config) : in_channels(config.in_channels), out_channels(config.out_channels)
{
    if (config.kernel_sizes.empty()) {
        throw std::runtime_error("WaveNet Head: kernel_sizes must be non-empty");
    }
    const std::size_t stages = config.kernel_sizes.size();
    convs.reserve(stages);
    for (std::size_t j = 0; j < stages; ++j) {
        const int k = config.kernel_sizes[j];
        if (k < 1) {
            throw std::runtime_error("WaveNet Head: kernel_sizes entries must be >= 1");
        }
        auto a = activations::Activation::get_activation(config.activation);
        if (!a) {
            throw std::runtime_error("WaveNet Head: unsupported activation for post-stack head");
        }
        activations.push_back(std::move(a));
        // With 8 inputs, channels 16, 1 output and three kernels, the widths run 8 to 16, 16 to
        // 16, 16 to 1. A single stage goes straight from 8 to 1.
        const int in = j == 0 ? in_channels : static_cast<int>(convs.back().get_out_channels());
        const int out = j + 1 == stages ? out_channels : config.channels;
        Conv1D conv;
        conv.set_size(in, out, k, true, 1, 1);
        convs.push_back(std::move(conv));
    }
}

void Head::set_weights(WeightReader& weights)
{
    for (Conv1D& conv : convs) {
        conv.set_weights(weights);
    }
}

std::int64_t Head::num_weights() const
{
    std::int64_t n = 0;
    for (const Conv1D& conv : convs) {
        n += conv.get_num_weights();
    }
    return n;
}

void Head::set_max_buffer_size(int frames)
{
    for (Conv1D& conv : convs) {
        conv.set_max_buffer_size(frames);
    }
}

int Head::receptive_field() const
{
    // Each stage adds its kernel size minus one, as the dilation is 1: kernels 3, 5, 1 give 1 + 2
    // + 4 + 0 = 7.
    int rf = 1;
    for (const Conv1D& conv : convs) {
        rf += static_cast<int>(conv.get_kernel_size()) - 1;
    }
    return rf;
}

void Head::process(Eigen::MatrixXf& input, int num_frames)
{
    // Matrices are column-major with one column per frame, so this count covers the first
    // num_frames columns.
    activations[0]->activate(input.data(), static_cast<long>(convs[0].get_in_channels()) * num_frames);
    convs[0].process(input, num_frames);
    for (std::size_t j = 1; j < convs.size(); ++j) {
        Eigen::MatrixXf& prev = convs[j - 1].get_output();
        activations[j]->activate(prev.data(), static_cast<long>(convs[j].get_in_channels()) * num_frames);
        convs[j].process(prev, num_frames);
    }
}

} // namespace nam::wavenet
