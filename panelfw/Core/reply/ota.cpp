// The firmware update's offer, check result and progress, the update
// prompt's "Execute" and the cloud service's connect prompt.
#include "panelfw/Core/reply/reply.h"

#include "panelfw/Core/event.h"
#include "panelfw/Core/MIDDLE/Interface/usb_mode.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/led.h"
#include "panelfw/Core/midi/midi_ble.h"
#include "panelfw/Core/midi/midi_din.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/reply/api_reply.h"

#include <cstdio>

namespace {

// Reads an 8-byte version and 464 bytes of notes starting at off, and builds the prompt in the
// buffer shared through Api_GetUpdateText. That is 472 bytes, so both callers must check the
// length first: 476 for off 0 and 480 for off 4.
void UpdateText(const IpcMsgRef* r, uint32_t off)
{
    char version[9], notes[465];
    Reply_Text(r, off, 8, version, sizeof version, false);
    Reply_Text(r, off + 8, 464, notes, sizeof notes, false);
    char* out = Api_GetUpdateText();
    // snprintf returns the length the full text would have. The notes are added only if it
    // succeeded and space is left; they start on the first text's NUL and are cut to the remaining
    // 512 - n bytes.
    int n = std::snprintf(out, 512, "Firmware version %s is available.\nDo you want to install it now?", version);
    if (notes[0] && n > 0 && n < 511)
        std::snprintf(out + n, 512 - n, "\n\n%s", notes);
}

}  // namespace

void ApiNtf_OtaInfo(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 476))
        return;
    UpdateText(r, 0);
    // Posted after the text is built, so the event's handler finds it ready.
    Event_Post(kEvTypeSystem, 3, 17, 0, 0);
}

// Status 2 asks for a cloud connection, 0 means nothing newer, and other values offer the update.
// The battery is checked only in that last case, so a low charge does not hide the first two
// messages.
void ApiNtf_OtaCheckResult(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 480))
        return;
    // Static, so the button arrays stay valid after this handler has returned while the popup is
    // still showing.
    static const PopupButton ok[] = {{"OK", nullptr, 0}};
    static const PopupButton run[] = {{"Cancel", nullptr, 0}, {"Execute", [](uint32_t) { Api_OnOtaExecute(); }, 0}};
    const uint32_t status = Reply_Word(r, 0);
    if (status == 2) {
        Reply_Popup("\xE2\x9A\xA0 Firmware Update", "Connect to the cloud service first.", ok, 1);
    } else if (status == 0) {
        Reply_Popup("Firmware Update", "Your firmware is up to date.", ok, 1);
    } else if (Power_GetSupplyState() < 3) {
        Reply_Popup("\xE2\x9A\xA0 Firmware Update", "Update canceled.\nBattery charge is too low.", ok, 1);
    } else {
        // The status word comes first in this message, so the version starts at offset 4, not at 0
        // as in ApiNtf_OtaInfo.
        UpdateText(r, 4);
        Reply_Popup("Firmware Update", Api_GetUpdateText(), run, 2);
    }
}

// Phase 1 is shown as verifying, 2 as applying, 3 as complete, 4 as failed, and other values as
// downloading.
void ApiNtf_OtaProgress(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 8))
        return;
    const uint32_t percent = Reply_Word(r, 0);
    const uint32_t phase = Reply_Word(r, 1);
    // Ends what Api_OnOtaExecute began with Power_SetUpdateInProgress(1); both outcomes must clear
    // it.
    if (phase == 3 || phase == 4)
        Power_SetUpdateInProgress(0);
    GuiLock_Call([&] {
        set_var_ota_progress(static_cast<int32_t>(percent));
        if (phase == 3 || phase == 4) {
            Led_SetMain(0, 0, 2);
            set_var_ota_status_text(phase == 3 ? "Complete!" : "Update failed.");
            set_var_ota_message_text("Please restart. Next startup takes longer than usual.");
            // Leaves only the lambda and keeps the closing texts from being replaced by the
            // percentage.
            return;
        }
        char pct[16];
        std::snprintf(pct, sizeof pct, "%lu%%", static_cast<unsigned long>(percent));
        set_var_ota_status_text(phase == 1 ? "Verifying" : phase == 2 ? "Applying" : "Downloading");
        set_var_ota_message_text(pct);
        // Switches the displays only if the update page is not there yet, so repeated progress
        // messages do not reload it.
        if (!Ui_RightDisplayShows("Ota_Update_R"))
            Ui_SetDefaultDisplays();
    });
}

// Does not look at the message, so it needs no length or null check.
void ApiNtf_CloudConfirm(const IpcMsgRef*)
{
    static const PopupButton b[] = {{"Cancel", [](uint32_t) { Api_OnCloudConnectCancel(); }, 0},
                                    {"OK", [](uint32_t) { Api_OnCloudConnectOk(); }, 0}};
    Reply_Popup("Cloud Service", "Allow the cloud service to connect?", b, 2);
}

// Shows the download page at 0%, then stops MIDI input and USB, and sends the start request last.
// From then on ApiNtf_OtaProgress drives the page and clears the in-progress state at the end.
void Api_OnOtaExecute(void)
{
    set_var_ota_progress(0);
    set_var_ota_status_text("Downloading");
    set_var_ota_message_text("0%");
    Ui_SetDefaultDisplays();
    Power_SetUpdateInProgress(1);
    MidiDin_DisableRx();
    MidiBle_DisableRx();
    UsbMode_Shutdown();
    Led_SetMain(3, 1200, 2);
    IpcReq_OtaStart();
}
