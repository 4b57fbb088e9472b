/*
 * Supplies the behaviour that models inherit: pass-through processing, a reset with optional
 * prewarm, and a sliding input history. A reset stores the rate, sizes the storage and then
 * prewarms by sending silence through the virtual process. For a history model, update_buffers
 * writes the new block at input_buffer_offset, behind the receptive_field samples that precede it,
 * and advance_input_buffer moves the offset on afterwards. When the next block would run past the
 * end, the recent history is first moved to the front.
 */
#include "fxcore/nam/model/dsp.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nam {

thread_local bool prewarm_on_reset_default = true;

namespace {

// Smallest power of two (at least 2) not below `minimum`.
std::size_t GrownLength(std::int64_t minimum)
{
    std::size_t length = 2;
    while (static_cast<std::int64_t>(length) < minimum) {
        length *= 2;
    }
    return length;
}

} // namespace

DSP::DSP(int in_channels_value, int out_channels_value, double expected_sample_rate_value)
    : expected_sample_rate(expected_sample_rate_value),
      prewarm_on_reset(prewarm_on_reset_default),
      in_channels(in_channels_value),
      out_channels(out_channels_value)
{
    if (in_channels < 1 || out_channels < 1) {
        throw std::runtime_error("Channel counts must be positive");
    }
}

void DSP::prewarm()
{
    if (max_buffer_size == 0) {
        // Goes through the virtual setter so that a derived model also sizes its storage before
        // process runs.
        set_max_buffer_size(4096);
    }
    const int samples = prewarm_samples();
    if (samples <= 0) {
        return;
    }
    const int block = std::max(max_buffer_size, 1);
    std::vector<std::vector<float>> in_data(in_channels, std::vector<float>(block, 0.0f));
    std::vector<std::vector<float>> out_data(out_channels, std::vector<float>(block, 0.0f));
    std::vector<float*> in_ptrs(in_channels);
    std::vector<float*> out_ptrs(out_channels);
    for (int c = 0; c < in_channels; ++c) {
        in_ptrs[c] = in_data[c].data();
    }
    for (int c = 0; c < out_channels; ++c) {
        out_ptrs[c] = out_data[c].data();
    }
    // Only whole blocks run, so the count rounds up: 5000 samples in blocks of 4096 process 8192
    // frames.
    for (long done = 0; done < samples; done += block) {
        process(in_ptrs.data(), out_ptrs.data(), block);
    }
}

void DSP::process(float** input, float** output, int num_frames)
{
    if (num_frames < 1) {
        return;
    }
    // With 1 input and 2 outputs, channel 0 is copied and channel 1 is silenced. memcpy requires
    // that input and output do not overlap.
    const int shared = std::min(in_channels, out_channels);
    for (int c = 0; c < shared; ++c) {
        std::memcpy(output[c], input[c], sizeof(float) * num_frames);
    }
    for (int c = shared; c < out_channels; ++c) {
        std::fill_n(output[c], num_frames, 0.0f);
    }
}

void DSP::reset(double sample_rate, int max_buffer_size_value)
{
    external_sample_rate = sample_rate;
    // Sizing comes first because prewarm takes its block length from max_buffer_size.
    set_max_buffer_size(max_buffer_size_value);
    if (prewarm_on_reset.load(std::memory_order_acquire)) {
        prewarm();
    }
}

void DSP::set_prewarm_on_reset(bool prewarm)
{
    prewarm_on_reset.store(prewarm, std::memory_order_release);
}

void DSP::set_max_buffer_size(int max_buffer_size_value)
{
    max_buffer_size = max_buffer_size_value;
}

double DSP::get_loudness() const
{
    if (!loudness) {
        throw std::runtime_error("Asked for loudness of a model that doesn't know how loud it is!");
    }
    return *loudness;
}

void DSP::set_loudness(double loudness_value)
{
    loudness = loudness_value;
}

void DSP::reset_and_prewarm(double sample_rate, int max_buffer_size_value)
{
    const bool previous = prewarm_on_reset.load(std::memory_order_acquire);
    // Set and restored through the virtual setter, so a model that forwards the flag to submodels
    // has theirs switched too. Those then end with this model's previous flag.
    set_prewarm_on_reset(true);
    try {
        reset(sample_rate, max_buffer_size_value);
    } catch (...) {
        set_prewarm_on_reset(previous);
        throw;
    }
    set_prewarm_on_reset(previous);
}

Buffer::Buffer(int in_channels_value, int out_channels_value, int receptive_field_value,
               double expected_sample_rate_value)
    : DSP(in_channels_value, out_channels_value, expected_sample_rate_value)
{
    set_receptive_field(receptive_field_value, 32 * receptive_field_value);
}

void Buffer::set_max_buffer_size(int max_buffer_size_value)
{
    DSP::set_max_buffer_size(max_buffer_size_value);
    presize_buffers();
}

void Buffer::set_receptive_field(int receptive_field_value)
{
    set_receptive_field(receptive_field_value, 32 * receptive_field_value);
}

void Buffer::set_receptive_field(int receptive_field_value, int input_buffer_size)
{
    receptive_field = receptive_field_value;
    input_buffers.resize(in_channels);
    for (auto& buffer : input_buffers) {
        buffer.resize(input_buffer_size);
        std::fill(buffer.begin(), buffer.end(), 0.0f);
    }
    outputs.resize(out_channels);
    // Writing starts after receptive_field zeros, so the first block already has a full, silent
    // history in front of it.
    input_buffer_offset = receptive_field;
    presize_buffers();
}

// Room for blocks of max_buffer_size frames, with the rule update_buffers uses
// for growth, so that those blocks never allocate. Kept history stays.
void Buffer::presize_buffers()
{
    if (max_buffer_size <= 0) {
        return;
    }
    // With receptive_field 100 and blocks of 64 the minimum is 100 + 2048 = 2148, so a shorter
    // buffer grows to 4096.
    const std::int64_t minimum = receptive_field + 32 * static_cast<std::int64_t>(max_buffer_size);
    for (auto& buffer : input_buffers) {
        if (static_cast<std::int64_t>(buffer.size()) < minimum) {
            buffer.resize(GrownLength(minimum), 0.0f);
        }
    }
    for (auto& output : outputs) {
        output.reserve(max_buffer_size);
    }
}

void Buffer::update_buffers(float** input, int num_frames)
{
    const std::int64_t minimum = receptive_field + 32 * static_cast<std::int64_t>(num_frames);
    for (auto& buffer : input_buffers) {
        if (static_cast<std::int64_t>(buffer.size()) < minimum) {
            // Growth here clears the history, whereas presize_buffers keeps it; the write offset
            // does not change.
            buffer.resize(GrownLength(minimum));
            std::fill(buffer.begin(), buffer.end(), 0.0f);
        }
    }
    // Checked before the copy, so that a block is stored in one piece and memcpy stays inside the
    // buffer.
    if (!input_buffers.empty() &&
        input_buffer_offset + num_frames > static_cast<std::int64_t>(input_buffers[0].size())) {
        rewind_buffers();
    }
    if (num_frames > 0) {
        for (std::size_t c = 0; c < input_buffers.size(); ++c) {
            std::memcpy(input_buffers[c].data() + input_buffer_offset, input[c], sizeof(float) * num_frames);
        }
    }
    for (auto& output : outputs) {
        output.resize(std::max(num_frames, 0));
        std::fill(output.begin(), output.end(), 0.0f);
    }
}

void Buffer::rewind_buffers()
{
    if (!input_buffers.empty() && receptive_field >= 1) {
        for (auto& buffer : input_buffers) {
            // memmove is needed because source and target overlap when the offset is below twice
            // receptive_field. With receptive_field 100, length 4096 and blocks of 64, the offset
            // reaches 4068; 4068 + 64 exceeds 4096, so samples 3968 to 4067 move to 0 to 99 and
            // writing resumes at 100.
            std::memmove(buffer.data(), buffer.data() + (input_buffer_offset - receptive_field),
                         sizeof(float) * receptive_field);
        }
    }
    input_buffer_offset = receptive_field;
}

} // namespace nam
