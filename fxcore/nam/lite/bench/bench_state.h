#pragma once
// The benchmark's state: its 2 MB work area, the visiting order of the
// memory-latency section and its own Lite model, prepared once per process;
// and the timing procedure of the clock calibration and of the instruction
// and memory sections.
#include "fxcore/nam/model/dsp.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nam_lite_fast {

struct BenchState
{
    std::vector<std::uint64_t> work; // 262,656 words (2 MB + 4 KB)
    unsigned char* work_area = nullptr; // first 4 KB boundary inside work
    std::vector<std::uint32_t> chase_order; // one entry per 64-byte line of 2 MB
    std::unique_ptr<nam::DSP> model;
};

constexpr std::size_t kBenchWorkWords = 262656;
constexpr std::size_t kBenchWorkBytes = 2u << 20;
constexpr std::size_t kBenchChaseLines = 32768;
constexpr std::size_t kBenchWeights = 1871;

extern double g_BenchTimerHz;       // generic timer frequency, set by each run
extern double g_BenchCyclesPerTick; // processor cycles per timer tick, set by the calibration
extern BenchState g_BenchState;
extern bool g_BenchPrepared;
extern float g_BenchInput[64];
extern float g_BenchOutput[64];

// Fills g_BenchState once per process (also when it failed); prints one line
// per missing part.
void bench_prepare();
// The benchmark model's 1871 weights (the same in every process).
std::vector<float> bench_weights();

// A timed loop: runs `passes` passes starting from `arg` and returns the
// argument of its next call (a walking pointer goes on where it stopped).
using BenchLoop = std::uintptr_t (*)(std::uint64_t passes, std::uintptr_t arg);

struct BenchTiming
{
    std::uint64_t min_ticks;
    std::uint64_t passes;
};

// Grows the pass count by 8 until a timing is near 100 us, scales it to
// 100 us (1 to 1,048,576 passes) and returns the least of 21 timings.
BenchTiming bench_time_loop(BenchLoop loop, std::uintptr_t* arg);

namespace testing {
// Makes the work-area or the model allocation of bench_prepare fail.
void fail_prepare(bool work, bool model);
// Forgets the preparation (and frees what it made).
void forget_prepare();
} // namespace testing

} // namespace nam_lite_fast
