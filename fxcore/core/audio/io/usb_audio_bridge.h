#pragma once
// fxcore's side of the USB audio window that the panel firmware sets up:
// USB playback is read from ring A, the record signal written to ring B.
// Open, Read, Write and Close run on the audio thread; Read and Write only
// touch the mapped block.
#include <cstdint>

// Maps the window. 0, or -1 when the bridge stays disabled for the run.
int UsbAudioBridge_Open(void);
// n stereo frames (interleaved S32) from ring A, zeros where data is missing.
void UsbAudioBridge_Read(int32_t* frames, uint32_t n);
// Appends n stereo frames to ring B when there is room; otherwise drops them.
void UsbAudioBridge_Write(const int32_t* frames, uint32_t n);
// Marks ring A empty and unmaps.
void UsbAudioBridge_Close(void);
