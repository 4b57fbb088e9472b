// The task "Main" as far as it is built: the timer service, the input pins,
// the event queue, the link, the file-transfer client, the first mailbox poll, the USB sequence's
// lock and the MIDI services, then the wait for fxcore's handshake, MidiData and the MIDI settings;
// then idle.
#include "panelfw/Core/main_task.h"

#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/file_transfer.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/hooks/usb_midi.h"
#include "panelfw/Core/midi/midi_ble.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/midi_din.h"
#include "panelfw/Core/midi/midi_settings.h"
#include "panelfw/Core/midi/midi_usb.h"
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
    // The MIDI services: USB-MIDI tasks, DIN tasks, the three ports.
    UsbMidi_Init();
    MidiDin_Init();
    MidiUsb_InitPort();
    MidiDin_InitPort();
    MidiBle_InitPort();
    UsbSeq_InitLock();
    while (!Ipc_IsHandshakeDone())
        OS_Sleep(100);
    Log_Print(0, "[Main] handshake");
    MidiData_Init();
    MidiSettings_RequestAll();
    for (;;)
        OS_Sleep(1000);
}
