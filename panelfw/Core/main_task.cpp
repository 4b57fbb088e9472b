// The task "Main" as far as it is built: the timer service, the input pins,
// the event queue, the link, the file-transfer client, the first mailbox poll and the USB sequence's
// lock, then the wait for fxcore's handshake; then idle.
#include "panelfw/Core/main_task.h"

#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/file_transfer.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/usb_seq.h"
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
    ApTimer_Init();
    for (const InputPin& in : kInputs) {
        GPIO_InitTypeDef init = {in.pin, GPIO_MODE_INPUT, in.pull, GPIO_SPEED_FREQ_LOW, 0};
        HAL_GPIO_Init(in.port, &init);
    }
    Event_Init();
    Api_Init();
    FileTransfer_ClientInit();
    Ipc_PumpUntilIdle();
    UsbSeq_InitLock();
    while (!Ipc_IsHandshakeDone())
        OS_Sleep(100);
    Log_Print(0, "[Main] handshake");
    for (;;)
        OS_Sleep(1000);
}
