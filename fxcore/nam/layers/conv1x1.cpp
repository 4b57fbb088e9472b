/*
 * Multiplies each frame by one weight matrix and adds an optional bias, with no link between
 * frames. The constructor fixes the shape and zeroes the weights, which are then filled from a
 * reader. The streaming call writes into the layer's own output and picks a depthwise loop, a
 * fixed-size kernel for shapes up to 4 x 4, or a loop over groups of four rows. The
 * matrix-returning call uses Eigen expressions instead and leaves the layer unchanged.
 */
#include "fxcore/nam/layers/conv1x1.h"

#include "fxcore/nam/layers/layer_checks.h"

#include <algorithm>

namespace nam {

namespace {

#define NAM_UNROLL _Pragma("GCC unroll 16")

// Small shapes with IN x OUT known at compile time: weights and bias held in
// registers, bias added in the same pass.
template <int IN, int OUT>
void FusedPointwise(const float* w, const float* bias, const float* in, std::int64_t in_stride, int num_frames,
                    float* __restrict out)
{
    float wr[IN * OUT];
    NAM_UNROLL for (int e = 0; e < IN * OUT; ++e)
    {
        wr[e] = w[e];
    }
    float b[OUT];
    NAM_UNROLL for (int i = 0; i < OUT; ++i)
    {
        b[i] = bias != nullptr ? bias[i] : 0.0f;
    }
    for (int f = 0; f < num_frames; ++f) {
        // The stride may exceed IN: for 2 input rows inside an 8-row matrix, frame 3 starts at
        // float 24, not 6.
        const float* x = in + f * in_stride;
        float acc[OUT];
        NAM_UNROLL for (int i = 0; i < OUT; ++i)
        {
            acc[i] = b[i];
        }
        NAM_UNROLL for (int j = 0; j < IN; ++j)
        {
            const float xj = x[j];
            NAM_UNROLL for (int i = 0; i < OUT; ++i)
            {
                acc[i] += wr[j * OUT + i] * xj;
            }
        }
        NAM_UNROLL for (int i = 0; i < OUT; ++i)
        {
            // Unlike the input, the output is packed, with exactly OUT floats per frame.
            out[f * OUT + i] = acc[i];
        }
    }
}

using FusedFn = void (*)(const float*, const float*, const float*, std::int64_t, int, float*);

template <int IN>
FusedFn FusedFor(std::int64_t out)
{
    switch (out) {
    case 1:
        return FusedPointwise<IN, 1>;
    case 2:
        return FusedPointwise<IN, 2>;
    case 3:
        return FusedPointwise<IN, 3>;
    case 4:
        return FusedPointwise<IN, 4>;
    default:
        return nullptr;
    }
}

// Null for any count outside 1 to 4, zero included; process then falls through to its general
// loop.
FusedFn FusedFor(std::int64_t in, std::int64_t out)
{
    switch (in) {
    case 1:
        return FusedFor<1>(out);
    case 2:
        return FusedFor<2>(out);
    case 3:
        return FusedFor<3>(out);
    case 4:
        return FusedFor<4>(out);
    default:
        return nullptr;
    }
}

} // namespace

Conv1x1::Conv1x1(int in_channels, int out_channels, bool do_bias_value, int groups)
{
    detail::CheckLayerChannels(in_channels, out_channels, groups);
    // Needs as many groups as channels on both sides. Such a layer keeps one weight per channel
    // and leaves the matrix empty, which is why the size getters test this flag.
    is_depthwise = in_channels == groups && in_channels == out_channels;
    num_groups = groups;
    do_bias = do_bias_value;
    if (is_depthwise) {
        channels = in_channels;
        depthwise_weight = Eigen::VectorXf::Zero(in_channels);
    } else {
        // The zeros matter for grouped layers: set_weights fills only the group blocks, while
        // process multiplies by the whole matrix.
        weight = Eigen::MatrixXf::Zero(out_channels, in_channels);
    }
    if (do_bias && out_channels > 0) {
        bias = Eigen::VectorXf::Zero(out_channels);
    }
}

void Conv1x1::set_weights(WeightReader& weights)
{
    // A 4 x 6 matrix in 2 groups has two 2 x 3 blocks, so 24 / 2 = 12 values are read, not 24.
    std::int64_t count = is_depthwise ? channels : weight.size() / num_groups;
    if (do_bias) {
        count += bias.size();
    }
    const float* v = weights.take(count);
    if (is_depthwise) {
        for (int c = 0; c < channels; ++c) {
            depthwise_weight(c) = *v++;
        }
    } else if (weight.size() > 0) {
        const std::int64_t out_per_group = weight.rows() / num_groups;
        const std::int64_t in_per_group = weight.cols() / num_groups;
        for (int g = 0; g < num_groups; ++g) {
            // Group g owns a diagonal block: in that 4 x 6 case, group 1 covers rows 2 to 3 and
            // columns 3 to 5. Within a block the input index runs fastest, so values arrive row by
            // row although storage is by column.
            for (std::int64_t i = g * out_per_group; i < (g + 1) * out_per_group; ++i) {
                for (std::int64_t j = g * in_per_group; j < (g + 1) * in_per_group; ++j) {
                    weight(i, j) = *v++;
                }
            }
        }
    }
    if (do_bias) {
        for (Eigen::Index i = 0; i < bias.size(); ++i) {
            bias(i) = *v++;
        }
    }
}

void Conv1x1::set_max_buffer_size(int max_buffer_size)
{
    detail::CheckBufferSize(max_buffer_size);
    output.resize(get_out_channels(), max_buffer_size);
}

void Conv1x1::process(const InputView& input, int num_frames)
{
    if (num_frames <= 0) {
        return;
    }
    const std::int64_t out_rows = get_out_channels();
    // The row count is tested too, since frames are written back to back and a different height
    // would misplace all but the first.
    if (output.rows() != out_rows || num_frames > output.cols()) {
        // Out of contract (longer block or never sized): the only allocation here.
        output.resize(out_rows, std::max<Eigen::Index>(num_frames, output.cols()));
    }
    if (out_rows == 0) {
        return;
    }
    const float* b = bias.size() > 0 ? bias.data() : nullptr;
    const float* in = input.data();
    const std::int64_t stride = input.outerStride();
    // Fetched after the possible resize above, which can move the storage.
    float* out = output.data();

    if (is_depthwise) {
        const float* w = depthwise_weight.data();
        for (int f = 0; f < num_frames; ++f) {
            const float* x = in + f * stride;
            float* o = out + static_cast<std::int64_t>(f) * channels;
            for (int c = 0; c < channels; ++c) {
                o[c] = b != nullptr ? w[c] * x[c] + b[c] : w[c] * x[c];
            }
        }
        return;
    }
    const std::int64_t in_rows = weight.cols();
    // Grouped layers may take this route as well, because their matrix already has zeros between
    // groups.
    if (FusedFn fused = FusedFor(in_rows, out_rows)) {
        fused(weight.data(), b, in, stride, num_frames, out);
        return;
    }
    // Any other shape: per frame, output rows four at a time (four independent
    // sums over the input channels, contiguous weight columns), then the rest.
    const float* w = weight.data();
    // Ten output rows give 8 here, handled as two groups of four, and rows 8 and 9 go through the
    // single-row loop. With fewer than four rows only that loop runs.
    const std::int64_t row_quads = out_rows / 4 * 4;
    for (int f = 0; f < num_frames; ++f) {
        const float* x = in + f * stride;
        // The restrict promise means the input must not overlap get_output(); a layer cannot run
        // in place on its own result.
        float* __restrict o = out + f * out_rows;
        for (std::int64_t i0 = 0; i0 < row_quads; i0 += 4) {
            float acc[4];
            NAM_UNROLL for (int r = 0; r < 4; ++r)
            {
                acc[r] = b != nullptr ? b[i0 + r] : 0.0f;
            }
            for (std::int64_t j = 0; j < in_rows; ++j) {
                const float xj = x[j];
                // Points at rows i0 to i0 + 3 of column j. These four weights lie side by side, so
                // one input value updates four sums without striding through the matrix.
                const float* wc = w + j * out_rows + i0;
                NAM_UNROLL for (int r = 0; r < 4; ++r)
                {
                    acc[r] += wc[r] * xj;
                }
            }
            NAM_UNROLL for (int r = 0; r < 4; ++r)
            {
                o[i0 + r] = acc[r];
            }
        }
        for (std::int64_t i = row_quads; i < out_rows; ++i) {
            // With no input channels the inner loop does not run and the output is just the bias,
            // or zero.
            float acc = b != nullptr ? b[i] : 0.0f;
            for (std::int64_t j = 0; j < in_rows; ++j) {
                acc += w[j * out_rows + i] * x[j];
            }
            o[i] = acc;
        }
    }
}

Eigen::MatrixXf Conv1x1::process_matrix(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames) const
{
    // A negative count is treated as zero and gives a matrix with the right rows and no columns.
    const int n = std::max(num_frames, 0);
    Eigen::MatrixXf result(get_out_channels(), n);
    if (is_depthwise) {
        result.array() = input.leftCols(n).array().colwise() * depthwise_weight.array();
    } else {
        // Skipping Eigen's temporary is sound because result is new and cannot share storage with
        // the input.
        result.noalias() = weight * input.leftCols(n);
    }
    if (do_bias && bias.size() > 0) {
        result.colwise() += bias;
    }
    return result;
}

std::int64_t Conv1x1::get_out_channels() const
{
    return is_depthwise ? channels : weight.rows();
}

std::int64_t Conv1x1::get_in_channels() const
{
    return is_depthwise ? channels : weight.cols();
}

} // namespace nam
