// The Linear model's FFT path: a direct head of H taps per sample and a tail
// convolved per block of B frames in the frequency domain. A finished block's
// tail result lands in the ring from the next frame on, so nothing is late.
#include "fxcore/nam/layers/linear.h"
#include "fxcore/nam/layers/linear_fft.h"

#include <Eigen/Dense>

#include <algorithm>

namespace nam {

namespace linear {

int FftBlockSize(int receptive_field)
{
    if (receptive_field <= 2048) {
        return 256;
    }
    if (receptive_field <= 8192) {
        return 512;
    }
    return 1024;
}

} // namespace linear

// Splits the kernel into a head and transformed partitions, and gives each filtered channel an
// empty history. Replacing fft_state drops pending tail output, so the tail restarts from silence.
void Linear::prepare_fft()
{
    auto state = std::make_unique<linear::FftState>();
    const int rf = receptive_field;
    const int b = linear::FftBlockSize(rf);
    // A block of b samples convolved with b taps gives 2b - 1 values, so length 2b holds them with
    // no circular wrap.
    const int n = 2 * b;
    state->block_size = b;
    state->fft_size = n;
    // Writes reach at most 2b - 1 frames past the current position, so pending output never wraps
    // onto itself.
    state->ring_size = 4 * b;
    if (rf <= b) {
        state->head_size = rf;
        state->num_partitions = 0;
    } else {
        state->head_size = b;
        // Equals (rf - b) / b rounded up. For rf 600 and b 256 the head takes taps 0 to 255, and
        // (600 - 1) / 256 = 2 partitions take 256 to 511 and 512 to 599.
        state->num_partitions = (rf - 1) / b;
    }
    state->position = 0;
    const int h = state->head_size;
    const int p_count = state->num_partitions;

    // The last h entries of the reversed kernel: kernel[h - 1] down to kernel[0], in time order
    // for the dot product.
    head_weight.assign(kernel.rend() - h, kernel.rend());

    std::vector<float> work(n);
    state->partition_spectra.assign(p_count, linear::Spectrum(n));
    for (int p = 0; p < p_count; ++p) {
        std::fill(work.begin(), work.end(), 0.0f);
        const int first = h + p * b;
        const int count = std::min(b, rf - first);
        std::copy_n(kernel.begin() + first, count, work.begin());
        state->fft.fwd(state->partition_spectra[p].data(), work.data(), n);
    }

    const int filtered = std::min(in_channels, out_channels);
    state->channels.resize(filtered);
    for (linear::FftChannelState& channel : state->channels) {
        channel.block.assign(n, 0.0f);
        channel.spectra_history.assign(p_count, linear::Spectrum(n));
        channel.ring.assign(state->ring_size, 0.0f);
        channel.fill = 0;
        channel.history_index = 0;
    }
    state->accumulator.assign(n, {0.0f, 0.0f});
    state->time_buffer.assign(n, 0.0f);

    if (p_count >= 1) { // leaves the plans and work buffers for length n cached
        std::fill(work.begin(), work.end(), 0.0f);
        state->fft.fwd(state->accumulator.data(), work.data(), n);
        state->fft.inv(state->time_buffer.data(), state->accumulator.data(), n);
        std::fill(state->accumulator.begin(), state->accumulator.end(), std::complex<float>(0.0f, 0.0f));
        std::fill(state->time_buffer.begin(), state->time_buffer.end(), 0.0f);
    }
    fft_state = std::move(state);
}

void Linear::process_fft(float** input, float** output, int num_frames)
{
    linear::FftState& state = *fft_state;
    const int filtered = std::min(in_channels, out_channels);
    const int h = state.head_size;
    const Eigen::Map<const Eigen::VectorXf> head(head_weight.data(), h);
    // Goes frame by frame because a block can fill at any point within a call; fill and position
    // persist, so block boundaries do not depend on call lengths.
    for (int i = 0; i < num_frames; ++i) {
        for (int c = 0; c < filtered; ++c) {
            linear::FftChannelState& channel = state.channels[c];
            const std::int64_t slot = state.position % state.ring_size;
            const float tail = channel.ring[slot];
            // Cleared once read, since the slot comes round again ring_size frames later and
            // results are added into it.
            channel.ring[slot] = 0.0f;
            const float* window = input_buffers[c].data() + input_buffer_offset - h + 1 + i;
            const float direct = head.dot(Eigen::Map<const Eigen::VectorXf>(window, h));
            output[c][i] = (bias + tail) + direct;
            if (state.num_partitions > 0) {
                // Only the first half of block is filled; the second stays zero as padding.
                channel.block[channel.fill++] = input[c][i];
                if (channel.fill == state.block_size) {
                    process_fft_block(c);
                }
            }
        }
        for (int c = filtered; c < out_channels; ++c) {
            output[c][i] = 0.0f;
        }
        ++state.position;
    }
}

// Overlap-add with a frequency-domain delay line: the finished block's spectrum joins the history,
// partition p multiplies the spectrum from p blocks back, and one inverse transform serves the
// whole sum. Called only with at least one partition, which the index arithmetic needs.
void Linear::process_fft_block(int c)
{
    linear::FftState& state = *fft_state;
    linear::FftChannelState& channel = state.channels[c];
    const int n = state.fft_size;
    const int p_count = state.num_partitions;

    state.fft.fwd(channel.spectra_history[channel.history_index].data(), channel.block.data(), n);
    std::fill(state.accumulator.begin(), state.accumulator.end(), std::complex<float>(0.0f, 0.0f));
    for (int p = 0; p < p_count; ++p) {
        // With 3 partitions and history_index 0, p = 1 gives -1, wrapped to 2, the previous block.
        int q = channel.history_index - p;
        if (q < 0) {
            q += p_count;
        }
        const std::complex<float>* a = channel.spectra_history[q].data();
        const std::complex<float>* b = state.partition_spectra[p].data();
        std::complex<float>* acc = state.accumulator.data();
        for (int k = 0; k < n; ++k) {
            const float re = a[k].real() * b[k].real() - a[k].imag() * b[k].imag();
            const float im = b[k].real() * a[k].imag() + a[k].real() * b[k].imag();
            acc[k] = {acc[k].real() + re, acc[k].imag() + im};
        }
    }
    state.fft.inv(state.time_buffer.data(), state.accumulator.data(), n);

    // First frame the tail affects: block start plus head length. With both sizes 256 and position
    // 255 it is 255 - 256 + 1 + 256 = 256, the very next frame, whose slot is still unread.
    const std::int64_t start = state.position - state.block_size + 1 + state.head_size;
    for (int k = 0; k < n - 1; ++k) {
        channel.ring[(start + k) % state.ring_size] += state.time_buffer[k];
    }
    std::fill_n(channel.block.begin(), state.block_size, 0.0f);
    channel.history_index = (channel.history_index + 1) % p_count;
    channel.fill = 0;
}

} // namespace nam
