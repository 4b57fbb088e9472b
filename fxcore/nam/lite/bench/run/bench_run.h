#pragma once
// The benchmark run: the report in its fixed order, the clock calibration
// and section C (one 64-frame block of the model per method, warm and cold).
#include <cstdint>

namespace nam_lite_fast {

// Clears the C set (all but its event group) and records 200 warm blocks.
void bench_time_block_warm();
// The same with 100 blocks, each after an eviction; lowers *evict_min_ticks
// to the shortest eviction seen.
void bench_time_block_cold(std::uint64_t* evict_min_ticks);
// Section C's signal into g_BenchInput: a sine with noise from a fixed seed.
void bench_fill_input();
// The whole benchmark, printed to standard output.
void bench_run();

namespace testing {
// The timer frequency register as bench_run reads it (value < 0: the real one).
void script_timer_frequency(std::int64_t value);
// Makes the named section throw inside its group ('C', 'F' or 'G'; 0: none).
void throw_in_section(char section);
} // namespace testing

} // namespace nam_lite_fast
