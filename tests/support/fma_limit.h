#pragma once
// The machine's multiply-add limit: twelve independent FMA chains of one
// vector register each, held in registers by an assembly loop (an array of
// C++ accumulators is spilled around the clock calls and runs far slower).
#include <chrono>
#include <cstdint>

extern "C" void fma_limit_loop(uint64_t iterations);

// Multiply-adds one pass of the loop does (12 chains x the vector's lanes).
uint64_t FmaLimit_MacsPerIteration(void);

// Seconds one multiply-add takes at that limit: the fastest of several timed
// runs of the loop (the machine is shared: the minimum is the figure).
double FmaLimit_SecondsPerMac(void);

// Multiply-adds of one 64-frame block of the three-channel A2 model with the
// given layer kernel sizes: the input's three channels, per layer 9·k taps,
// the three conditioning weights and, below the last layer, the 3x3 mix; the
// 48-weight head.
uint64_t FmaLimit_A2BlockMacs(int layerCount, const int* kernelSizes);

// Multiply-adds of one 64-frame block through a filter bank of the given
// sections (five per section and frame).
uint64_t FmaLimit_BankMacs(int sections);

// Multiply-adds of one period of a DAZ unit with pre and post banks of the
// given sections: rig (the amp model and the 1024-tap cabinet) or head.
uint64_t FmaLimit_DazUnitMacs(bool rig, int sections);

// The fastest mean time of a pass over batches of 16 passes of a benchmark
// loop: Tick() once per pass. On a shared machine the quiet stretches give
// the figure that compares with the limit.
class FmaLimitTimer {
public:
    void Tick(void)
    {
        if (++count_ < 16)
            return;
        const auto now = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(now - start_).count() / double(count_);
        if (started_ && (fastest_ < 0.0 || s < fastest_))
            fastest_ = s;
        started_ = true;
        start_ = now;
        count_ = 0;
    }
    double Fastest(void) const { return fastest_; }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    int count_ = 0;
    bool started_ = false;
    double fastest_ = -1.0;
};
