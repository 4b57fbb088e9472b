#pragma once
// Drives a model over a whole signal in blocks of changing length.
#include "fxcore/nam/model/dsp.h"

#include <Eigen/Dense>

#include <algorithm>
#include <vector>

namespace namtest {

// Runs `model` over `input` (one row per channel) in blocks of the given
// lengths, cycled, and returns the output signal.
inline Eigen::MatrixXf RunBlocks(nam::DSP& model, const Eigen::MatrixXf& input, int out_channels,
                                 const std::vector<int>& lengths)
{
    Eigen::MatrixXf result(out_channels, input.cols());
    std::vector<std::vector<float>> in(input.rows()), out(out_channels);
    int t = 0;
    for (std::size_t b = 0; t < input.cols(); ++b) {
        const int n = std::min<int>(lengths[b % lengths.size()], static_cast<int>(input.cols()) - t);
        std::vector<float*> in_ptrs, out_ptrs;
        for (int c = 0; c < input.rows(); ++c) {
            in[c].resize(n);
            for (int i = 0; i < n; ++i) {
                in[c][i] = input(c, t + i);
            }
            in_ptrs.push_back(in[c].data());
        }
        for (int c = 0; c < out_channels; ++c) {
            out[c].assign(n, 0.0f);
            out_ptrs.push_back(out[c].data());
        }
        model.process(in_ptrs.data(), out_ptrs.data(), n);
        for (int c = 0; c < out_channels; ++c) {
            for (int i = 0; i < n; ++i) {
                result(c, t + i) = out[c][i];
            }
        }
        t += n;
    }
    return result;
}

} // namespace namtest
