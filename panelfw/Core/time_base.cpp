/*
 * Passes the timer interrupt to the HAL, which checks g_TimeBaseTim's pending flags.
 */
#include "panelfw/Core/time_base.h"

#include "platform/stm32hal/stm32hal.h"

void TimeBase_IrqHandler(void)
{
    HAL_TIM_IRQHandler(&g_TimeBaseTim);
}
