#pragma once
// The touch controllers (legacy I2C at 0x38 on the two I3C buses): the tasks
// "CTP1" and "CTP2" read a point after each falling edge of their interrupt
// line and re-arm it 10 ms later.
#include <cstdint>

struct CtpPoint {
    uint8_t state;  // 1 touched, 2 not touched
    uint16_t x;
    uint16_t y;
};

void Ctp_Init(void);
void Ctp_HwInit(void);
// Reads controller 0 or 1's registers 0x00..0x07 into point; a failed read
// leaves a point with no touch. 0 read, -1 failed.
int32_t Ctp_ReadPoint(uint32_t controller, CtpPoint* point);
// The register bytes 0x00..0x07 as a point.
CtpPoint Ctp_Convert(const uint8_t regs[8]);
// 1 with x and y (where not null) when the panel is touched, else 0.
uint32_t Ctp_GetPoint1(uint16_t* x, uint16_t* y);
uint32_t Ctp_GetPoint2(uint16_t* x, uint16_t* y);
void Ctp_Stop(void);
void Ctp_Off(void);
// Points read since start by controller (inspection and tests).
uint32_t Ctp_ReadCount(uint32_t controller);

// Register access over the touch buses: 0, or -1 after a logged error.
int32_t PERIPH_I3C_Write(uint32_t device, uint32_t reg, uint32_t regSize, const uint8_t* data, uint32_t length);
int32_t PERIPH_I3C_Read(uint32_t device, uint32_t reg, uint32_t regSize, uint8_t* buffer, uint32_t length);
