/*
 * Runs a stack of layer arrays over blocks of samples, with an optional condition DSP in front and
 * an optional head behind. The constructor checks that neighbouring arrays fit together, loads the
 * weights and works out the warm-up length. set_max_buffer_size must then size the buffers, or
 * process writes only zeros. For each block the input is copied, the condition is derived from it,
 * and both pass through the arrays in order. The last array's head output is scaled and then
 * either written out or sent through the head.
 */
#include "fxcore/nam/wavenet/wavenet.h"

#include "fxcore/nam/model/weight_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace nam::wavenet {

namespace {

int OutputChannels(const std::vector<LayerArrayParams>& params, bool with_head,
                   const std::optional<HeadConfig>& head_config)
{
    // This runs in the base-class initialiser, so an empty list is refused before the constructor
    // body calls params.back().
    if (params.empty()) {
        throw std::runtime_error("WaveNet requires at least one layer array");
    }
    // If with_head is set but the configuration is missing, the last head_size is returned for the
    // moment, and the constructor body then throws.
    if (with_head && head_config) {
        return head_config->out_channels;
    }
    return params.back().head_size;
}

std::string Str(long long v) { return std::to_string(v); }

} // namespace

WaveNet::WaveNet(int in_channels_, const std::vector<LayerArrayParams>& params, bool with_head,
                 std::optional<HeadConfig> head_config, std::vector<float> weights, std::unique_ptr<DSP> condition,
                 float head_scale_, double expected_sample_rate_)
    : DSP(in_channels_, OutputChannels(params, with_head, head_config), expected_sample_rate_),
      condition_dsp(std::move(condition)), head_scale(head_scale_)
{
    if (condition_dsp && condition_dsp->get_in_channels() != in_channels) {
        throw std::runtime_error("input channels of WaveNet (" + Str(in_channels) +
                                 ") don't match input channels of condition DSP (" +
                                 Str(condition_dsp->get_in_channels()) + "!\n");
    }
    // with_head and the head configuration must agree: one without the other is refused, not
    // ignored.
    if (!with_head) {
        if (head_config) {
            throw std::runtime_error("WaveNet: head configuration provided but with_head is false");
        }
    } else {
        if (!head_config) {
            throw std::runtime_error("WaveNet: with_head is true but head configuration is missing");
        }
        if (head_config->in_channels != params.back().head_size) {
            throw std::runtime_error("WaveNet head in_channels (" + Str(head_config->in_channels) +
                                     ") must match last layer array head_size (" + Str(params.back().head_size) +
                                     ")");
        }
        head = std::make_unique<Head>(*head_config);
    }
    layer_arrays.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        const LayerArrayParams& p = params[i];
        if (condition_dsp && condition_dsp->get_out_channels() != p.condition_size) {
            throw std::runtime_error("condition_size of layer " + Str(static_cast<long long>(i)) + " (" +
                                     Str(p.condition_size) + ") doesn't match output channels of condition DSP (" +
                                     Str(condition_dsp->get_out_channels()) + "!\n");
        }
        layer_arrays.emplace_back(p);
        // An array's channels must match the head_size before it, because that array's head output
        // is handed on as the start of this one's head sum. An array ending in head_size 8 needs a
        // successor with 8 channels.
        if (i >= 1 && p.channels != params[i - 1].head_size) {
            throw std::runtime_error("channels of layer " + Str(static_cast<long long>(i)) + " (" +
                                     Str(p.channels) + ") doesn't match head_size of preceding layer (" +
                                     Str(params[i - 1].head_size) + "!\n");
        }
        // What feeds the array must have the rows it reads.
        const int fed_rows = i == 0 ? in_channels : params[i - 1].channels;
        if (p.input_size != fed_rows) {
            throw std::runtime_error("input_size of layer " + Str(static_cast<long long>(i)) + " (" +
                                     Str(p.input_size) + ") doesn't match the rows feeding it (" + Str(fed_rows) +
                                     ")");
        }
        // Without a condition DSP the input itself serves as the condition, so each array must
        // expect as many condition rows as there are input channels.
        if (!condition_dsp && p.condition_size != in_channels) {
            throw std::runtime_error("condition_size of layer " + Str(static_cast<long long>(i)) + " (" +
                                     Str(p.condition_size) + ") doesn't match input channels of WaveNet (" +
                                     Str(in_channels) + ")");
        }
        if (i >= 1 && layer_arrays[i].get_head_accumulator_channels() != params[i - 1].head_size) {
            throw std::runtime_error("head accumulator of layer " + Str(static_cast<long long>(i)) + " (" +
                                     Str(layer_arrays[i].get_head_accumulator_channels()) +
                                     ") doesn't match head_size of preceding layer (" +
                                     Str(params[i - 1].head_size) + ")");
        }
    }
    // All arrays and the head must exist by now, since the expected number of weights is summed
    // over them.
    set_weights(weights);

    // Starts from the condition DSP's own warm-up, or 1 without one, and adds the stages behind
    // it. Arrays reporting 100 and 50 and a head with a receptive field of 16 give 1 + 150 + 15 =
    // 166.
    prewarm_count = condition_dsp ? condition_dsp->prewarm_samples() : 1;
    for (const LayerArray& array : layer_arrays) {
        prewarm_count += array.get_receptive_field();
    }
    if (head) {
        prewarm_count += head->receptive_field() - 1;
    }
}

void WaveNet::set_weights(const std::vector<float>& weights)
{
    // Count first, so a short vector is refused before anything is read.
    std::int64_t needed = 1;
    // The count starts at 1 for the head scale, which no array or head accounts for.
    for (const LayerArray& array : layer_arrays) {
        needed += array.num_weights();
    }
    if (head) {
        needed += head->num_weights();
    }
    const auto provided = static_cast<std::int64_t>(weights.size());
    if (needed > provided) {
        throw std::runtime_error("Weight mismatch: provided " + Str(provided) +
                                 " weights, but the model expects more.");
    }
    // Surplus values are refused as well, because they mean that the list belongs to a different
    // layout.
    if (needed < provided) {
        throw std::runtime_error("Weight mismatch: assigned " + Str(needed) + " weights, but " + Str(provided) +
                                 " were provided.");
    }
    // The list is laid out as the arrays in order, then the head, then the scale; each stage moves
    // the shared reader on to where the next begins.
    WeightReader reader(weights);
    for (LayerArray& array : layer_arrays) {
        array.set_weights(reader);
    }
    if (head) {
        head->set_weights(reader);
    }
    // Replaces the head_scale given to the constructor, so the value in the weight list is the one
    // that counts.
    head_scale = reader.next();
}

void WaveNet::set_prewarm_on_reset(bool prewarm)
{
    DSP::set_prewarm_on_reset(prewarm);
    if (condition_dsp) {
        condition_dsp->set_prewarm_on_reset(prewarm);
    }
}

void WaveNet::set_max_buffer_size(int max)
{
    DSP::set_max_buffer_size(max);
    // The work buffers are sized here, so that process_block can fill them without resizing. The
    // condition DSP, the arrays and the head must get the same maximum, as they are handed blocks
    // of up to that length.
    const int rows = condition_input_channels();
    ResizeKeeping(block_input, rows, max);
    if (condition_dsp) {
        condition_dsp->set_max_buffer_size(max);
        const int cond_out = condition_dsp->get_out_channels();
        ResizeKeeping(block_condition, cond_out, max);
        condition_input_buffers.resize(static_cast<std::size_t>(rows));
        condition_input_ptrs.resize(static_cast<std::size_t>(rows));
        condition_output_buffers.resize(static_cast<std::size_t>(cond_out));
        condition_output_ptrs.resize(static_cast<std::size_t>(cond_out));
        for (std::size_t c = 0; c < condition_input_buffers.size(); ++c) {
            condition_input_buffers[c].resize(static_cast<std::size_t>(max));
            // The pointer is taken after the resize, which may have moved the storage. Resizing
            // these buffers elsewhere would leave the pointers dangling.
            condition_input_ptrs[c] = condition_input_buffers[c].data();
        }
        for (std::size_t c = 0; c < condition_output_buffers.size(); ++c) {
            condition_output_buffers[c].resize(static_cast<std::size_t>(max));
            condition_output_ptrs[c] = condition_output_buffers[c].data();
        }
    } else {
        // Without a condition DSP this buffer must have the same row count as block_input, because
        // compute_condition copies the two as one run of values.
        ResizeKeeping(block_condition, rows, max);
    }
    for (LayerArray& array : layer_arrays) {
        array.set_max_buffer_size(max);
    }
    if (head) {
        head->set_max_buffer_size(max);
        ResizeKeeping(head_input, head->get_in_channels(), max);
    }
    // One pointer per channel, filled by process when it splits a long call.
    split_input_ptrs.resize(static_cast<std::size_t>(in_channels));
    split_output_ptrs.resize(static_cast<std::size_t>(out_channels));
}

void WaveNet::load_input(float** input, int num_frames)
{
    for (int c = 0; c < in_channels; ++c) {
        for (int t = 0; t < num_frames; ++t) {
            block_input(c, t) = input[c][t];
        }
    }
}

void WaveNet::compute_condition(int num_frames)
{
    const int rows = condition_input_channels();
    if (!condition_dsp) {
        // Eigen stores these matrices column by column and a column is one frame, so the first
        // rows * num_frames values are exactly the frames of this block.
        const long n = static_cast<long>(rows) * num_frames;
        std::copy_n(block_input.data(), n, block_condition.data());
        return;
    }
    // The condition DSP works on one array per channel, so the samples are copied out of the
    // matrix and its result is copied back in.
    for (int c = 0; c < rows; ++c) {
        for (int t = 0; t < num_frames; ++t) {
            condition_input_buffers[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)] = block_input(c, t);
        }
    }
    condition_dsp->process(condition_input_ptrs.data(), condition_output_ptrs.data(), num_frames);
    for (int c = 0; c < condition_dsp->get_out_channels(); ++c) {
        for (int t = 0; t < num_frames; ++t) {
            block_condition(c, t) = condition_output_buffers[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)];
        }
    }
}

void WaveNet::process(float** input, float** output, int num_frames)
{
    if (num_frames <= 0) {
        return;
    }
    // The buffers have no room yet, so the output is filled with zeros instead of being left
    // unset.
    if (max_buffer_size <= 0) {
        for (int c = 0; c < out_channels; ++c) {
            std::fill_n(output[c], num_frames, 0.0f);
        }
        return;
    }
    if (num_frames <= max_buffer_size) {
        process_block(input, output, num_frames);
        return;
    }
    // Longer calls are cut into pieces that fit the buffers: 150 frames with a maximum of 64 run
    // as 64, 64 and 22. The pieces must run in order, because the stages carry their history from
    // one to the next.
    for (int start = 0; start < num_frames; start += max_buffer_size) {
        const int n = std::min(max_buffer_size, num_frames - start);
        for (int c = 0; c < in_channels; ++c) {
            // The pointers are shifted into the caller's buffers, so splitting copies no samples.
            split_input_ptrs[static_cast<std::size_t>(c)] = input[c] + start;
        }
        for (int c = 0; c < out_channels; ++c) {
            split_output_ptrs[static_cast<std::size_t>(c)] = output[c] + start;
        }
        process_block(split_input_ptrs.data(), split_output_ptrs.data(), n);
    }
}

void WaveNet::process_block(float** input, float** output, int num_frames)
{
    load_input(input, num_frames);
    compute_condition(num_frames);
    for (std::size_t i = 0; i < layer_arrays.size(); ++i) {
        if (i == 0) {
            layer_arrays[0].process(block_input, block_condition, num_frames);
        } else {
            // Reads what the preceding array has just computed for this block, so the arrays must
            // run in ascending order. The condition is the same for all of them.
            const LayerArray& prev = layer_arrays[i - 1];
            layer_arrays[i].process(prev.get_layer_outputs(), block_condition, prev.get_head_outputs(), num_frames);
        }
    }
    const Eigen::MatrixXf& stack = layer_arrays.back().get_head_outputs();
    // Without a head, the scaled output of the last array is the result.
    if (!head) {
        for (int c = 0; c < out_channels; ++c) {
            for (int t = 0; t < num_frames; ++t) {
                output[c][t] = head_scale * stack(c, t);
            }
        }
        return;
    }
    const int rows = head->get_in_channels();
    // With a head, the scale is applied to its input and not to its output. Only the first
    // num_frames columns are written; the rest of the buffer may hold older samples.
    head_input.leftCols(num_frames) = head_scale * stack.topRows(rows).leftCols(num_frames);
    head->process(head_input, num_frames);
    const Eigen::MatrixXf& result = head->get_output();
    for (int c = 0; c < out_channels; ++c) {
        for (int t = 0; t < num_frames; ++t) {
            output[c][t] = result(c, t);
        }
    }
}

} // namespace nam::wavenet
