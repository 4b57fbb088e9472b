#pragma once
// Test seams of the USB audio bridge: rounds driven by the test's clock on a
// window of its own.
#include "common/formats/usb_audio_shm.h"

#include <cstdint>

// Uses w as the window and initialises it as the start does (no task).
void UsbAudioBridge_InitForTest(UsbAudioShm* w);
// One round of the task at time nowMs (the task waits 2 ms between rounds).
void UsbAudioBridge_RoundForTest(uint32_t nowMs);
// What the round's 3 ms pause and the volume message go to.
void UsbAudioBridge_SetSleepForTest(void (*sleep)(uint32_t ms));
void UsbAudioBridge_SetVolumeSenderForTest(int32_t (*send)(int16_t volume));
// 0 idle, 1 syncing, 2 running.
uint32_t UsbAudioBridge_PhaseForTest(void);
uint32_t UsbAudioBridge_ConsumedFramesForTest(void);
// The stream-enable flag (set by a stream format, cleared by a stop).
uint32_t UsbAudioBridge_EnabledForTest(void);
