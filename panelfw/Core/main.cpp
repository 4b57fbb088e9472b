// The firmware's entry: the HAL, the core clock, the screen set, the task
// "Main", the scheduler.
#include "panelfw/Core/main_task.h"
#include "panelfw/Core/mpu.h"
#include "panelfw/Core/ui_calls.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/platform_halt.h"
#include "platform/stm32hal/stm32hal.h"
#include "ui_gen_screens.h"

int main(void)
{
    HAL_Init();
    SystemCoreClock = 300000000;
    Mpu_Config();
    ICache_Enable();
    DCache_Init();
    Ui_UseScreenSet(&UiGenScreenSet);  // the described screens
    if (xTaskCreate(MainTask, "Main", 8192, nullptr, 13, nullptr) != pdPASS)
        Platform_Halt("main: task Main");
    vTaskStartScheduler();
    return 0;
}
