/*
 * Turns button, system and control-app events into UI calls, IPC requests and power steps. A
 * button event passes a chain of filters (inspection, UI mode, busy overlay, popup), then an
 * overlay may take it, and Act carries out what is left. Shutdown is not run on the spot: the long
 * power press and the low-battery timer post a system event, which comes back through
 * App_OnSystemEvent to PowerOff. UI work that needs GuiMutex is wrapped in GuiLock_Call, so calls
 * that take the mutex themselves, such as Ui_InjectKey, must stay outside it.
 */
#include "panelfw/Core/app.h"

#include "panelfw/Core/adc.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/reply/api_reply.h"
#include "panelfw/Core/backlight.h"
#include "panelfw/Core/ctp.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/gui_lock.h"
#include "panelfw/Core/MIDDLE/Interface/usb_mode.h"
#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/midi/inspection.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/lcd.h"
#include "panelfw/Core/led.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/midi_port.h"
#include "panelfw/Core/midi/sysex.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/rm.h"
#include "panelfw/Core/ui_calls.h"
#include "panelfw/Core/usb_seq.h"
#include "panelfw/Core/ipc.h"
#include "platform/freertos/platform_halt.h"
#include "platform/openamp/openamp.h"

#include <cstdio>

namespace {

// Act, Route and Popup test ranges of these values, so Fsw1 to Fsw4 (2 to 5) and Pair1 to Pair3 (7
// to 9) must stay consecutive.
enum : uint32_t {
    kBtnPower = 0,
    kBtnPanel = 1,
    kBtnFsw1 = 2,
    kBtnFsw4 = 5,
    kBtnControlSwitch = 6,
    kBtnPair1 = 7,
    kBtnPair3 = 9,
    kBtnMasterLevel = 10,
    kBtnPedal = 11,
    kBtnEncoder = 13,
    kBtnExternalPower = 14,
    kBtnPowerStatus = 15,
};
constexpr int32_t kUiModeTuner = 13;
constexpr int32_t kUiModeOta = 16;
constexpr int32_t kUiModeCapture = 17;
constexpr uint32_t kRight = 1;

// Signed encoder movement: value holds the step count and flag 1 turns the sign, so value 3 with
// flag 1 gives -3.
int32_t Steps(const AppEvent* e)
{
    const int32_t v = static_cast<int32_t>(e->value);
    return e->flag == 1 ? -v : v;
}

// An Fsw button owns three consecutive keys, for press, release and other states: id 3 released
// gives 33 + 3 * 1 + 1 = 37. The panel button has 49 to 51. Pair ids map to one key each, 45 to
// 47, whatever the state. Key 48 lies between them and belongs to the encoder, see Route.
uint32_t KeyOf(uint32_t id, uint32_t state)
{
    if (id >= kBtnPair1 && id <= kBtnPair3)
        return 45 + (id - kBtnPair1);
    const uint32_t base = id == kBtnPanel ? 49 : 33 + 3 * (id - kBtnFsw1);
    return base + (state == kEvBtnOn ? 0 : state == kEvBtnOff ? 1 : 2);
}

uint32_t OverlayState(uint32_t state)
{
    return state == kEvBtnOn ? 1 : state == kEvBtnOff ? 2 : 3;
}

void Act(const AppEvent* e)
{
    const uint32_t id = e->id;
    const uint32_t state = e->category;
    if (id == kBtnPower) {
        // Posts the same event as the low-battery timer, so both end in PowerOff. Other states of
        // the power button do nothing.
        if (state == kEvBtnLongOn)
            Event_Post(kEvTypeSystem, 0, EV_SYS_POWER_PWRSW_SHUTDOWN, 0, 0);
    } else if ((id >= kBtnPanel && id <= kBtnFsw4) || (id >= kBtnPair1 && id <= kBtnPair3)) {
        Ui_InjectKey(KeyOf(id, state));
    } else if (id == kBtnControlSwitch) {
        if (state != kEvBtnOn)
            return;
        switch (Api_GetFswFunction()) {
        case 1:
            IpcReq_TapTempoTap();
            GuiLock_Call([] { Ui_ShowBpmOverlay(1); });
            break;
        case 2:
            IpcReq_AllBypassSet(Api_GetAllBypass() == 0 ? 1 : 0);
            break;
        case 3:
            // The mode test and the screen change share one lock, so no other holder of the lock
            // can act between them.
            GuiLock_Call([] {
                if (get_var_ui_mode() == kUiModeTuner)
                    Ui_TunerOffReset();
                else
                    Ui_TunerOnDisplays();
            });
            break;
        default:
            break;
        }
    } else if (id == kBtnMasterLevel) {
        IpcReq_MasterLvlSet(e->flag);
        GuiLock_Call([e] { set_var_master_level(static_cast<int32_t>(e->flag)); });
    } else if (id == kBtnPedal) {
        IpcReq_ExpPedalValue(e->flag);  // sent as {1, value}
    } else if (id == kBtnExternalPower) {
        // Must come first: Backlight_Apply picks its level from the supply state and would
        // otherwise drive the level of the previous supply.
        Power_UpdateSupplyState();
        Backlight_Apply();
        Led_UpdateBrightness();
        GuiLock_Call([] { Ui_RefreshPowerStatus(); });
        if (state == kEvBtnOn) {
            UsbMode_OnVbusPresent();
            UsbSeq_Arm();
        } else if (state == kEvBtnOff) {
            UsbMode_OnVbusLost();
            UsbSeq_Cancel(0);
            SysEx_ReleaseEditorPort(MidiUsb_Port());
        }
    } else if (id == kBtnPowerStatus) {
        Power_UpdateSupplyState();
        GuiLock_Call([] { Ui_RefreshPowerStatus(); });
    }
}

// Overlay routing; then the action unless the overlay took the input.
void Route(const AppEvent* e)
{
    const uint32_t id = e->id;
    const uint32_t state = e->category;
    if (id == kBtnEncoder) {
        const int32_t s = Steps(e);
        bool taken = false;
        // The overlay is asked first. A refused step is added to the delta, not stored over it, so
        // steps that have not been read yet are kept.
        GuiLock_Call([s, &taken] {
            taken = Ui_RouteOverlayInput(0, 0, s) == 1;
            if (!taken)
                set_var_encoder_delta(get_var_encoder_delta() + s);
        });
        // the key injection takes GuiMutex itself
        if (!taken)
            Ui_InjectKey(48);
        return;
    }
    if (id >= kBtnPanel && id <= kBtnPair3) {
        // kind names the control for the overlay and index is used by the Fsw buttons alone: id 4
        // gives kind 2, index 2. Pair buttons report state 0 whatever happened to them.
        uint32_t kind, rstate = OverlayState(state), index = 0;
        if (id == kBtnPanel) {
            kind = 1;
        } else if (id <= kBtnFsw4) {
            kind = 2;
            index = id - kBtnFsw1;
        } else if (id == kBtnControlSwitch) {
            kind = 4;
        } else {
            kind = 3;
            rstate = 0;
        }
        uint32_t taken = 0;
        // Without a GUI mutex no overlay is asked; taken stays 0 and the input goes on to the
        // action.
        if (Gui_Mutex())
            GuiLock_Call([&] { taken = Ui_RouteOverlayInput(kind, rstate, static_cast<int32_t>(index)); });
        if (taken == 1)
            return;
        // The overlay is offered every state of this switch, but only a press reaches the action.
        if (id == kBtnControlSwitch && state != kEvBtnOn)
            return;
    }
    Act(e);
}

// Inputs that act even behind a popup that does not pass them on.
bool ActsBehindPopup(const AppEvent* e)
{
    return (e->id == kBtnPower && e->category == kEvBtnLongOn) || e->id == kBtnMasterLevel ||
           e->id == kBtnExternalPower || e->id == kBtnPowerStatus;
}

// With pass set, an input works the popup and is routed on as well. Without it the input ends
// here, unless ActsBehindPopup lets it through to Act.
void Popup(const AppEvent* e)
{
    uint32_t buttons = 0, pass = 0, sticky = 0;
    // Read under one lock so that the three answers describe the same popup.
    GuiLock_Call([&] {
        buttons = Ui_GetPopupButtonCount();
        pass = Ui_IsPopupPassThrough();
        sticky = Ui_IsPopupSticky();
    });
    const uint32_t id = e->id;
    const bool on = e->category == kEvBtnOn;
    if (id == kBtnEncoder) {
        const int32_t s = Steps(e);
        GuiLock_Call([s] { Ui_PopupKeyStep(s); });
        if (pass)
            Route(e);
        return;
    }
    if ((buttons >= 2 || sticky) && id == kBtnPanel && on) {
        GuiLock_Call([] { Ui_PopupKeyEnter(); });
        if (pass)
            Route(e);
        return;
    }
    // With at most one button and no sticky flag, a press of any id from 0 to 5 sends the exit
    // key, the power button included. A long power press is not kEvBtnOn, so it falls through and
    // can still shut down.
    if (buttons <= 1 && !sticky && id <= kBtnFsw4 && on) {
        GuiLock_Call([] { Ui_PopupKeyExit(); });
        if (pass)
            Route(e);
        return;
    }
    if (pass)
        Route(e);
    else if (ActsBehindPopup(e))
        Act(e);
}

void ShowPopup(const char* title, const char* text, const PopupButton* buttons, uint32_t count)
{
    GuiLock_Call([=] { Ui_ShowPopup(0, kRight, title, text, buttons, count, 1); });
}

void PowerOff()
{
    // During an update the request is dropped, not deferred: a later shutdown needs a new event.
    if (Power_IsUpdateInProgress())
        return;
    const int32_t r = IpcReq_PwrSwShutdown();
    // A failed request is only logged; the GUI, panels and LEDs still go down and the notification
    // is still sent.
    if (r != 0)
        Log_Print(0, "Shutdown REQ send failed ( ret:%d ) power will not turn off", static_cast<int>(r));
    App_Shutdown();
    IpcNtf_PwrSwShutdown();
}

// Gives App_OnUpdateAccepted the one-argument signature that the popup's button table takes.
void UpdateAccepted(uint32_t) { App_OnUpdateAccepted(); }

}  // namespace

void App_OnButtonEvent(const AppEvent* e)
{
    if (!e)
        return;
    // An active inspection receives every button event, the power button included, so nothing
    // below runs.
    if (Inspection_IsActive()) {
        Inspection_OnButtonEvent(e);
        return;
    }
    const int32_t mode = get_var_ui_mode();
    if (mode == kUiModeOta && e->id != kBtnPower)
        return;
    if (mode == kUiModeCapture && (e->id == kBtnControlSwitch || e->id == kBtnPedal))
        return;
    uint32_t busy = 0, popup = 0;
    GuiLock_Call([&] {
        busy = Ui_IsBusyOverlayShown();
        popup = Ui_IsPopupShown();
    });
    // Under the busy overlay only ids 10, 12, 14 and 15 go on, so even a long power press is
    // dropped. Without a popup they skip Route and reach Act directly.
    if (busy) {
        if (e->id != kBtnMasterLevel && e->id != 12 && e->id != kBtnExternalPower && e->id != kBtnPowerStatus)
            return;
        if (popup)
            Popup(e);
        else
            Act(e);
        return;
    }
    if (popup)
        Popup(e);
    else
        Route(e);
}

// The category picks a group and the id an event within it; pairs without a branch are ignored.
void App_OnSystemEvent(const AppEvent* e)
{
    if (!e)
        return;
    const uint32_t cat = e->category;
    const uint32_t id = e->id;
    if (cat == 0 && (id == EV_SYS_POWER_AUTOPWROFF || id == EV_SYS_POWER_PWRSW_SHUTDOWN)) {
        PowerOff();
    } else if (cat == 0 && id == EV_SYS_POWER_BATTERY_STATE) {
        Power_UpdateSupplyState();
        GuiLock_Call([e] {
            Ui_RefreshPowerStatus();
            if (e->flag == 1)
                Ui_ShowLowBatteryPopup(1);
        });
    } else if (cat == 0 && id == EV_SYS_POWER_LOWBATTERY) {
        Power_UpdateSupplyState();
        GuiLock_Call([] {
            Ui_RefreshPowerStatus();
            Ui_ClosePopup(1);
        });
        ShowPopup("\xE2\x9A\xA0 Low Battery", "The device will shut down shortly.", nullptr, 0);
        // Leaves time to read the warning. When the timer runs out, App_PostShutdownEvent posts
        // the event that the first branch of this handler turns into PowerOff.
        ApTimer_Start(kApTimerShutdown, App_PostShutdownEvent, 1, 3000);
    } else if (cat == 1 && id == 7) {
        UsbSeq_Cancel(0);
    } else if (cat == 1 && id == 8) {
        UsbSeq_Latch();
    } else if (cat == 1 && id == 9) {
        if (!Ui_RightDisplayShows("Ota_Update_R")) {
            static const PopupButton ok[] = {{"OK", nullptr, 0}};
            ShowPopup("USB Cable", "No data support.", ok, 1);
        }
    } else if (cat == 2 && id >= 11 && id <= 13) {
        static const char* const kWhere[] = {"IO", "CTRL", "APP"};
        Log_Print(0, "[MIDI] USB TX stalled (%s). canceled and flushed", kWhere[id - 11]);
    } else if (cat == 3 && id == 17) {
        if (!Ui_RightDisplayShows("Ota_Update_R")) {
            // Static, so the button table handed to the popup outlives this call.
            static const PopupButton yesNo[] = {{"No", nullptr, 0}, {"Yes", UpdateAccepted, 0}};
            ShowPopup("Firmware Update", Api_GetUpdateText(), yesNo, 2);
        }
    } else if (cat == 3 && (id == 18 || id == 19)) {
        // The longest text is two ids of -2147483648: 33 characters and the terminator. The casts
        // through int32_t make a flag of 0xFFFFFFFF print as -1.
        char text[48];
        if (id == 18)
            std::snprintf(text, sizeof text, "Error %ld", static_cast<long>(static_cast<int32_t>(e->flag)));
        else
            std::snprintf(text, sizeof text, "ID1: %ld\nID2: %ld", static_cast<long>(static_cast<int32_t>(e->flag)),
                          static_cast<long>(static_cast<int32_t>(e->value)));
        static const PopupButton ok[] = {{"OK", nullptr, 0}};
        ShowPopup(id == 18 ? "Error!" : "LCD ID Error", text, ok, 1);
    }
}

void App_OnControlEvent(const AppEvent* e)
{
    if (!e)
        return;
    const uint32_t id = e->id;
    if (id >= 15)
        return;
    // Ids 0 to 2 and 10 to 14 are only logged; 3 to 9 go on to the GUI and are dropped while it
    // has no mutex.
    if (id <= 2 || id >= 10) {
        Log_Print(0, "[App] control event %lu", static_cast<unsigned long>(id));
        return;
    }
    if (!Gui_Mutex())
        return;
    GuiLock_Call([id] {
        // Read inside the lock, so the mode tested is the one the chosen call acts on. The tuner
        // cases test it to make a repeated on or off do nothing.
        const int32_t mode = get_var_ui_mode();
        switch (id) {
        case 3:
            if (mode == 0)
                Ui_NamCaptureOpen();
            break;
        case 4:
            Ui_NamCaptureLeave();
            break;
        case 5:
            if (mode == kUiModeCapture)
                Ui_NamCaptureRecord();
            break;
        case 6:
            if (mode == kUiModeCapture)
                Ui_NamCaptureUpload();
            break;
        case 7:
            if (mode == kUiModeCapture)
                Ui_NamCaptureReady();
            break;
        case 8:
            if (mode != kUiModeTuner)
                Ui_TunerOnDisplays();
            break;
        case 9:
            if (mode == kUiModeTuner)
                Ui_TunerOffReset();
            break;
        default:
            break;
        }
    });
}

// Runs in PowerOff between the IPC request and the closing notification. The GUI stops before the
// panels go off, and Ctp_Stop may block for up to two waits of 200.
void App_Shutdown(void)
{
    Gui_Stop();
    Led_AllOff();
    Port_SetOutput(9, 1);
    Ctp_Stop();
    Lcd_PanelsOff();
    Led_SetMain(0, 0, 0);
    Led_SetSlots(0, 0, 0);
}

void App_PostShutdownEvent(void)
{
    Event_Post(kEvTypeSystem, 0, EV_SYS_POWER_PWRSW_SHUTDOWN, 0, 0);
}

void App_OnUpdateAccepted(void)
{
    SystemMenu_OpenFirmware();
}

// The handle parameter is unnamed, so hipcc below is the global one. The acknowledgement must stay
// after the releases, so that the other side hears it once they are done, and before the halt,
// which ends this code.
void App_OnRemoteStopRequest(IPCC_HandleTypeDef*, uint32_t, IPCC_CHANNELDirTypeDef)
{
    Ipc_CloseEndpoints();
    Led_StopTimer();
    Adc_Stop();
    Rm_ReleaseAll();
    OPENAMP_DeInit();
    HAL_IPCC_NotifyCPU(&hipcc, kAppStopChannel, IPCC_CHANNEL_DIR_RX);
    Platform_Halt("remote stop");
}

