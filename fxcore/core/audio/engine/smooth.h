#pragma once
// Parameter smoothing: ramps of float and integer words that the audio thread
// moves a fixed step per sample. Control threads queue requests; the audio
// thread takes them once per period and advances the ramps sample by sample.
#include <cstdint>

constexpr uint32_t kSmoothRingSize = 64;
constexpr uint32_t kSmoothSlotCount = 16;

// Requesting side (any thread but the audio thread).
void Smooth_Float(float* target, float value, float step, uint32_t wait);
void Smooth_FloatTime(float* target, float value, float samples, uint32_t wait);
void Smooth_OverrideFloat(float* target, float value);
void Smooth_Int(int32_t* target, int32_t value, int32_t step, uint32_t wait);
void Smooth_IntTime(int32_t* target, int32_t value, int32_t samples, uint32_t wait);
// Smooth_IntTime and Smooth_FloatTime that ramp while smoothing is disabled
// too, as long as the audio thread runs its periods: for the engine's own
// gains, which no unit rebuild reuses and whose jump is a click.
void Smooth_IntRamp(int32_t* target, int32_t value, int32_t samples, uint32_t wait);
void Smooth_FloatRamp(float* target, float value, float samples, uint32_t wait);
void Smooth_OverrideInt(int32_t* target, int32_t value);
void Smooth_Enable(void);
void Smooth_Disable(void);
int Smooth_IsEnabled(void);
void Smooth_ClearFloat(void);
void Smooth_ResetFloat(void);
void Smooth_ResetInt(void);

// Audio thread: once per period, then one tick per sample.
void Smooth_FloatProcess(void);
void Smooth_IntProcess(void);
void Smooth_FloatTick(uint32_t n);
void Smooth_IntTick(uint32_t n);
// Engine reset: frees every slot, empties the ring.
void Smooth_ClearFloatSlots(void);
void Smooth_ClearIntSlots(void);

// Tests: whether a request for the target waits in the ring or a slot ramps it.
int Smooth_FloatBusy(const float* target);
int Smooth_IntBusy(const int32_t* target);
// Tests: requests waiting in the float ring.
uint32_t Smooth_FloatQueued(void);
// Waits that gave up after their 32 polls and wrote the value at once, so far.
uint32_t Smooth_WaitsGivenUp(void);

// 10^(db / 20) in single precision.
float DbToGain(float db);
