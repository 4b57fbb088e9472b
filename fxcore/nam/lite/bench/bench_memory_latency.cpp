/*
 * Measures load latency by following pointers through the work area, where each load supplies the
 * address of the next. For each size it links the lines into one shuffled cycle, walks a lap
 * untimed to bring them into the caches, then times further walking from where the lap ended.
 * Sizes ascend, so the first one beyond the work area ends the section.
 */
#include "fxcore/nam/lite/bench/bench_memory_latency.h"

#include "fxcore/nam/lite/bench/bench_state.h"

#include <cstdio>
#include <utility>

namespace nam_lite_fast {

namespace {

constexpr std::uint32_t kSizesKb[] = {8, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 1024, 2048};

// Handing back the last pointer lets the next timing continue the cycle instead of walking the
// same opening lines again.
std::uintptr_t ChaseLoop(std::uint64_t passes, std::uintptr_t p)
{
    return reinterpret_cast<std::uintptr_t>(bench_pointer_chase(reinterpret_cast<void*>(p), passes));
}

} // namespace

// Portable form: each load waits for the one before; the barrier keeps the
// compiler from merging or reordering the steps.
void* bench_pointer_chase(void* p, std::uint64_t n)
{
    for (std::uint64_t i = 0; i < n; ++i) {
        for (int s = 0; s < 16; ++s) {
            p = *static_cast<void* volatile*>(p);
            __asm__ __volatile__("" : "+r"(p) : : "memory");
        }
    }
    return p;
}

// Needs 1 to kBenchChaseLines lines: with 0, lines - 1 would wrap around.
void bench_chase_build(std::uint32_t lines)
{
    std::uint32_t* order = g_BenchState.chase_order.data();
    unsigned char* area = g_BenchState.work_area;
    for (std::uint32_t i = 0; i < lines; ++i) {
        order[i] = i;
    }
    std::uint32_t s = 625341585u;
    for (std::uint32_t i = lines - 1; i >= 1; --i) {
        s = s * 1664525u + 1013904223u;
        // Scales the 32-bit state to 0..i by a 64-bit product: s = 2^31 with i = 7 gives 4.
        const auto j = static_cast<std::uint32_t>((static_cast<std::uint64_t>(s) * (i + 1)) >> 32);
        std::swap(order[i], order[j]);
    }
    for (std::uint32_t q = 0; q < lines; ++q) {
        // Linking neighbours in the order, with the last back to the first, yields a single cycle
        // for any shuffle: order 2, 0, 1 links 2 to 0, 0 to 1 and 1 to 2.
        void** line = reinterpret_cast<void**>(area + 64 * static_cast<std::size_t>(order[q]));
        *line = area + 64 * static_cast<std::size_t>(order[(q + 1) % lines]);
    }
}

std::uint64_t bench_chase_lap_passes(std::uint32_t lines)
{
    // 8 KB has 128 lines, so 8 passes of 16 loads visit each line once.
    return lines < 16 ? 1 : lines / 16;
}

void bench_memory_latency()
{
    std::printf("\nB. ポインタをたどる読み出しの待ち時間（64B おきにランダムな順で 1 周。次の読み出しは前の結果を待つ）\n");
    std::printf("   待ちが段になって増えるところが L1 / L2 の容量（ページは 4KB なので TLB の取り直しも含む）\n");
    std::printf("  作業領域  サイクル      ns\n");
    std::fflush(stdout);
    for (std::uint32_t kb : kSizesKb) {
        const std::size_t bytes = static_cast<std::size_t>(kb) * 1024;
        if (bytes > kBenchWorkBytes) {
            break;
        }
        const auto lines = static_cast<std::uint32_t>(bytes / 64);
        bench_chase_build(lines);
        void* p = g_BenchState.work_area + 64 * static_cast<std::size_t>(g_BenchState.chase_order[0]);
        p = bench_pointer_chase(p, bench_chase_lap_passes(lines));
        std::uintptr_t arg = reinterpret_cast<std::uintptr_t>(p);
        const BenchTiming t = bench_time_loop(ChaseLoop, &arg);
        // 2400 ticks for 1000 passes are 0.15 ticks per load, or 6.25 ns at 24 MHz.
        const double per_load = static_cast<double>(t.min_ticks) / 16.0 / static_cast<double>(t.passes);
        std::printf("%7u KB %9.1f %7.1f\n", kb, per_load * g_BenchCyclesPerTick, per_load / g_BenchTimerHz * 1e9);
        std::fflush(stdout);
    }
}

} // namespace nam_lite_fast
