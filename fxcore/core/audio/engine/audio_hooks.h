#pragma once
// What the audio period runs of the tools on the floors above the engine: amp
// capture, the rhythm mixer and the rhythm/looper hooks. Each tool's file sets
// its entry when it is linked in (before main); an entry never set keeps what
// the period does without the tool. Called on the audio thread.
#include <cstdint>

void AudioHooks_SetCapture(uint32_t (*isActive)(void), void (*processBlock)(void));
void AudioHooks_SetRhyLp(void (*runHook)(uint32_t index));
void AudioHooks_SetRhythmMix(void (*mixBlock)(void));

// 0 without capture.
uint32_t AudioHooks_CaptureActive(void);
void AudioHooks_CaptureBlock(void);
void AudioHooks_RhyLp(uint32_t index);
// Without the rhythm mixer: the block's smoothing ticks, as with the mixer off.
void AudioHooks_RhythmMix(void);
