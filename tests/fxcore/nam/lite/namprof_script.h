#pragma once
// A scripted 24 MHz clock (1 us per read) and one scripted measured call that
// ends every section and event row in the order of the model's generic path.
#include "fxcore/nam/lite/lite_arch_testing.h"
#include "fxcore/nam/lite/namprof.h"

#include <atomic>
#include <cstdint>

namespace namprof_script {

inline std::atomic<std::uint64_t> g_now{1000000};
inline std::atomic<std::uint64_t> g_step{24};

inline std::uint64_t Tick()
{
    return g_now.fetch_add(g_step.load()) + g_step.load();
}

struct ClockScope
{
    ClockScope() { nam_lite_fast::arch::testing::script_clock(Tick, 24000000); }
    ~ClockScope() { nam_lite_fast::arch::testing::real_clock(); }
};

// One call; the output section takes output_us microseconds.
inline void Call(int frames, std::uint32_t mirrors, int output_us = 1)
{
    using namespace nam_lite_fast;
    NamProfBlock b;
    std::uint64_t start = 0;
    if (!namprof_call_begin(&b, &start)) {
        return;
    }
    namprof_mark(&b, &b.section[kSecInput]);
    namprof_row(&b, b.pmu_extra[kExtraInput]);
    for (int l = 0; l < kLiteLayers; ++l) {
        namprof_mark(&b, &b.ring[l]);
        namprof_mark(&b, &b.taps[l]);
        namprof_mark(&b, &b.last[l]);
        namprof_row(&b, b.pmu_layer[l]);
    }
    namprof_mark(&b, &b.section[kSecHead]);
    namprof_row(&b, b.pmu_extra[kExtraHead]);
    g_step.store(24 * output_us);
    namprof_mark(&b, &b.section[kSecOutput]);
    g_step.store(24);
    namprof_row(&b, b.pmu_extra[kExtraOutput]);
    namprof_call_end(&b, start, frames, mirrors);
}

} // namespace namprof_script
