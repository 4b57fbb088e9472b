#pragma once
// The touch panels' I3C controllers (legacy I2C at standard mode): handles,
// a completion semaphore per bus given by the completion and error
// interrupts, and the error counters. Three errors without a completed
// transfer between post the system event {1, 3, 18, 1}.
#include "platform/freertos/freertos.h"
#include "platform/stm32hal/stm32hal.h"

#include <cstdint>

void I3c_Init(void);
I3C_HandleTypeDef* I3c_Handle(uint32_t bus);
SemaphoreHandle_t I3c_Done(uint32_t bus);
uint32_t I3c_ErrorCount(uint32_t bus);  // since the last completed transfer
uint32_t I3c_ErrorTotal(uint32_t bus);
uint32_t I3c_LastError(uint32_t bus);
// Interrupt rows of lines 96 and 98.
void I3c0_IrqHandler(void);
void I3c1_IrqHandler(void);
