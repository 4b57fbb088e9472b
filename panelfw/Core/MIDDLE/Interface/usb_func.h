#pragma once
// What the USB audio bridge takes from the USB function layer: 32-bit
// stereo frames {left, right} in and out of the USB streams, and the host's
// playback volume (signed, 1/256 dB).
#include <cstdint>

// Up to count frames of USB playback into dst; the frames delivered (the
// rest of dst is left to the caller).
uint32_t UsbFunc_ReadPlayback(int32_t (*dst)[2], uint32_t count);
// count frames to the USB record stream.
void UsbFunc_WriteRecord(const int32_t (*src)[2], uint32_t count);
// 1 with the new host volume when one was waiting (the flag is cleared), else 0.
uint32_t UsbFunc_TakeVolume(uint16_t* value);
