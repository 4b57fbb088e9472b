#pragma once
// Calls a micro-benchmark kernel through its pointer with v8-v15 set to
// sentinels and keeps x0-x3 and v0-v31 as the kernel left them (aarch64).
#include "fxcore/nam/lite/bench/bench_table.h"

#include <cstdint>

struct BenchCallOut {
    uint64_t x[4];
    float v[32][4];
};

extern "C" void bench_call(BenchKernel kernel, uint64_t passes, float* data, BenchCallOut* out,
                           const uint64_t sentinels[16]);

// No landing pad: a branch through a register into it traps on a guarded page.
extern "C" void bench_no_landing_pad(uint64_t passes, float* data);
