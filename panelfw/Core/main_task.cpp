// The task "Main" until the start-up sequence takes its place: the input
// pins with their pulls, then idle.
#include "panelfw/Core/main_task.h"

#include "platform/freertos/freertos.h"
#include "platform/stm32hal/stm32hal.h"

namespace {

struct InputPin {
    GPIO_TypeDef* port;
    uint16_t pin;
    uint32_t pull;
};

// Power switch, USB power, panel button, power status, footswitches 1 to 4.
const InputPin kInputs[] = {
    {GPIOC, GPIO_PIN_6, GPIO_PULLUP}, {GPIOC, GPIO_PIN_4, GPIO_PULLUP}, {GPIOB, GPIO_PIN_3, GPIO_NOPULL},
    {GPIOF, GPIO_PIN_10, GPIO_PULLUP}, {GPIOA, GPIO_PIN_7, GPIO_PULLUP}, {GPIOG, GPIO_PIN_12, GPIO_PULLUP},
    {GPIOG, GPIO_PIN_8, GPIO_PULLUP}, {GPIOG, GPIO_PIN_5, GPIO_PULLUP},
};

}  // namespace

void MainTask(void*)
{
    for (const InputPin& in : kInputs) {
        GPIO_InitTypeDef init = {in.pin, GPIO_MODE_INPUT, in.pull, GPIO_SPEED_FREQ_LOW, 0};
        HAL_GPIO_Init(in.port, &init);
    }
    for (;;)
        vTaskDelay(1000);
}
