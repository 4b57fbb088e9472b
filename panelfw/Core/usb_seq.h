#pragma once
// The USB timed sequence: USB power without USB data for 4 s becomes the
// system event {1, 1, 9}; data seen latches it ({1, 1, 10}).
#include <cstdint>

void UsbSeq_InitLock(void);
void UsbSeq_Arm(void);
void UsbSeq_Cancel(uint32_t keepLatch);
void UsbSeq_Latch(void);
void UsbSeq_OnTimeout(void);
uint32_t UsbSeq_IsArmed(void);
uint32_t UsbSeq_IsLatched(void);
