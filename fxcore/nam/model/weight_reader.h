#pragma once
// Read position in a model's flat weight list. Every layer takes its values
// through it; a list that ends too early is refused before anything past its
// end is read, and the position never passes the end.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nam {

class WeightReader
{
public:
    WeightReader(const float* data, std::size_t size) noexcept : begin_(data), pos_(data), end_(data + size) {}
    explicit WeightReader(const std::vector<float>& weights) noexcept : WeightReader(weights.data(), weights.size()) {}
    WeightReader(std::vector<float>&&) = delete;

    // The next `count` values; the position moves past them. Throws
    // std::runtime_error (position unchanged) when fewer than `count` are left.
    const float* take(std::int64_t count);
    float next() { return *take(1); }

    std::size_t position() const noexcept { return static_cast<std::size_t>(pos_ - begin_); }
    std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
    std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - pos_); }
    bool at_end() const noexcept { return pos_ == end_; }

private:
    const float* begin_;
    const float* pos_;
    const float* end_;
};

} // namespace nam
