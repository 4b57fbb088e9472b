#pragma once
// Kir impulse-response files (exactly 8192 bytes: 2048 little-endian floats,
// last delay first) and the per-unit record of the requested and the loaded
// file. Used by the unit installer, the IR list reload and the IR module's
// set-up, all under the chain edit lock; never by the audio thread.
#include <cstdint>

constexpr uint32_t kKirTaps = 2048;
constexpr uint32_t kKirBytes = kKirTaps * 4;
constexpr uint32_t kKirNameSize = 64;

// Reads /usr/local/R382/ir_data/<name> into buffer. 0, or -1 after a log line.
int32_t Kir_Load(const char* name, float* buffer);
// All zero but element 2047 = 1.0 (the identity).
void Kir_DefaultImpulse(float* buffer);
void Kir_SetRequested(uint32_t unit, const char* name);
// Loads the requested file when it differs from the loaded one. 0, or -1
// (null buffer, unit above 13, or a failed load, which leaves the default).
int32_t Kir_ApplyUnit(uint32_t unit, float* buffer);
void Kir_ForgetLoaded(uint32_t unit);

// Tests: the unit's names (null for a unit above 13).
const char* Kir_RequestedName(uint32_t unit);
const char* Kir_LoadedName(uint32_t unit);
