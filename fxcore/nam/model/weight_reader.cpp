/*
 * Hands out consecutive stretches of a flat float list as pointers into the caller's own storage,
 * which must outlive their use.
 */
#include "fxcore/nam/model/weight_reader.h"

#include <stdexcept>
#include <string>

namespace nam {

const float* WeightReader::take(std::int64_t count)
{
    if (count < 0) {
        throw std::invalid_argument("Negative weight count: " + std::to_string(count));
    }
    // Negative counts are already refused, so the cast keeps the value.
    if (static_cast<std::uint64_t>(count) > remaining()) {
        throw std::runtime_error("Weight list too short: at least " + std::to_string(position() + count) +
                                 " values needed, " + std::to_string(size()) + " given");
    }
    const float* values = pos_;
    pos_ += count;
    return values;
}

} // namespace nam
