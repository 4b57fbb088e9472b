// The eight-channel A2 layer step, on the matrix library. Kept apart from the
// three-channel sources, which build with other instruction-set flags.
#include "fxcore/nam/a2/a2_fast_model.h"

#include <Eigen/Dense>

namespace nam::wavenet::a2_detail {

// Runs one dilated-convolution layer over n frames of eight interleaved channels. Each tap adds
// its 8x8 matrix times a ring window into conv_accumulator; bias, condition mix-in and leaky slope
// follow, and the result goes to the head sum and, through the 1x1 matrix, onto io_buffer. The
// caller must have written the block to the ring already, since write_pos lies just after it. The
// output buffers must not overlap the inputs, because noalias writes straight into them.
void a2_wide_layer(const float* ring, int ring_mask, int write_pos, int kernel_size, int dilation,
                   const float* conv_weights, const float* conv_bias, const float* mixin,
                   const float* layer1x1_weights, const float* layer1x1_bias, const float* condition,
                   float* conv_accumulator, float* head_accumulator, float* io_buffer, int n)
{
    constexpr int C = 8;
    using Mat = Eigen::Matrix<float, C, C>;
    using Vec = Eigen::Matrix<float, C, 1>;
    using Block = Eigen::Matrix<float, C, Eigen::Dynamic>;
    Eigen::Map<Block> z(conv_accumulator, C, n);
    Eigen::Map<Block> io(io_buffer, C, n);
    Eigen::Map<Block> hs(head_accumulator, C, n);
    Eigen::Map<const Eigen::Matrix<float, 1, Eigen::Dynamic>> cond(condition, 1, n);
    z.setZero();
    for (int t = 0; t < kernel_size; ++t) {
        // With mask 255, write_pos 64, n 64, kernel 6 and dilation 3, tap 5 starts at 0 and tap 0
        // at -15 & 255 = 241. That window runs on to frame 304, so the ring needs its first frames
        // repeated past its end.
        const int s = (write_pos - n - (kernel_size - 1 - t) * dilation) & ring_mask;
        Eigen::Map<const Block> window(ring + C * s, C, n);
        Eigen::Map<const Mat> w(conv_weights + C * C * t);
        if (n >= 4) {
            z.noalias() += w * window;
        } else {
            // One to three frames take plain loops over the same column-major weights, where w(o,
            // i) is float 8 * i + o of the tap's matrix.
            for (int f = 0; f < n; ++f) {
                for (int i = 0; i < C; ++i) {
                    for (int o = 0; o < C; ++o) {
                        z(o, f) += w(o, i) * window(i, f);
                    }
                }
            }
        }
    }
    z.colwise() += Eigen::Map<const Vec>(conv_bias);
    z.noalias() += Eigen::Map<const Vec>(mixin) * cond;
    for (int f = 0; f < n; ++f) {
        for (int o = 0; o < C; ++o) {
            z(o, f) = z(o, f) >= 0.0f ? z(o, f) : kA2Slope * z(o, f);
        }
    }
    // The head sum takes the activated values before the 1x1 step and is added to, not cleared, so
    // the caller sets its starting value.
    hs += z;
    Eigen::Map<const Mat> m(layer1x1_weights);
    if (n >= 4) {
        // Adding to io keeps the layer's input in place as the residual path.
        io.noalias() += m * z;
    } else {
        for (int f = 0; f < n; ++f) {
            for (int i = 0; i < C; ++i) {
                for (int o = 0; o < C; ++o) {
                    io(o, f) += m(o, i) * z(i, f);
                }
            }
        }
    }
    io.colwise() += Eigen::Map<const Vec>(layer1x1_bias);
}

} // namespace nam::wavenet::a2_detail
