#pragma once
// Test seams of the USB function layer's audio side.
#include <cstdint>

// The reference timer's count (default: TIM3's counter).
void UsbFunc_SetCounterForTest(uint32_t (*count)(void));
uint32_t UsbFunc_StreamRestartsForTest(void);
