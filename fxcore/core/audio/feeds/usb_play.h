#pragma once
// The USB playback stage: the frames from the USB bridge, DC-blocked, mixed
// with the instrument by their shares.

void UsbPlay_Mix(void);  // per period, on the audio thread
void UsbPlay_ResetDc(void);
