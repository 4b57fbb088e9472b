// One splash frame pair's render (both panels' bands, without the SPI
// writes) and one LED render, as a share of its 10 ms period.
#include "panelfw/Core/led.h"
#include "panelfw/Core/splash.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

// The mask is built outside the timed loop. Both panels render into the same buffer, since only
// the time matters, and the second starts one panel width further on.
static void BM_SplashFramePair(benchmark::State& state)
{
    static std::vector<uint8_t> out(kSplashRows * kSplashWidth * 2);
    Splash_InitMask();
    float a = 0.0f;
    for (auto _ : state) {
        Splash_RenderFrame(0, Splash_GetImage0(), a, 0.3f, out.data());
        Splash_RenderFrame(kSplashWidth, Splash_GetImage1(), a, 0.3f, out.data());
        benchmark::DoNotOptimize(out.data());
        // Changes the input on every pass, so the same frame isn't rendered over and over.
        a += 0.01f;
    }
}
BENCHMARK(BM_SplashFramePair)->Unit(benchmark::kMillisecond);

static void BM_LedRender(benchmark::State& state)
{
    static uint8_t frameA[kLedFrameA], frameB[kLedFrameB];
    Led_SetFull(0, kLedSweep, 600, 0, 0, 255);
    for (uint32_t led = 1; led <= 4; led++)
        Led_SetFull(led, kLedBeat, 120, 255, 0, 0);
    uint32_t t = 0;
    double ns = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Time moves on by one 10 ms period per render, so the effects keep running.
        Led_Render(t += 10, frameA, frameB);
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(frameB);
    }
    state.counters["render_us"] = ns / static_cast<double>(state.iterations()) / 1000.0;
    // 1e7 ns is the 10 ms period: 50000 ns per render gives 0.5 percent.
    state.counters["share_of_10ms_pct"] = ns / static_cast<double>(state.iterations()) / 1e7 * 100.0;
}
BENCHMARK(BM_LedRender);

BENCHMARK_MAIN();
