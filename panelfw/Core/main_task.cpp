// The task "Main" as far as it is built: the timer service, the board's
// claims, the LEDs' start-up sweep, the pins, the panel ids, the splash,
// the event queue, the link, the file-transfer
// client, the first mailbox poll, the input task, the power state, the touch tasks, the
// USB sequence's lock, the wait for fxcore's handshake,
// MidiData and the MIDI settings, the battery check; then the event loop, which logs each event.
#include "panelfw/Core/main_task.h"

#include "panelfw/Core/adc.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/aux_uart.h"
#include "panelfw/Core/ctp.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/file_transfer.h"
#include "panelfw/Core/i3c.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/lcd.h"
#include "panelfw/Core/led.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/hooks/usb_midi.h"
#include "panelfw/Core/midi/midi_ble.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/midi_din.h"
#include "panelfw/Core/midi/midi_settings.h"
#include "panelfw/Core/midi/midi_usb.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/port_scan.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/rm.h"
#include "panelfw/Core/spi.h"
#include "panelfw/Core/splash.h"
#include "panelfw/Core/usb_seq.h"
#include "platform/freertos/freertos.h"

void MainTask(void*)
{
    ApTimer_Init();
    Rm_RequestAll();
    Led_Boot();
    Spi_InitPanels();
    I3c_Init();
    AuxUart_Init();
    Port_InitPins();
    Lcd_ReadPanelIds();
    Splash_Start();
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
    Port_TaskInit();
    Port_InitIdPinsAsOutputs();
    Power_Init(0);
    Ctp_Init();
    UsbSeq_InitLock();
    while (!Ipc_IsHandshakeDone())
        OS_Sleep(100);
    Log_Print(0, "[Main] handshake");
    MidiData_Init();
    MidiSettings_RequestAll();
    Power_CheckBatteryAtBoot();
    for (;;) {
        AppEvent e;
        Event_Receive(&e);
        Power_OnEvent(&e);
        Log_Print(0, "[Main] event {%lu, %lu, %lu, %lu, %lu}", static_cast<unsigned long>(e.source),
                  static_cast<unsigned long>(e.category), static_cast<unsigned long>(e.id),
                  static_cast<unsigned long>(e.flag), static_cast<unsigned long>(e.value));
    }
}
