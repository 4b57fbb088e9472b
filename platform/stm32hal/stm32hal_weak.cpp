// The HAL's callbacks that the firmware may override.
#include "platform/stm32hal/stm32hal.h"

// Gives the HAL's completion, error and pin-edge callbacks empty weak bodies, so a strong
// definition of the same name replaces one at link time. The timer callback alone does work: a
// TIM6 period advances the HAL tick, so an override has to do that too if TIM6 stays the time
// base.
__attribute__((weak)) void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim)
{
    if (htim->Instance == TIM6)
        HAL_IncTick();
}
__attribute__((weak)) void HAL_TIM_PWM_PulseFinishedCallback(TIM_HandleTypeDef*) {}
__attribute__((weak)) void HAL_SPI_TxCpltCallback(SPI_HandleTypeDef*) {}
__attribute__((weak)) void HAL_SPI_ErrorCallback(SPI_HandleTypeDef*) {}
__attribute__((weak)) void HAL_UART_RxCpltCallback(UART_HandleTypeDef*) {}
__attribute__((weak)) void HAL_UART_TxCpltCallback(UART_HandleTypeDef*) {}
__attribute__((weak)) void HAL_UART_ErrorCallback(UART_HandleTypeDef*) {}
__attribute__((weak)) void HAL_GPIO_EXTI_Falling_Callback(uint16_t) {}
__attribute__((weak)) void HAL_GPIO_EXTI_Rising_Callback(uint16_t) {}

__attribute__((weak)) void HAL_I3C_CtrlTxCpltCallback(I3C_HandleTypeDef*) {}
__attribute__((weak)) void HAL_I3C_CtrlRxCpltCallback(I3C_HandleTypeDef*) {}
__attribute__((weak)) void HAL_I3C_ErrorCallback(I3C_HandleTypeDef*) {}
__attribute__((weak)) void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef*) {}

uint32_t SystemCoreClock = 64000000;
// Prescaler 149 and period 999 give one update per 150 * 1000 = 150000 timer clocks, which is 1 ms
// at 150 MHz.
TIM_HandleTypeDef g_TimeBaseTim = {TIM6, {149, 0, 999, 0, 0, 0}, nullptr, 0};
