#pragma once
// Hand-off copies: blocks of up to 140 bytes (32-bit words) or 280 bytes
// (64-bit words) that the audio thread copies into its own memory between two
// periods, so a multi-word value changes at once for the audio.
#include <cstdint>

constexpr int32_t kHandoff32Bytes = 140;
constexpr int32_t kHandoff64Bytes = 280;

// Requesting side. Copies directly while direct writes are set
// (engine_direct_writes.h) or while the audio thread is not consuming;
// otherwise waits until the audio thread has copied, and writes directly
// itself when the audio thread stops consuming or has not copied within
// 100 ms (of Clock_MonoMs).
void Handoff_Copy32(void* destination, const void* source, int32_t bytes);
void Handoff_Copy64(void* destination, const void* source, int32_t bytes);
void Handoff_Reset32(void);
void Handoff_Reset64(void);

// Audio thread, between two periods.
void Handoff_Service32(void);
void Handoff_Service64(void);

// The audio thread's consuming state: 1 from its first period until it leaves
// its loop. A hand-off request that finds it not consuming is written directly.
void Handoff_SetConsumer(int consuming);
int Handoff_IsConsumer(void);
// 1 while a request waits in a box for the audio thread (or is being copied).
int Handoff_Waiting(void);
