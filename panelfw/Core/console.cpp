/*
 * Moves single bytes over one UART with blocking HAL calls, both directions sharing a handle
 * filled at build time.
 */
#include "panelfw/Core/console.h"

#include "platform/stm32hal/stm32hal.h"

namespace {

UART_HandleTypeDef s_Console = {reinterpret_cast<USART_TypeDef*>(0x400E0000u), {115200, 0, 0, 0, UART_MODE_TX_RX, 0, 16},
                                0, 0, nullptr, 0, 0};

}  // namespace

int Console_PutChar(int ch)
{
    // Only the low 8 bits go out.
    const uint8_t b = static_cast<uint8_t>(ch);
    HAL_UART_Transmit(&s_Console, &b, 1, 1000);
    return ch;
}

int Console_GetChar(void)
{
    uint8_t b = 0;
    HAL_UART_Receive(&s_Console, &b, 1, HAL_MAX_DELAY);
    return b;
}
