// One period of the looper hook while it overdubs, alone and together with the
// rhythm mixer playing nine voices; "period_fraction" is the share of the
// 1.333 ms period.
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/looper_testing.h"
#include "fxcore/models/rhy_lp.h"
#include "fxcore/models/rhythm.h"
#include "platform/board/board_path.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double kPeriodSeconds = 64.0 / 48000.0;
constexpr uint32_t kSalsa1 = 36;  // a pattern with nine voices

uint64_t s_Frame = 0;

void Period(bool rhythm)
{
    for (uint32_t n = 0; n < 64; ++n) {
        const float x = 0.3f * std::sin(0.26f * static_cast<float>(s_Frame + n));
        g_MainBuf[n] = x;
        g_MainBuf[64 + n] = -x;
    }
    s_Frame += 64;
    Smooth_FloatProcess();
    Smooth_IntProcess();
    Looper_ProcessBlock();
    if (rhythm)
        Rhythm_MixBlock();
}

// A board folder with the nine voices of the pattern (0.1 s of noise each).
std::string MakeVoices(void)
{
    char tmpl[] = "/tmp/looper-bench.XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir)
        return "";
    setenv("BOARD_ROOT", dir, 1);
    BoardPath_Reset();
    const std::string voices = std::string(dir) + "/usr/local/R382/voice";
    std::filesystem::create_directories(voices);
    const RhythmPattern* p = Rhythm_GetPattern(kSalsa1);
    uint32_t seed = 1;
    for (uint32_t k = 0; k < kRhythmVoiceCount; ++k) {
        const std::string path = voices + "/" + Rhythm_VoiceFileName(p->voiceId[k]);
        std::vector<int16_t> s(4800);
        for (auto& v : s) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<int16_t>(seed >> 20);
        }
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(s.data(), 2, s.size(), f);
            std::fclose(f);
        }
    }
    return dir;
}

// Records a 1.5 s loop, then overdubs into the layer (a second overdub, so the
// previous layer merges into the base as well).
void StartOverdubbing(void)
{
    Smooth_ClearIntSlots();
    Smooth_ClearFloatSlots();
    Smooth_Enable();
    Looper_SetRampWait(0);
    Global_SetLooperTime(0);
    Global_SetLooperLevel(80);
    Global_SetLooperPosition(0);
    PatchData_SetTempo(120);
    Looper_Init();
    g_LooperState.store(kLpContent | kLpInput);
    Looper_SetBusy();
    Looper_ArmSync();
    Looper_RecordStartFree();
    Looper_XferStartFree();
    for (int i = 0; i < 1125; ++i)
        Period(false);
    Looper_CloseFree();
    for (int pass = 0; pass < 2; ++pass) {
        g_LooperState.fetch_or(kLpInput);
        Looper_OverdubPrepare();
        for (int i = 0; i < 750; ++i)
            Period(false);
        Looper_QuantizedOverdub();
        for (int i = 0; i < 100; ++i)
            Period(false);
        if (pass == 0) {
            Looper_OverdubEnd();
            g_LooperState.fetch_and(~kLpInput);
            for (int i = 0; i < 800; ++i)
                Period(false);
        }
    }
}

// The voice folder lives while the benchmarks run.
struct VoiceDir {
    std::string dir = MakeVoices();
    ~VoiceDir()
    {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
};

void StartRhythm(void)
{
    static const VoiceDir voices;
    Global_SetRhythmPattern(kSalsa1);
    Global_SetRhythmLevel(80);
    Smooth_Disable();  // the reload's ramps apply at once
    Rhythm_Init();
    Smooth_Enable();
    Rhythm_MixerOn();
}

// Wall time per period over the period's length.
void Report(benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["period_fraction"] = s / double(state.iterations()) / kPeriodSeconds;
}

void BM_LooperOverdubPeriod(benchmark::State& state)
{
    StartOverdubbing();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Period(false);
        benchmark::DoNotOptimize(g_MainBuf[0]);
    }
    Report(state, start);
}
BENCHMARK(BM_LooperOverdubPeriod);

void BM_LooperOverdubWithNineVoices(benchmark::State& state)
{
    StartRhythm();
    StartOverdubbing();
    uint32_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Every voice sounds: retrigger them in turn.
        if ((n++ & 7) == 0)
            for (uint8_t v = 0; v < kRhythmVoiceCount; ++v)
                Rhythm_Trigger(static_cast<uint8_t>(((v + 1) << 4) | 12));
        Period(true);
        benchmark::DoNotOptimize(g_MainBuf[0]);
    }
    Report(state, start);
}
BENCHMARK(BM_LooperOverdubWithNineVoices);

}  // namespace

BENCHMARK_MAIN();
