#pragma once
// The timed loop of the NAM amp benchmarks: unit 0 with bass, middle and
// treble off centre, a 64-sample sine at both inputs, one period (after the
// audio side's service) per iteration. Given the model's multiply-adds per
// block, "fma_ratio" is the period's time (the fastest mean over batches of
// 16) over theirs at the machine's FMA limit measured in the same run.
#include "nam_unit_rig.h"
#include "support/fma_limit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

inline void NamBench_RunPeriods(benchmark::State& state, uint64_t modelMacs = 0)
{
    const double perMac = modelMacs ? FmaLimit_SecondsPerMac() : 0.0;
    FmaLimitTimer timer;
    NamUnitRig rig(0);
    rig.prm[4] = 70;
    rig.prm[5] = 35;
    rig.prm[6] = 60;
    rig.Init();
    std::vector<float> in(64);
    for (int i = 0; i < 64; ++i)
        in[i] = 0.3f * std::sin(0.37f * float(i));
    for (auto _ : state) {
        NamRig_Service();
        rig.Period(in.data(), in.data());
        benchmark::DoNotOptimize(rig.buf);
        timer.Tick();
    }
    if (modelMacs)
        state.counters["fma_ratio"] = timer.Fastest() / (double(modelMacs) * perMac);
}
