#pragma once
// The USB record stage: the processed instrument (before the master level)
// with the Bluetooth feed, DC-blocked and clipped, into the USB bridge.

void UsbRec_Process(void);  // per period, on the audio thread
void UsbRec_ResetDc(void);
