/*
 * Lets optional tools plug functions into the audio period. Each entry is an atomic pointer that
 * is null until its setter publishes one. The calling side loads it once into a local, tests that
 * and calls it, so clearing an entry in between cannot lead to a null call.
 */
#include "fxcore/core/audio/engine/audio_hooks.h"

#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/smooth.h"

#include <atomic>

namespace {
std::atomic<uint32_t (*)(void)> s_CaptureActive{nullptr};
std::atomic<void (*)(void)> s_CaptureBlock{nullptr};
std::atomic<void (*)(uint32_t)> s_RhyLp{nullptr};
std::atomic<void (*)(void)> s_RhythmMix{nullptr};
}  // namespace

void AudioHooks_SetCapture(uint32_t (*isActive)(void), void (*processBlock)(void))
{
    // The block function is published first, so a caller that sees the new activity test also
    // finds the block function that belongs to it.
    s_CaptureBlock.store(processBlock, std::memory_order_release);
    s_CaptureActive.store(isActive, std::memory_order_release);
}

void AudioHooks_SetRhyLp(void (*runHook)(uint32_t index)) { s_RhyLp.store(runHook, std::memory_order_release); }

void AudioHooks_SetRhythmMix(void (*mixBlock)(void)) { s_RhythmMix.store(mixBlock, std::memory_order_release); }

uint32_t AudioHooks_CaptureActive(void)
{
    uint32_t (*f)(void) = s_CaptureActive.load(std::memory_order_acquire);
    return f ? f() : 0;
}

void AudioHooks_CaptureBlock(void)
{
    if (void (*f)(void) = s_CaptureBlock.load(std::memory_order_acquire))
        f();
}

void AudioHooks_RhyLp(uint32_t index)
{
    if (void (*f)(uint32_t) = s_RhyLp.load(std::memory_order_acquire))
        f(index);
}

void AudioHooks_RhythmMix(void)
{
    if (void (*f)(void) = s_RhythmMix.load(std::memory_order_acquire)) {
        f();
        return;
    }
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        Smooth_IntTick(n);
        Smooth_FloatTick(n);
    }
}
