#pragma once
// The tuner's reading, as tuner mode hands it to the panel.
#include <atomic>
#include <cstdint>

// Result sent to the panel: the first four words (16 bytes) go out as they
// are; the smoothed cents index (fixed point) follows and is not sent.
struct TunerResult {
    std::atomic<uint32_t> index;       // chromatic: note 0..11; strings: number from 1; 12 none
    std::atomic<uint32_t> state;       // 0 none, 1 in tune, 2 sharp, 3 flat
    std::atomic<uint32_t> centsIndex;  // 0..52, 26 centre
    std::atomic<int32_t> cents;        // -45..45, -50 none
    std::atomic<uint32_t> smoothed;    // cents index * 40900668, smoothed
};
static_assert(sizeof(std::atomic<uint32_t>) == 4, "result words are 32 bits");

constexpr uint32_t kTunerNoNote = 12;
constexpr uint32_t kTunerResultBytes = 16;
