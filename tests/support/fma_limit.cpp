/*
 * Supplies both halves of a speed limit: measured seconds per multiply-add, and multiply-adds per
 * 64-frame block. The unit count adds two filter banks to a model's block count. Multiplying count
 * by seconds gives the shortest time at that limit.
 */
#include "support/fma_limit.h"

#include "fxcore/nam/a2/a2_fast.h"

#include <algorithm>
#include <chrono>

uint64_t FmaLimit_MacsPerIteration(void)
{
#if defined(__aarch64__)
    return 12 * 4;
#else
    return 12 * 8;
#endif
}

double FmaLimit_SecondsPerMac(void)
{
    constexpr uint64_t kIterations = 100000;
    fma_limit_loop(kIterations);  // the clock steps up
    double best = 1.0;
    for (int run = 0; run < 30; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        fma_limit_loop(kIterations);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    // The divisor is all multiply-adds of one run, 100000 x 48 = 4800000 on aarch64.
    return best / double(kIterations * FmaLimit_MacsPerIteration());
}

uint64_t FmaLimit_A2BlockMacs(int layerCount, const int* kernelSizes)
{
    uint64_t perFrame = 3 + 48;
    for (int l = 0; l < layerCount; ++l)
        perFrame += 9 * uint64_t(kernelSizes[l]) + 3 + (l + 1 < layerCount ? 9 : 0);
    // Two layers of kernel size 3 give 51 + 39 + 30 = 120 per frame, so 7680 per block.
    return perFrame * 64;
}

uint64_t FmaLimit_BankMacs(int sections)
{
    return uint64_t(sections) * 5 * 64;
}

uint64_t FmaLimit_DazUnitMacs(bool rig, int sections)
{
    constexpr int kCabTaps = 1024;  // the rig's cabinet filter
    namespace amp = nam::wavenet::amp_a2_fast;
    namespace head = nam::wavenet::head_a2_fast;
    const uint64_t banks = 2 * FmaLimit_BankMacs(sections);
    // The cabinet alone adds 1024 x 64 = 65536.
    if (rig)
        return FmaLimit_A2BlockMacs(amp::kA2LayerCount, amp::kA2KernelSizes) + uint64_t(kCabTaps) * 64 + banks;
    return FmaLimit_A2BlockMacs(head::kA2LayerCount, head::kA2KernelSizes) + banks;
}
