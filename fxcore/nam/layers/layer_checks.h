/*
 * Rejects shapes a grouped convolution cannot have, throwing std::invalid_argument for values out
 * of range and std::runtime_error for channel counts the groups do not divide. Zero channels and a
 * zero buffer size pass.
 */
#pragma once
// Shape checks shared by the convolution layers.
#include <stdexcept>
#include <string>

namespace nam::detail {

inline void CheckLayerChannels(int in_channels, int out_channels, int num_groups)
{
    // Must come first: zero groups would make the remainders below divide by zero.
    if (num_groups < 1) {
        throw std::invalid_argument("numGroups (" + std::to_string(num_groups) + ") must be at least 1");
    }
    // The remainder test alone would let negatives through, as -4 % 2 is 0.
    if (in_channels < 0) {
        throw std::invalid_argument("in_channels (" + std::to_string(in_channels) + ") must not be negative");
    }
    if (out_channels < 0) {
        throw std::invalid_argument("out_channels (" + std::to_string(out_channels) + ") must not be negative");
    }
    if (in_channels % num_groups != 0) {
        throw std::runtime_error("in_channels (" + std::to_string(in_channels) + ") must be divisible by numGroups (" +
                                 std::to_string(num_groups) + ")");
    }
    if (out_channels % num_groups != 0) {
        throw std::runtime_error("out_channels (" + std::to_string(out_channels) +
                                 ") must be divisible by numGroups (" + std::to_string(num_groups) + ")");
    }
}

inline void CheckBufferSize(int max_buffer_size)
{
    if (max_buffer_size < 0) {
        throw std::invalid_argument("max_buffer_size (" + std::to_string(max_buffer_size) + ") must not be negative");
    }
}

} // namespace nam::detail
