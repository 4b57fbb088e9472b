#pragma once
// The "CpuAdc" task: eight analogue samples converted one after the other
// every 4 ms, read without waiting; one on-demand internal conversion.
#include <cstdint>

constexpr uint32_t kAdcSamples = 8;
enum : uint32_t {
    kAdcBattery = 0,
    kAdcAuxId1 = 1,
    kAdcJack = 2,
    kAdcKnob = 3,
    kAdcAuxId0 = 4,
    kAdcPanel1Id = 5,
    kAdcLevel2 = 6,
    kAdcPanel0Id = 7,
};

void Adc_Init(void);
uint32_t Adc_IsReady(void);
uint32_t Adc_GetSample(uint32_t sample, uint32_t* value);
uint32_t Adc_ReadInternal(uint32_t* value);
// Starts the task the first time: analogue supply on, 200 ms, then polls
// every 5 ms until the first scan is complete. Later calls return at once.
void Adc_StartOnce(void);
// Stop handler: encoder timer off, PA7, PA13 and PA15 back to reset, both
// converters de-initialised.
void Adc_Stop(void);
// Completed scans since start (inspection and tests).
uint32_t Adc_ScanCount(void);
// Interrupt rows of lines 81 and 82.
void Adc1_IrqHandler(void);
void Adc2_IrqHandler(void);
