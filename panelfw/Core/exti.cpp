/*
 * Routes falling edges on the two touch pins to their registered callbacks. The interrupt handlers
 * hand over to the HAL, whose falling-edge callback looks for the line with the matching pin mask.
 * Masking and unmasking switch only the interrupt; pin setup and callback stay as registered.
 */
#include "panelfw/Core/exti.h"

#include "panelfw/Core/port_pins.h"
#include "platform/freertos/cmsis.h"
#include "platform/stm32hal/stm32hal.h"

namespace {

struct TouchLine {
    uint32_t port;
    uint16_t pin;
    IRQn_Type irq;
};
const TouchLine kLines[2] = {{kPortC, 8, 23}, {kPortH, 9, 24}};
ExtiCallback s_Callback[2];

void Dispatch(uint16_t pinMask)
{
    for (uint32_t i = 0; i < 2; i++) {
        // The pin arrives as a mask, not a number: pin 8 is 0x0100, pin 9 is 0x0200.
        if (pinMask == (1u << kLines[i].pin) && s_Callback[i])
            s_Callback[i]();
    }
}

}  // namespace

void Exti_RegisterTouch(uint32_t index, ExtiCallback callback)
{
    if (index > 1)
        return;
    // Stored before the interrupt is enabled, so the first edge already finds it.
    s_Callback[index] = callback;
    const GPIO_InitTypeDef init = {static_cast<uint16_t>(1u << kLines[index].pin), GPIO_MODE_IT_FALLING, GPIO_PULLUP,
                                   GPIO_SPEED_FREQ_LOW, 0};
    Port_InitPin(kLines[index].port, &init);
    NVIC_SetPriority(kLines[index].irq, 5);
    NVIC_EnableIRQ(kLines[index].irq);
}

void Exti_MaskTouch(uint32_t index)
{
    if (index <= 1)
        NVIC_DisableIRQ(kLines[index].irq);
}

void Exti_UnmaskTouch(uint32_t index)
{
    if (index <= 1)
        NVIC_EnableIRQ(kLines[index].irq);
}

void Exti8_IrqHandler(void)
{
    HAL_EXTI_IRQHandler(8);
}

void Exti9_IrqHandler(void)
{
    HAL_EXTI_IRQHandler(9);
}

void HAL_GPIO_EXTI_Falling_Callback(uint16_t pin)
{
    Dispatch(pin);
}
