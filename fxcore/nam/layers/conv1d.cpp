/*
 * Runs a dilated causal convolution as a sum over kernel taps, each tap reading the input a fixed
 * number of frames back. Setup goes in order: shape, then weights, then buffer sizes, since each
 * step reads the shape left by the one before. A streamed block is written to the history ring,
 * summed by one of three routes (fixed-size kernels for shapes up to 4 x 4, Eigen products for
 * larger ones, a per-channel loop for depthwise layers), and then the ring advances. The block
 * call on a caller's matrix shares the weights but touches neither ring nor output.
 */
#include "fxcore/nam/layers/conv1d.h"

#include "fxcore/nam/layers/layer_checks.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace nam {

namespace {

#define NAM_UNROLL _Pragma("GCC unroll 16")

// Whole sum per frame for small shapes, IN x OUT known at compile time: four
// frames at a time, so that their sums form independent chains kept in
// registers. `now` is the history column of the block's frame 0 (lookback 0).
template <int IN, int OUT>
void FusedConv(const std::vector<Eigen::MatrixXf>& weight, const float* bias, const float* now,
               std::int64_t dilation, int num_frames, float* __restrict out)
{
    const std::int64_t taps = static_cast<std::int64_t>(weight.size());
    float b[OUT];
    // A missing bias becomes zeros, so the loops below need no test for it.
    NAM_UNROLL for (int i = 0; i < OUT; ++i)
    {
        b[i] = bias != nullptr ? bias[i] : 0.0f;
    }
    int f = 0;
    // Ten frames make two passes here (0 to 3, 4 to 7); frames 8 and 9 fall to the single-frame
    // loop below.
    for (; f + 4 <= num_frames; f += 4) {
        float acc[4][OUT];
        NAM_UNROLL for (int i = 0; i < OUT; ++i)
        {
            acc[0][i] = acc[1][i] = acc[2][i] = acc[3][i] = b[i];
        }
        for (std::int64_t k = 0; k < taps; ++k) {
            // With 3 taps, dilation 2 and f = 5, tap 0 has lag 4 and reads column 1 of the block,
            // while tap 2 reads column 5 itself. At f = 0 tap 0 reads column -4, so the ring must
            // hold the lookback in contiguous columns just before `now`.
            const float* x = now + (f - (taps - 1 - k) * dilation) * IN;
            const float* w = weight[k].data();
            NAM_UNROLL for (int j = 0; j < IN; ++j)
            {
                const float x0 = x[j], x1 = x[IN + j], x2 = x[2 * IN + j], x3 = x[3 * IN + j];
                NAM_UNROLL for (int i = 0; i < OUT; ++i)
                {
                    // Eigen stores the matrix by columns, so j * OUT + i is row i (output), column
                    // j (input).
                    const float wij = w[j * OUT + i];
                    acc[0][i] += wij * x0;
                    acc[1][i] += wij * x1;
                    acc[2][i] += wij * x2;
                    acc[3][i] += wij * x3;
                }
            }
        }
        NAM_UNROLL for (int i = 0; i < OUT; ++i)
        {
            // Frames are packed OUT floats apart, which holds only while the output matrix has
            // exactly OUT rows.
            out[f * OUT + i] = acc[0][i];
            out[(f + 1) * OUT + i] = acc[1][i];
            out[(f + 2) * OUT + i] = acc[2][i];
            out[(f + 3) * OUT + i] = acc[3][i];
        }
    }
    for (; f < num_frames; ++f) {
        float acc[OUT];
        NAM_UNROLL for (int i = 0; i < OUT; ++i)
        {
            acc[i] = b[i];
        }
        for (std::int64_t k = 0; k < taps; ++k) {
            const float* x = now + (f - (taps - 1 - k) * dilation) * IN;
            const float* w = weight[k].data();
            NAM_UNROLL for (int j = 0; j < IN; ++j)
            {
                const float xj = x[j];
                NAM_UNROLL for (int i = 0; i < OUT; ++i)
                {
                    acc[i] += w[j * OUT + i] * xj;
                }
            }
        }
        NAM_UNROLL for (int i = 0; i < OUT; ++i)
        {
            out[f * OUT + i] = acc[i];
        }
    }
}

using FusedFn = void (*)(const std::vector<Eigen::MatrixXf>&, const float*, const float*, std::int64_t, int, float*);

// Turns the run-time output count into a template argument; null tells the caller that no
// fixed-size kernel exists.
template <int IN>
FusedFn FusedFor(int out)
{
    switch (out) {
    case 1:
        return FusedConv<IN, 1>;
    case 2:
        return FusedConv<IN, 2>;
    case 3:
        return FusedConv<IN, 3>;
    case 4:
        return FusedConv<IN, 4>;
    default:
        return nullptr;
    }
}

// Both counts must lie in 1 to 4. Each case here instantiates four kernels, so raising the limit
// by one adds a whole row and column of them.
FusedFn FusedFor(std::int64_t in, std::int64_t out)
{
    switch (in) {
    case 1:
        return FusedFor<1>(static_cast<int>(out));
    case 2:
        return FusedFor<2>(static_cast<int>(out));
    case 3:
        return FusedFor<3>(static_cast<int>(out));
    case 4:
        return FusedFor<4>(static_cast<int>(out));
    default:
        return nullptr;
    }
}

} // namespace

void Conv1D::set_size(int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation_value,
                      int groups)
{
    if (kernel_size < 1) {
        throw std::invalid_argument("kernel_size (" + std::to_string(kernel_size) + ") must be at least 1");
    }
    if (dilation_value < 1) {
        throw std::invalid_argument("dilation (" + std::to_string(dilation_value) + ") must be at least 1");
    }
    detail::CheckLayerChannels(in_channels, out_channels, groups);

    // A layer with one input, one output and one group also counts as depthwise, so it never
    // reaches the general route.
    const bool depthwise = in_channels == groups && in_channels == out_channels;
    std::vector<Eigen::MatrixXf> new_weight;
    std::vector<Eigen::VectorXf> new_depthwise;
    if (depthwise) {
        new_depthwise.assign(kernel_size, Eigen::VectorXf::Zero(in_channels));
    } else {
        // Grouped layers keep the full matrix, with zeros outside the group blocks: 4 in, 4 out
        // and 2 groups store 16 values per tap, 8 of which stay zero. The products can then ignore
        // groups altogether.
        new_weight.assign(kernel_size, Eigen::MatrixXf::Zero(out_channels, in_channels));
    }
    Eigen::VectorXf new_bias = do_bias ? Eigen::VectorXf::Zero(out_channels) : Eigen::VectorXf();

    // Everything that can throw has run by now; swapping only afterwards keeps the old layer whole
    // if an allocation fails. The ring and output keep their old shape until set_max_buffer_size
    // or the next process call.
    weight.swap(new_weight);
    depthwise_weight.swap(new_depthwise);
    bias.swap(new_bias);
    is_depthwise = depthwise;
    // Meaningful only for depthwise layers; the others take their shape from the first weight
    // matrix.
    channels = depthwise ? in_channels : 0;
    dilation = dilation_value;
    num_groups = groups;
}

void Conv1D::set_size_and_weights(int in_channels, int out_channels, int kernel_size, int dilation_value,
                                  bool do_bias, int groups, WeightReader& weights)
{
    set_size(in_channels, out_channels, kernel_size, do_bias, dilation_value, groups);
    set_weights(weights);
}

void Conv1D::set_weights(WeightReader& weights)
{
    // Takes the full count in one call before any coefficient is overwritten, so a short list
    // leaves the old weights in place.
    const float* v = weights.take(get_num_weights());
    const std::int64_t taps = get_kernel_size();
    if (is_depthwise) {
        for (int c = 0; c < channels; ++c) {
            for (std::int64_t k = 0; k < taps; ++k) {
                depthwise_weight[k](c) = *v++;
            }
        }
    } else if (taps > 0) {
        const std::int64_t out_per_group = get_out_channels() / num_groups;
        const std::int64_t in_per_group = get_in_channels() / num_groups;
        for (int g = 0; g < num_groups; ++g) {
            // With 4 in, 4 out and 2 groups, group 1 fills rows 2 to 3 and columns 2 to 3. Entries
            // outside the blocks are not written here and must still hold the zeros from set_size.
            for (std::int64_t i = g * out_per_group; i < (g + 1) * out_per_group; ++i) {
                for (std::int64_t j = g * in_per_group; j < (g + 1) * in_per_group; ++j) {
                    for (std::int64_t k = 0; k < taps; ++k) {
                        weight[k](i, j) = *v++;
                    }
                }
            }
        }
    }
    for (Eigen::Index i = 0; i < bias.size(); ++i) {
        bias(i) = *v++;
    }
}

void Conv1D::set_max_buffer_size(int max_buffer_size_value)
{
    detail::CheckBufferSize(max_buffer_size_value);
    max_buffer_size = max_buffer_size_value;
    // The lookback and row counts come from the current weights, so the shape has to be set before
    // this call.
    input_buffer.set_max_lookback(lookback());
    input_buffer.reset(static_cast<int>(get_in_channels()), max_buffer_size);
    output.resize(get_out_channels(), max_buffer_size);
    output.setZero();
}

// Blocks within the contract pass straight through; a longer block, or a
// shape changed since set_max_buffer_size, re-sizes here (the only case in
// which process allocates).
void Conv1D::ensure_sized(int num_frames)
{
    const FrameRing& ring = input_buffer;
    if (ring.get_storage().rows() != get_in_channels() || output.rows() != get_out_channels() ||
        ring.get_max_lookback() != lookback()) {
        // Takes the larger of the block and the earlier size, so a shape change does not shrink
        // the agreed capacity. This path also clears the history.
        set_max_buffer_size(std::max(num_frames, max_buffer_size));
        return;
    }
    if (num_frames > output.cols()) {
        // Only the output grows here; the ring is not reset, unlike in the branch above.
        output.conservativeResize(Eigen::NoChange, num_frames);
        max_buffer_size = num_frames;
    }
}

void Conv1D::process(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames)
{
    if (num_frames <= 0) {
        return;
    }
    ensure_sized(num_frames);
    // The block goes into the ring first because the newest tap has lag 0 and reads these very
    // frames.
    input_buffer.write(input, num_frames);
    if (is_depthwise) {
        process_depthwise(num_frames);
    } else {
        process_general(num_frames);
    }
    // Must come last: both routes treat the write column as frame 0 of this block, and advancing
    // earlier would shift every tap.
    input_buffer.advance(num_frames);
}

void Conv1D::process_general(int num_frames)
{
    const std::int64_t in = get_in_channels();
    const std::int64_t out = get_out_channels();
    if (out == 0) {
        return;
    }
    if (FusedFn fused = FusedFor(in, out)) {
        fused(weight, bias.size() > 0 ? bias.data() : nullptr, input_buffer.write_column(), dilation, num_frames,
              output.data());
        return;
    }
    auto block = output.leftCols(num_frames);
    // The tap loop only adds, so results of the previous block have to be cleared first.
    block.setZero();
    for (std::int64_t k = 0; k < get_kernel_size(); ++k) {
        block.noalias() += weight[k] * input_buffer.read(num_frames, tap_lag(k));
    }
    if (bias.size() > 0) {
        block.colwise() += bias;
    }
}

void Conv1D::process_depthwise(int num_frames)
{
    const int c_count = channels;
    const std::int64_t taps = get_kernel_size();
    const float* now = input_buffer.write_column();
    const float* b = bias.size() > 0 ? bias.data() : nullptr;
    float* out = output.data();
    for (int f = 0; f < num_frames; ++f) {
        float* __restrict o = out + static_cast<std::int64_t>(f) * c_count;
        for (int c = 0; c < c_count; ++c) {
            o[c] = b != nullptr ? b[c] : 0.0f;
        }
        for (std::int64_t k = 0; k < taps; ++k) {
            // The lag is 64-bit, which makes the whole offset 64-bit; it is negative when the tap
            // reaches into earlier blocks.
            const float* x = now + (f - tap_lag(k)) * c_count;
            const float* w = depthwise_weight[k].data();
            for (int c = 0; c < c_count; ++c) {
                o[c] += w[c] * x[c];
            }
        }
    }
}

void Conv1D::process_block(const Eigen::Ref<const Eigen::MatrixXf>& input, Eigen::Ref<Eigen::MatrixXf> out,
                           std::int64_t input_start, int num_frames, std::int64_t output_start) const
{
    if (num_frames <= 0) {
        return;
    }
    // With 3 taps and dilation 4 the lookback is 8, so input_start must be at least 8. The test
    // runs before anything is written.
    if (input.rows() != get_in_channels() || out.rows() != get_out_channels() || input_start - lookback() < 0 ||
        input_start + num_frames > input.cols() || output_start < 0 || output_start + num_frames > out.cols()) {
        throw std::out_of_range("Conv1D::process_block: range outside its matrices");
    }
    auto dest = out.middleCols(output_start, num_frames);
    for (std::int64_t k = 0; k < get_kernel_size(); ++k) {
        // Tap 0 starts a full lookback before input_start and the last tap starts at input_start
        // itself.
        auto window = input.middleCols(input_start - tap_lag(k), num_frames);
        if (is_depthwise) {
            // The first tap assigns and later ones add, so dest needs no clearing. Input and out
            // must not overlap, because later taps read input after dest has been written.
            if (k == 0) {
                dest.array() = window.array().colwise() * depthwise_weight[k].array();
            } else {
                dest.array() += window.array().colwise() * depthwise_weight[k].array();
            }
        } else if (k == 0) {
            dest.noalias() = weight[k] * window;
        } else {
            dest.noalias() += weight[k] * window;
        }
    }
    if (bias.size() > 0) {
        dest.colwise() += bias;
    }
}

std::int64_t Conv1D::get_in_channels() const
{
    if (is_depthwise) {
        return channels;
    }
    return weight.empty() ? 0 : weight[0].cols();
}

std::int64_t Conv1D::get_out_channels() const
{
    if (is_depthwise) {
        return channels;
    }
    return weight.empty() ? 0 : weight[0].rows();
}

std::int64_t Conv1D::get_kernel_size() const
{
    return static_cast<std::int64_t>(is_depthwise ? depthwise_weight.size() : weight.size());
}

std::int64_t Conv1D::get_num_weights() const
{
    const std::int64_t taps = get_kernel_size();
    // Dividing last is exact because the groups divide both channel counts: 4 x 4 x 2 taps / 2
    // groups = 16, plus 4 for a bias makes 20.
    const std::int64_t taps_weights =
        is_depthwise ? taps * channels : (taps == 0 ? 0 : get_out_channels() * get_in_channels() * taps / num_groups);
    return static_cast<std::int64_t>(bias.size()) + taps_weights;
}

std::int64_t Conv1D::lookback() const
{
    const std::int64_t taps = get_kernel_size();
    // Two taps at dilation 8 give 8 frames and a single tap gives 0; the test keeps a layer
    // without taps from yielding a negative lookback.
    return taps == 0 ? 0 : (taps - 1) * dilation;
}

} // namespace nam
