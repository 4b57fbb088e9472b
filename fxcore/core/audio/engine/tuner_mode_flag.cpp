// The tuner-mode flag that the audio thread's input path reads.
#include "fxcore/core/audio/engine/tuner_mode_flag.h"

#include <atomic>

namespace {
std::atomic<uint32_t> s_TunerOn{0};
}

void TunerMode_SetFlag(uint32_t on)
{
    s_TunerOn.store(on ? 1u : 0u, std::memory_order_relaxed);
}

uint32_t TunerMode_GetFlag(void)
{
    return s_TunerOn.load(std::memory_order_relaxed);
}
