#pragma once
// The NAM load measurement: per-call section times of the Lite model, event
// counts per layer while wanted, process-wide totals and the report.
#include "fxcore/nam/lite/bench/pmu.h"
#include "fxcore/nam/lite/lite_arch.h"
#include "fxcore/nam/lite/lite_shape.h"

#include <atomic>
#include <cstdint>

namespace nam_lite_fast {

// Sections of a call: input conversion, ring writes, taps of the K=6 layers,
// taps of the K=15 layers, last taps and post stage, head, output copy, total.
enum NamProfSection { kSecInput = 0, kSecRing, kSecTaps6, kSecTaps15, kSecLast, kSecHead, kSecOutput, kSecTotal };
// Extra event rows.
enum NamProfExtra { kExtraInput = 0, kExtraHead, kExtraOutput };

// One call's measurement, on the processing thread's stack.
struct NamProfBlock
{
    std::uint64_t t_prev;
    std::uint64_t section[8];
    std::uint64_t ring[kLiteLayers];
    std::uint64_t taps[kLiteLayers];
    std::uint64_t last[kLiteLayers];
    std::uint8_t pmu_on;
    std::uint64_t pmu_prev[5];
    std::uint64_t pmu_layer[kLiteLayers][5];
    std::uint64_t pmu_extra[3][5];
};

// The totals: 220 words, each a relaxed atomic so the report can copy them
// while the processing thread adds.
struct NamProfRecord
{
    static constexpr int kSectionSum = 0;
    static constexpr int kSectionMax = 8;
    static constexpr int kRing = 16;
    static constexpr int kTaps = 39;
    static constexpr int kLast = 62;
    static constexpr int kBlocks = 85;
    static constexpr int kFrames = 86;
    static constexpr int kMirrorUpdates = 87;
    static constexpr int kPmuBlocks = 88;
    static constexpr int kPmuMask = 89;
    static constexpr int kPmuLayer = 90;
    static constexpr int kPmuExtra = 205;
    static constexpr int kWords = 220;

    std::atomic<std::uint64_t> word[kWords];
};

extern NamProfRecord g_NamProfRecord;

void namprof_set(bool on, bool layer_pmu);
bool namprof_is_on();
bool namprof_layer_pmu_is_on();
void namprof_request_reset();
void namprof_report();

// Start of a call: true when the call is measured; then *block is zeroed,
// t_prev and *start hold the start time and the event counting is settled.
bool namprof_call_begin(NamProfBlock* block, std::uint64_t* start);
// End of a measured call (after the output section and extra row 2).
void namprof_call_end(NamProfBlock* block, std::uint64_t start, int frames, std::uint32_t mirror_updates);

// Section end: the ticks since the last mark go to slot.
inline void namprof_mark(NamProfBlock* block, std::uint64_t* slot)
{
    const std::uint64_t t = arch::tick();
    *slot += t - block->t_prev;
    block->t_prev = t;
}

// Event row: the counts since the last read go to row (only while counting).
inline void namprof_row(NamProfBlock* block, std::uint64_t* row)
{
    if (!block->pmu_on) {
        return;
    }
    std::uint64_t v[5];
    if (!pmu_read(v)) {
        block->pmu_on = 0;
        return;
    }
    for (int i = 0; i < 5; ++i) {
        row[i] += v[i] - block->pmu_prev[i];
        block->pmu_prev[i] = v[i];
    }
}

} // namespace nam_lite_fast
