#pragma once
// Multichannel frame history of a convolution layer: each block is written
// once, read back at several lookbacks, and the recent past moves to the front
// when the storage runs out of room, so it never grows while audio runs.
#include <Eigen/Dense>

#include <cstdint>

namespace nam {

class FrameRing
{
public:
    using View = Eigen::Block<const Eigen::MatrixXf, Eigen::Dynamic, Eigen::Dynamic, true>;

    // The largest lookback any reader uses; set before reset.
    void set_max_lookback(std::int64_t lookback) { max_lookback = lookback; }
    std::int64_t get_max_lookback() const { return max_lookback; }

    // Sizes the storage for blocks of up to max_buffer_size frames and clears
    // the history to silence. Throws std::invalid_argument for negative sizes.
    void reset(int channels, int max_buffer_size_value);
    // Stores the first num_frames columns of input at the write position,
    // rewinding first when they would not fit. A block longer than the size
    // given to reset grows the storage, keeping the history.
    void write(const Eigen::Ref<const Eigen::MatrixXf>& input, int num_frames);
    // The block just written, delayed by lookback (0 to max_lookback) frames.
    View read(int num_frames, std::int64_t lookback) const
    {
        return storage.middleCols(write_pos - lookback, num_frames);
    }
    void advance(int num_frames) { write_pos += num_frames; }
    bool needs_rewind(int num_frames) const { return write_pos + num_frames > storage.cols(); }
    void rewind();

    // Column of the next block's first frame; the max_lookback columns before it are history.
    const float* write_column() const { return storage.data() + write_pos * storage.rows(); }
    std::int64_t get_write_pos() const { return write_pos; }
    int get_max_buffer_size() const { return max_buffer_size; }
    const Eigen::MatrixXf& get_storage() const { return storage; }

private:
    void grow(int num_frames);

    Eigen::MatrixXf storage;
    std::int64_t write_pos = 0;
    std::int64_t max_lookback = 0;
    int max_buffer_size = 0;
};

} // namespace nam
