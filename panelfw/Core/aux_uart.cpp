/*
 * Brings up one UART with its pins, two DMA channels and three interrupt lines, and halts the
 * platform if a HAL init fails. The transmit-complete callback gives a semaphore, which is why
 * both semaphores are created before the interrupts are enabled.
 */
#include "panelfw/Core/aux_uart.h"

#include "panelfw/Core/os.h"
#include "panelfw/Core/port_pins.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/platform_halt.h"
#include "platform/stm32hal/stm32hal.h"

namespace {

UART_HandleTypeDef s_Aux;
DMA_HandleTypeDef s_Rx = {10, 24, 0, nullptr, 0};
DMA_HandleTypeDef s_Tx = {11, 23, 0, nullptr, 0};
SemaphoreHandle_t s_RxSem;
SemaphoreHandle_t s_TxSem;

}  // namespace

void AuxUart_Init(void)
{
    OS_SemCreate(&s_RxSem, 0);
    OS_SemCreate(&s_TxSem, 0);
    // Open drain without an internal pull: the high level has to come from outside the chip.
    const GPIO_InitTypeDef pins = {GPIO_PIN_10 | GPIO_PIN_11, GPIO_MODE_AF_OD, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 6};
    Port_InitPin(kPortD, &pins);
    s_Aux.Instance = reinterpret_cast<USART_TypeDef*>(0x40170000u);
    s_Aux.Init = {115200, 8, 1, 0, UART_MODE_TX_RX, 0, 16};
    if (HAL_UART_Init(&s_Aux) != HAL_OK || HAL_DMA_Init(&s_Rx) != HAL_OK || HAL_DMA_Init(&s_Tx) != HAL_OK)
        Platform_Halt("AuxUart_Init");
    s_Rx.Parent = &s_Aux;
    s_Tx.Parent = &s_Aux;
    const IRQn_Type lines[3] = {73, 74, 95};
    for (IRQn_Type l : lines) {
        NVIC_SetPriority(l, 5);
        NVIC_EnableIRQ(l);
    }
}

void HAL_UART_TxCpltCallback(UART_HandleTypeDef* huart)
{
    // The HAL calls this one function for every UART, so other handles must be turned away.
    if (huart != &s_Aux || !s_TxSem)
        return;
    BaseType_t woken = pdFALSE;
    OS_SemGiveFromISR(s_TxSem, &woken);
    portYIELD_FROM_ISR(woken);
}
