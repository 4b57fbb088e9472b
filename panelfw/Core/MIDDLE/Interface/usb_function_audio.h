#pragma once
// The audio side of the USB function layer: the stack's stream-format,
// position, volume and control-reset hooks, and the bridge's reads and writes
// (declared in usb_func.h). The task's open and close call the two steps.
#include "panelfw/usb/usb_desc.h"

#include <cstdint>

// Open step: 48000 Hz, 24-bit converters, 3125 ticks a frame, positions
// invalid; `timerRunning` says whether the reference timer runs.
void UsbFunc_AudioOpen(uint32_t timerRunning);
// Close step: stream closed, the bridge's stream disabled.
void UsbFunc_AudioClose(void);

void UsbFunc_OnAudioStop(uint8_t value);
void UsbFunc_OnStreamFormat(uint32_t rate, UsbSampleFormat playback, UsbSampleFormat record);
uint32_t UsbFunc_OnPosition(uint32_t index);
void UsbFunc_OnVolume(uint8_t selector, uint16_t volume, uint32_t value);
void UsbFunc_OnControlReset(void);
// Pending volume 0 with the flag raised (after each open).
void UsbFunc_RequestVolumeSync(void);
