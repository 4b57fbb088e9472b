#pragma once
// Helpers of the model-library tests: deterministic random data and a direct
// double-precision convolution over the documented weight order.
#include <Eigen/Dense>

#include <cstdint>
#include <random>
#include <vector>

namespace namtest {

inline std::vector<float> RandomVector(std::size_t n, std::uint32_t seed, float scale = 1.0f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> v(n);
    for (auto& x : v) {
        x = dist(gen);
    }
    return v;
}

inline Eigen::MatrixXf RandomSignal(int rows, int cols, std::uint32_t seed)
{
    const std::vector<float> v = RandomVector(static_cast<std::size_t>(rows) * cols, seed);
    return Eigen::Map<const Eigen::MatrixXf>(v.data(), rows, cols);
}

struct ConvShape
{
    int in;
    int out;
    int kernel;
    int dilation;
    int groups;
    bool bias;
};

inline std::size_t WeightCount(const ConvShape& s)
{
    return static_cast<std::size_t>(s.out) * s.in * s.kernel / s.groups + (s.bias ? s.out : 0);
}

// y(i, t) = bias(i) + sum over taps k and input channels j of i's group of
// w(i, j, k) * x(j, t - (K - 1 - k) * dilation), with silence before frame 0.
// Weights in stream order: per group, output channel, input channel, tap; bias last.
inline Eigen::MatrixXd ReferenceConv(const std::vector<float>& weights, const ConvShape& s, const Eigen::MatrixXf& x)
{
    const int frames = static_cast<int>(x.cols());
    Eigen::MatrixXd y = Eigen::MatrixXd::Zero(s.out, frames);
    const int out_g = s.out / s.groups;
    const int in_g = s.in / s.groups;
    std::size_t pos = 0;
    for (int g = 0; g < s.groups; ++g) {
        for (int i = g * out_g; i < (g + 1) * out_g; ++i) {
            for (int j = g * in_g; j < (g + 1) * in_g; ++j) {
                for (int k = 0; k < s.kernel; ++k) {
                    const double w = weights[pos++];
                    const int lag = (s.kernel - 1 - k) * s.dilation;
                    for (int t = lag; t < frames; ++t) {
                        y(i, t) += w * static_cast<double>(x(j, t - lag));
                    }
                }
            }
        }
    }
    if (s.bias) {
        for (int i = 0; i < s.out; ++i) {
            y.row(i).array() += static_cast<double>(weights[pos++]);
        }
    }
    return y;
}

inline double MaxAbsDiff(const Eigen::MatrixXf& a, const Eigen::MatrixXd& b)
{
    return (a.cast<double>() - b).cwiseAbs().maxCoeff();
}

} // namespace namtest
