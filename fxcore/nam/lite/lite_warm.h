#pragma once
// Code and data ranges that the block drivers warm: a range whose end does
// not lie above its start becomes {dummy, 0}; a warm-up at offset o touches
// the range's line at o, clamped to its last line, so a schedule issues a
// fixed number of prefetches whatever the range's size.
#include "fxcore/nam/lite/nam23.h"

#include <algorithm>
#include <cstddef>

namespace nam_lite_fast {

inline CodeRange code_range(const void* start, const void* end, const void* dummy)
{
    const auto* a = static_cast<const char*>(start);
    const auto* b = static_cast<const char*>(end);
    if (a == nullptr || b == nullptr || b <= a) {
        return CodeRange{static_cast<const char*>(dummy), 0};
    }
    return CodeRange{a, static_cast<std::size_t>(b - a)};
}

// The line at offset o of a range, clamped to its last line.
[[gnu::always_inline]] inline const char* warm_line(const CodeRange& r, std::size_t o)
{
    const std::size_t last = r.bytes == 0 ? 0 : (r.bytes - 1) / 64 * 64;
    return r.start + std::min(o, last);
}

} // namespace nam_lite_fast
