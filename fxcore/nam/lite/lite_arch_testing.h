#pragma once
// Test entries of the architecture seam: a scripted clock and DCZID_EL0, the
// count of real register reads, and the record of hints and line clears made
// by sources built with NAM_LITE_RECORD_TOUCHES.
#include "fxcore/nam/lite/lite_arch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nam_lite_fast::arch::testing {

// tick() returns script() while set; hz 0 keeps the real frequency.
void script_clock(std::uint64_t (*script)(), std::uint64_t hz);
void real_clock();
// value < 0: the real register.
void script_dczid(std::int64_t value);
// How often the DCZID value was read (scripted or not).
std::uint64_t dczid_reads();

// Recording of touches: start clears the record; take returns it and stops.
void record_start();
std::vector<Touch> record_take();

} // namespace nam_lite_fast::arch::testing
