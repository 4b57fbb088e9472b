#pragma once
// Silent stand-ins for the services that the period loop calls and that come
// with later work. Each leaves this file when its module lands:
//   g_ChainOrder, Routing_UnitBuffer, Routing_Merge   chain routing (serial order 0..13)
//   g_BleFifoRun, BleFifo_Consume                      the Bluetooth feed (silence)
//   UsbAudioBridge_Open/Read/Write/Close               the USB audio bridge (silence, drops)
//   Rhythm_MixBlock, RhyLp_RunHook                     the rhythm and looper player (nothing)
//   Capture_IsActive, Capture_ProcessBlock             the amp-capture mode (never active)
//   System_IsTunerOn                                   tuner mode (off)
//   Engine_PatchUnitMask                               the patch's unit masks (empty)
//   Engine_MachineType                                 the device's machine type (0)
#include <atomic>
#include <cstdint>

extern std::atomic<uint32_t> g_ChainOrder[14];
float* Routing_UnitBuffer(uint32_t unit);
void Routing_Merge(void);

extern std::atomic<uint32_t> g_BleFifoRun;
// The audio thread's step: one block of the Bluetooth FIFO into g_BtRaw.
void BleFifo_Consume(void);

int UsbAudioBridge_Open(void);
void UsbAudioBridge_Read(int32_t* frames, uint32_t n);
void UsbAudioBridge_Write(const int32_t* frames, uint32_t n);
void UsbAudioBridge_Close(void);

void Rhythm_MixBlock(void);
void RhyLp_RunHook(uint32_t index);

uint32_t Capture_IsActive(void);
void Capture_ProcessBlock(void);

uint32_t System_IsTunerOn(void);

// Unit mask n of the current patch (bit u for unit u).
uint32_t Engine_PatchUnitMask(uint32_t n);
uint32_t Engine_MachineType(void);
