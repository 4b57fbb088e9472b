#pragma once
// State of the Linear model's FFT path: uniform partitions of block_size taps
// after a direct head, a frequency-domain delay line per channel and an
// overlap-add ring of pending tail output.
#include <unsupported/Eigen/FFT>

#include <complex>
#include <cstdint>
#include <vector>

namespace nam::linear {

using Spectrum = std::vector<std::complex<float>>;

struct FftChannelState
{
    std::vector<float> block;
    std::vector<Spectrum> spectra_history;
    std::vector<float> ring;
    int fill = 0;
    int history_index = 0;
};

struct FftState
{
    Eigen::FFT<float> fft;
    int block_size = 0;
    int fft_size = 0;
    int head_size = 0;
    int num_partitions = 0;
    int ring_size = 0;
    std::int64_t position = 0;
    std::vector<Spectrum> partition_spectra;
    std::vector<FftChannelState> channels;
    Spectrum accumulator;
    std::vector<float> time_buffer;
};

// Block size for a receptive field: 256 up to 2048 taps, 512 up to 8192, else 1024.
int FftBlockSize(int receptive_field);

} // namespace nam::linear
