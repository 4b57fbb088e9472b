// A wait's time-out bookkeeping over the tick count (both kernels).
#include "platform/freertos/freertos.h"

// Lets one wait budget span several wake-ups: the start tick is stored here, and each later check
// takes off the ticks gone by and moves the start forward.
void vTaskSetTimeOutState(TimeOut_t* timeout)
{
    timeout->entered = xTaskGetTickCount();
}

BaseType_t xTaskCheckForTimeOut(TimeOut_t* timeout, TickType_t* ticksToWait)
{
    if (*ticksToWait == portMAX_DELAY)
        return pdFALSE;
    const TickType_t now = xTaskGetTickCount();
    // Unsigned subtraction, so the distance stays right when the tick counter wraps.
    const TickType_t passed = now - timeout->entered;
    if (passed >= *ticksToWait) {
        *ticksToWait = 0;
        return pdTRUE;
    }
    *ticksToWait -= passed;
    // The elapsed ticks are already paid for: 100 to wait with 30 passed leaves 70, counted from
    // now.
    timeout->entered = now;
    return pdFALSE;
}
