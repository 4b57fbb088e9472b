#pragma once
// The double of the USB function layer's MIDI send: what was sent, and the
// completion a test gives when it likes.
#include <cstdint>

// Bytes of every started send so far (taken: cleared).
uint32_t UsbFuncStandin_Take(uint8_t* out, uint32_t room);
// Sends started so far.
uint32_t UsbFuncStandin_Sends(void);
// 1: every started send completes at once (the default); 0: a test gives it.
void UsbFuncStandin_AutoComplete(uint32_t on);
// Gives the completion of the send in progress.
void UsbFuncStandin_Complete(void);
// Hands received USB-MIDI bytes to "MidiRxTask" (as the USB function would).
int32_t UsbFuncStandin_Receive(const uint8_t* bytes, uint32_t length);
void UsbFuncStandin_Reset(void);
