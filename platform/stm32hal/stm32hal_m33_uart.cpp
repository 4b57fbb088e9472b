// The UARTs in the portable test images: a transmit succeeds, a receive
// times out (the qemu board's image brings its own, with the console).
#include "platform/stm32hal/stm32hal.h"

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef*, const uint8_t*, uint16_t, uint32_t) { return HAL_OK; }
HAL_StatusTypeDef HAL_UART_Receive(UART_HandleTypeDef*, uint8_t*, uint16_t, uint32_t) { return HAL_TIMEOUT; }
HAL_StatusTypeDef HAL_UART_Receive_IT(UART_HandleTypeDef*, uint8_t*, uint16_t) { return HAL_OK; }
void HAL_UART_IRQHandler(UART_HandleTypeDef*) {}
