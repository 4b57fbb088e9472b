#pragma once
// Silent stand-ins for the services that the period loop calls and that come
// with later work. Each leaves this file when its module lands:
//   Rhythm_MixBlock, RhyLp_RunHook, Rhythm_SetTempoFrames   the rhythm and looper player (nothing)
//   Capture_IsActive, Capture_ProcessBlock             the amp-capture mode (never active)
//   Engine_PatchUnitMask                               the patch's unit masks (empty)
//   Engine_MachineType                                 the device's machine type (0)
#include <atomic>
#include <cstdint>

void Rhythm_MixBlock(void);
void RhyLp_RunHook(uint32_t index);
// The player's two timing words: a length in samples and a count.
void Rhythm_SetTempoFrames(uint32_t length, uint32_t count);

uint32_t Capture_IsActive(void);
void Capture_ProcessBlock(void);

// Unit mask n of the current patch (bit u for unit u).
uint32_t Engine_PatchUnitMask(uint32_t n);
uint32_t Engine_MachineType(void);
