#pragma once
// The USB audio bridge: every 2 ms one block of 96 frames from USB playback
// into ring A of UsbAudioShm and from ring B into USB record, ring A's fill
// kept between 128 and 384 frames, the host volume forwarded to fxcore.
#include <cstdint>

constexpr uint32_t kUsbAudioBridgeBlock = 96;

// Initialises the window once (magic last) and starts the task "UsbAudioBridge".
void UsbAudioBridge_Start(void);
// (1,1) both rings, (1,0) ring A, (0,1) ring B, (0,0) none (flags cleared at once).
void UsbAudioBridge_SetStreams(uint32_t play, uint32_t rec);
void UsbAudioBridge_SetEnabled(uint32_t on);
void UsbAudioBridge_SetPaused(uint32_t on);
// Silence into ring A until it holds 256 frames.
void UsbAudioBridge_Prefill(void);
// One block at level 0 (normal), 1 (ring A too full: playback dropped) or 2
// (ring A low: a block of silence added).
void UsbAudioBridge_Transfer(uint32_t level);
