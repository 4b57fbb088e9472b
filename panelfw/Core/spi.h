#pragma once
// The two panels' SPI controllers (master, transmit only, 8-bit frames,
// mode 0, software chip select) with their DMA channels, locks and
// DMA-done semaphores.
#include "platform/freertos/freertos.h"
#include "platform/stm32hal/stm32hal.h"

#include <cstdint>

// 0, or the failing HAL status of panel 0 (panel 1 is then left alone) or
// of panel 1.
int32_t Spi_InitPanels(void);
SPI_HandleTypeDef* Spi_Handle(uint32_t panel);
SemaphoreHandle_t Spi_Lock(uint32_t panel);
SemaphoreHandle_t Spi_DmaDone(uint32_t panel);
// The SPI interrupt's own handling of a panel (the LCD driver's); by
// default the vendor handler.
void Spi_SetIrqHook(uint32_t panel, void (*hook)(uint32_t panel));
// Interrupt rows: DMA lines 66 and 67, SPI lines 112 and 139.
void SpiDma0_IrqHandler(void);
void SpiDma1_IrqHandler(void);
void Spi0_IrqHandler(void);
void Spi1_IrqHandler(void);
