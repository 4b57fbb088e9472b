// The task "Main": every service of the firmware in its order, the wait for
// fxcore's link and start-up, the initial state, the user interface, then
// the dispatcher of the AppEvent queue for the whole run.
#include "panelfw/Core/main_task.h"

#include "panelfw/Core/adc.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/reply/api_reply.h"
#include "panelfw/Core/app.h"
#include "panelfw/Core/aux_uart.h"
#include "panelfw/Core/backlight.h"
#include "panelfw/Core/ctp.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/file_transfer.h"
#include "panelfw/Core/MIDDLE/Interface/usb_mode.h"
#include "panelfw/Core/MIDDLE/Interface/usb_midi.h"
#include "panelfw/Core/i3c.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/lcd.h"
#include "panelfw/Core/lcd_id.h"
#include "panelfw/Core/led.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/midi_ble.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/midi_din.h"
#include "panelfw/Core/midi/midi_settings.h"
#include "panelfw/Core/midi/midi_usb.h"
#include "panelfw/Core/midi/rig_set.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/port_scan.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/rm.h"
#include "panelfw/Core/spi.h"
#include "panelfw/Core/splash.h"
#include "panelfw/Core/ui_calls.h"
#include "panelfw/Core/usb_seq.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/platform_halt.h"
#include "platform/openamp/openamp.h"

namespace {

constexpr uint32_t kBootStatusWord = 0x44230000;
constexpr uint32_t kMasterLevelRow = 1;

// Posts a system event with both ids unless they are equal and 0 or 1: the pair 1, 1 passes, while
// 0, 1 and 2, 2 are each reported. Start-up goes on either way.
void CheckPanelIds()
{
    const uint32_t id0 = Lcd_GetPanelId(0);
    const uint32_t id1 = Lcd_GetPanelId(1);
    if (id0 != id1 || id0 > 1)
        Event_Post(kEvTypeSystem, 3, 19, id0, id1);
}

// Looks at the low four bits of the status word and leaves the stop channel unarmed for the values
// 3 and 12. For the other values the IPCC receive callback is registered.
void ArmRemoteStop()
{
    const uint32_t status = Reg_Read32(kBootStatusWord) & 0xF;
    if (status == 3 || status == 12)
        return;
    HAL_IPCC_ActivateNotification(&hipcc, kAppStopChannel, IPCC_CHANNEL_DIR_RX, App_OnRemoteStopRequest);
}

// Issues the settings requests one after another; no result is taken here.
void SettingsReads()
{
    IpcReq_DisplayBrightnessGet();
    IpcReq_DisplayBrightnessBatteryGet();
    IpcReq_EcoGet();
    IpcReq_LedBrightnessGet();
    IpcReq_LedBrightnessBatteryGet();
    IpcReq_BluetoothOnfGet();
    IpcReq_WifiStatusGetAtStart();
    IpcReq_CloudCredentialGet();
    IpcReq_AutoSaveGet();
}

// Asks for the patch name, tuner, looper and MIDI settings; like SettingsReads it takes no result
// itself.
void NameTunerLooperMidiReads()
{
    IpcReq_PatchNameRead(0);
    IpcReq_TunerOutputGet();
    IpcReq_TunerCalibGet();
    IpcReq_TunerTypeGet();
    IpcReq_TunerFlatGet();
    IpcReq_LooperTimeGet();
    IpcReq_LooperLevelGet();
    IpcReq_LooperStopGet();
    MidiSettings_RequestAll();
}

}  // namespace

// Runs after each event, including those whose source has no handler in the switch.
void Main_AfterEvent(void) {}

// Runs start-up once, then never leaves the event loop. The numbered order matters: CheckPanelIds
// needs the ids from Lcd_ReadPanelIds and posts an event, so it must follow both that call and
// Event_Init.
void MainTask(void*)
{
    ApTimer_Init();                                    // 1
    Rm_RequestAll();                                   // 2
    Led_Boot();                                        // 3
    Spi_InitPanels();                                  // 4
    I3c_Init();
    AuxUart_Init();
    Port_InitPins();
    Adc_StartOnce();                                   // 5
    Lcd_ReadPanelIds();
    Splash_Start();                                    // 6
    Event_Init();                                      // 7
    CheckPanelIds();                                   // 8
    Api_Init();                                        // 9
    ApiReply_Init();
    RigSet_SetViewCalls({Ui_ListUpdateAsync, Ui_RequestFootswitchStates});
    FileTransfer_ClientInit();                         // 10
    SystemMenu_RegisterChangeRows();                   // 11
    ArmRemoteStop();                                   // 12
    Ipc_PumpUntilIdle();                               // 13
    UsbMidi_Init();                                    // 14
    MidiDin_Init();
    MidiUsb_InitPort();
    MidiDin_InitPort();
    MidiBle_InitPort();
    Port_TaskInit();                                   // 15
    Port_InitIdPinsAsOutputs();
    Power_Init(0);
    Ctp_Init();
    UsbSeq_InitLock();                                 // 16
    UsbMode_Init();
    // Polls with no upper limit, so nothing below runs until the handshake is done. The IpcReq_
    // calls made by this task, directly or through the two read helpers, all come after this loop.
    while (!Ipc_IsHandshakeDone())                     // 17
        OS_Sleep(100);
    Log_Print(0, "[Main] handshake");
    IpcReq_MasterLvlSet(Port_GetLevel(kMasterLevelRow));  // 18
    // The result is not examined, so start-up continues whatever this wait returns; the same holds
    // for Api_WaitInitialState below.
    Api_WaitStartupDone(3000);                         // 19
    IpcReq_SystemVersionGet();                         // 20
    MidiData_Init();                                   // 21
    IpcReq_UsbModeGet();                               // 22
    UsbMode_Open();
    // The mask is cleared before the request goes out. Clearing it afterwards could wipe the mark
    // of an answer that had already arrived, and step 25 would then wait for it in vain.
    Api_ClearInitialStateMask();                       // 23
    Ui_RequestInitialState();
    IpcReq_FinishedOpening();                          // 24
    Api_WaitInitialState(1500, 500);                   // 25
    Splash_Stop();                                     // 26
    Backlight_Init();                                  // 27
    Led_UpdateBrightness();
    Gui_Init();                                        // 28
    SystemMenu_RegisterListeners();                    // 29
    // Both groups of reads are sent after step 29, when the listeners are already registered.
    SettingsReads();                                   // 30
    NameTunerLooperMidiReads();                        // 31
    Event_Tidy();                                      // 32
    Power_CheckBatteryAtBoot();                        // 33
    Log_Print(0, "[Main] event loop");
    for (;;) {                                         // 34
        AppEvent e;
        Event_Receive(&e);
        // Power sees each event before the handler for its source does, including events the
        // switch then drops.
        Power_OnEvent(&e);
        // The casts make the arguments match %lu whichever integer type uint32_t stands for.
        Log_Print(0, "[Main] event {%lu, %lu, %lu, %lu, %lu}", static_cast<unsigned long>(e.source),
                  static_cast<unsigned long>(e.category), static_cast<unsigned long>(e.id),
                  static_cast<unsigned long>(e.flag), static_cast<unsigned long>(e.value));
        switch (e.source) {
        case kEvTypeButton:
            App_OnButtonEvent(&e);
            break;
        case kEvTypeSystem:
            App_OnSystemEvent(&e);
            break;
        case kEvTypeControl:
            App_OnControlEvent(&e);
            break;
        // Other sources have no handler here; they have still passed through Power_OnEvent and the
        // log.
        default:
            break;
        }
        Main_AfterEvent();
    }
}
