#pragma once
// The per-thread event counter set of the load measurement: five processor
// events (cycles, instructions, L1D, L2D and L1I refills; user space only) as
// one group bound to the thread that opened it. Nothing here prints: failures
// leave a text for the report.
#include <cstdint>

namespace nam_lite_fast {

bool pmu_open();
bool pmu_is_open();
// The five counts in event order (0 for an event without a counter).
bool pmu_read(std::uint64_t values[5]);
void pmu_close();
bool pmu_has_event(int event);
const char* pmu_event_name(int event);
const char* pmu_last_error();

} // namespace nam_lite_fast
