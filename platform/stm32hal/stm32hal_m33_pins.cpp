// The pins, the panels' SPI transmits and the ADC readings in the portable
// test images: an input reads low, a transmit succeeds at once, a conversion
// reads 0 (the qemu board's image brings its own, with the panels' controllers).
#include "platform/stm32hal/stm32hal.h"

void HAL_GPIO_Init(GPIO_TypeDef*, const GPIO_InitTypeDef*) {}
void HAL_GPIO_DeInit(GPIO_TypeDef*, uint32_t) {}
GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef*, uint16_t) { return GPIO_PIN_RESET; }
void HAL_GPIO_WritePin(GPIO_TypeDef*, uint16_t, GPIO_PinState) {}
void HAL_GPIO_TogglePin(GPIO_TypeDef*, uint16_t) {}
HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef*, const uint8_t*, uint16_t, uint32_t) { return HAL_OK; }
HAL_StatusTypeDef HAL_SPI_Transmit_DMA(SPI_HandleTypeDef* hspi, const uint8_t*, uint16_t)
{
    HAL_SPI_TxCpltCallback(hspi);
    return HAL_OK;
}
uint32_t HAL_ADC_GetValue(const ADC_HandleTypeDef*) { return 0; }
