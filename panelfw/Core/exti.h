#pragma once
// The touch controllers' interrupt pins: index 0 PC8 (EXTI line 8, line 23),
// index 1 PH9 (EXTI line 9, line 24), falling edge, priority 5.
#include <cstdint>

typedef void (*ExtiCallback)(void);

// Configures the pin and its EXTI line and enables the interrupt.
void Exti_RegisterTouch(uint32_t index, ExtiCallback callback);
void Exti_MaskTouch(uint32_t index);
void Exti_UnmaskTouch(uint32_t index);
// Interrupt rows of lines 23 and 24.
void Exti8_IrqHandler(void);
void Exti9_IrqHandler(void);
