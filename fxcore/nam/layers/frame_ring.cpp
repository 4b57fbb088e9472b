/*
 * Keeps a layer's recent frames in one column-major matrix, with the history in the columns before
 * write_pos. After a reset, each block is written, read at its lookbacks and then advanced past;
 * reads must come before the advance, since they count back from write_pos. When a block would run
 * past the last column, write first moves the history to the front.
 */
#include "fxcore/nam/layers/frame_ring.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace nam {

void FrameRing::reset(int channels, int max_buffer_size_value)
{
    if (channels < 0 || max_buffer_size_value < 0 || max_lookback < 0) {
        throw std::invalid_argument("Frame ring sizes must not be negative (channels " + std::to_string(channels) +
                                    ", max_buffer_size " + std::to_string(max_buffer_size_value) +
                                    ", max_lookback " + std::to_string(max_lookback) + ")");
    }
    max_buffer_size = max_buffer_size_value;
    // One max_lookback holds the history; the second keeps write_pos beyond 2 * max_lookback
    // whenever a write has to rewind. With 64 frames and lookback 10 there are 84 columns: the
    // first block fills 10 to 73, and a second rewinds, as 74 + 64 > 84.
    storage.resize(channels, max_buffer_size + 2 * max_lookback);
    storage.setZero();
    write_pos = max_lookback;
}

void FrameRing::write(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames)
{
    if (num_frames <= 0) {
        return;
    }
    if (num_frames > max_buffer_size) {
        grow(num_frames);
    }
    if (needs_rewind(num_frames)) {
        rewind();
    }
    const Eigen::Index rows = storage.rows();
    if (rows == 0) {
        return;
    }
    float* dest = storage.data() + write_pos * rows;
    // Matching strides mean contiguous columns, so one copy does; a Ref into a taller matrix needs
    // one copy per column.
    if (input.outerStride() == rows) {
        std::memcpy(dest, input.data(), sizeof(float) * rows * num_frames);
        return;
    }
    for (int f = 0; f < num_frames; ++f) {
        std::memcpy(dest + f * rows, input.data() + f * input.outerStride(), sizeof(float) * rows);
    }
}

void FrameRing::rewind()
{
    if (max_lookback > 0 && storage.rows() > 0) {
        const Eigen::Index rows = storage.rows();
        // Source starts at or after column max_lookback, so the ranges never overlap.
        std::memmove(storage.data(), storage.data() + (write_pos - max_lookback) * rows,
                     sizeof(float) * rows * max_lookback);
    }
    write_pos = max_lookback;
}

// Out of contract (a block longer than the ring was sized for): new storage
// for the longer block, with the history carried over.
void FrameRing::grow(int num_frames)
{
    Eigen::MatrixXf grown = Eigen::MatrixXf::Zero(storage.rows(), num_frames + 2 * max_lookback);
    if (max_lookback > 0 && storage.rows() > 0) {
        grown.leftCols(max_lookback) = storage.middleCols(write_pos - max_lookback, max_lookback);
    }
    storage.swap(grown);
    write_pos = max_lookback;
    max_buffer_size = num_frames;
}

} // namespace nam
