#pragma once
// The board's pin map: GPIO access by port index (0..8 = ports A to I,
// 9 = port Z), the plain inputs and outputs set at start, the ten
// switchable outputs and a writer per output line.
#include "platform/stm32hal/stm32hal.h"

#include <cstdint>

constexpr uint32_t kPortCount = 10;
enum : uint32_t { kPortA = 0, kPortB, kPortC, kPortD, kPortE, kPortF, kPortG, kPortH, kPortI, kPortZ };

// Switchable outputs (Port_SetOutput).
enum : uint32_t {
    kOutAnalogSupply = 0,
    kOutPanel0Dc = 1,
    kOutPanel0Reset = 2,
    kOutPanel1Dc = 3,
    kOutPanel1Reset = 4,
    kOutBacklight1 = 5,
    kOutBacklight2 = 6,
    kOutBacklight3 = 7,
    kOutUsbPower = 8,
    kOutLedSupply = 9,
    kOutCount = 10,
};

// Output lines of the pin table, each with its own writer.
enum PortLine : uint32_t {
    kLinePanel0Cs = 0,   // PH12
    kLinePanel0Dc,       // PF11
    kLinePanel0Reset,    // PF8
    kLinePanel1Cs,       // PA14
    kLinePanel1Dc,       // PF3
    kLinePanel1Reset,    // PC9
    kLineTouch0Reset,    // PH4
    kLineTouch1Reset,    // PC10
    kLineCount,
};

GPIO_TypeDef* Port_Base(uint32_t port);
// Requests the port (result ignored), enables its clock, applies init.
void Port_InitPin(uint32_t port, const GPIO_InitTypeDef* init);
void Port_DeInitPin(uint32_t port, uint32_t pins);
void Port_WritePin(uint32_t port, uint32_t pins, uint32_t level);
// 1 when the pin (a mask of one pin) reads high.
uint32_t Port_ReadPin(uint32_t port, uint32_t pin);
// Output 0..9: high when on equals its active level, else low.
void Port_SetOutput(uint32_t index, uint32_t on);
// The line's writer: the pin set to level (0 low, else high).
void Port_WriteLine(PortLine line, uint32_t level);
// Plain inputs with their pulls, the switchable and touch-reset outputs and
// every pin without a use driven low.
void Port_InitPins(void);
// PF13 and PF15 become outputs once the Port task has read them.
void Port_InitIdPinsAsOutputs(void);
