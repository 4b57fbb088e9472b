/*
 * Runs the capture screens as a small state machine on top of the UI variables. CaptureUi_Enter
 * loads the screens, registers the progress callback and switches the UI mode to 17; record,
 * upload and ready act only in that mode, each resetting the step variables before sending its
 * request. Answers come back through CaptureUi_OnProgress, which updates the screen and passes
 * them on to NamCapture. CaptureUi_Exit undoes the setup and returns to mode 0.
 */
#include "panelfw/ui/capture/capture_ui.h"

#include "native_vars.h"
#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/capture/play_studio_ui.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/midi/nam_capture.h"
#include "panelfw/Core/ui_calls.h"

namespace {

constexpr int32_t kModeHome = 0;
constexpr int32_t kModeCapture = 17;
// The panel states the editor's steps are gated on.
enum : uint32_t { kLoading = 1, kReady = 2, kRecording = 3, kRecorded = 4, kUploading = 5, kDone = 6 };

void Show(const char* text, uint32_t state)
{
    set_var_capture_status_text(text);
    NamCapture_SetPanelState(state);
}

// Starts a step from a clean display: progress and done go to 0, so a finished earlier capture no
// longer lets CaptureUi_Cancel skip its question.
void Step(int32_t busy, const char* text, uint32_t state)
{
    set_var_capture_progress(0);
    set_var_capture_busy(busy);
    set_var_capture_done(0);
    Show(text, state);
}

void ConfirmedExit(uint32_t)
{
    // The 1 says that GuiMutex is already held, so this button callback must run under it.
    Ui_ClosePopup(1);
    CaptureUi_Exit();
}

}  // namespace

int32_t CaptureUi_Enter(void)
{
    // Capture opens from the Home mode alone; any other mode, capture itself included, returns -1
    // and changes nothing.
    if (get_var_ui_mode() != kModeHome)
        return -1;
    action_default_display_right();
    Flow_LoadScreen(kNam_Capture_R + 1);
    action_default_display_left();
    Flow_LoadScreen(kNam_Capture_L + 1);
    set_var_right_screen_name("Nam_Capture_R");
    set_var_ui_mode(kModeCapture);
    set_var_cursor_pos(0);
    set_var_cursor_visible(0);
    Step(0, "Loading", kLoading);
    // Registered before the enter request goes out, so that its first answers find the callback.
    Api_SetNamCaptureCallback(CaptureUi_OnProgress);
    NamCapture_SetActive(1);
    NamCapture_SetPanelState(kLoading);
    IpcReq_NamCaptureEnter();
    return 0;
}

void CaptureUi_Record(void)
{
    // A second record request is dropped while a step is busy; upload and ready have no such
    // check.
    if (get_var_ui_mode() != kModeCapture || get_var_capture_busy())
        return;
    Step(1, "Recording", kRecording);
    IpcReq_NamCaptureRecord();
}

void CaptureUi_Upload(void)
{
    if (get_var_ui_mode() != kModeCapture)
        return;
    Step(1, "Uploading", kUploading);
    IpcReq_NamCaptureUpload();
}

void CaptureUi_Ready(void)
{
    if (get_var_ui_mode() != kModeCapture)
        return;
    Step(0, "Ready", kReady);
    IpcReq_NamCaptureReady();
}

void CaptureUi_Exit(void)
{
    if (get_var_ui_mode() != kModeCapture) {
        NamCapture_SetActive(0);  // an editor's stale exit is still answered
        return;
    }
    // The callback goes first, so that later progress is not delivered to a screen being left.
    Api_SetNamCaptureCallback(nullptr);
    NamCapture_SetActive(0);
    IpcReq_NamCaptureExit();
    set_var_capture_busy(0);
    Ui_ReturnHome();
    set_var_ui_mode(kModeHome);
}

void CaptureUi_OnProgress(uint32_t op, uint32_t phase, uint32_t value)
{
    // GuiMutex is null until the GUI is initialised. The mode is read under the lock, so progress
    // that arrives after an exit is ignored.
    if (GuiMutex)
        Gui_Lock("CaptureUi_OnProgress");
    if (get_var_ui_mode() == kModeCapture) {
        switch (op) {
        case 7:  // the input level
            NamCapture_TxProgress(phase, value);
            break;
        case 5:  // a step's percent
            set_var_capture_progress(static_cast<int32_t>(value));
            NamCapture_TxStepState(phase, value);
            break;
        case 6:  // a step's result
            NamCapture_TxResult(phase, value);
            // Phase 1 leaves busy at 1, so CaptureUi_Record stays blocked until a ready step, a
            // phase 2 result or an exit clears it.
            if (phase == 1) {
                set_var_capture_progress(0);
                Show("Recorded", kRecorded);
            } else if (phase == 2) {
                // With busy 0 and done 1, the next CaptureUi_Cancel leaves at once, without
                // asking.
                set_var_capture_busy(0);
                set_var_capture_done(1);
                Show("Done", kDone);
            } else if (phase == 0) {
                set_var_capture_progress(0);
                Show("Ready", kReady);
            }
            break;
        default:
            break;
        }
    }
    if (GuiMutex)
        Gui_Unlock();
}

void CaptureUi_Cancel(void)
{
    if (get_var_capture_done() == 1) {
        CaptureUi_Exit();
        return;
    }
    // Static, so the buttons stay valid after this function returns. "No" has no callback; "Yes"
    // leads to ConfirmedExit.
    static const PopupButton kButtons[] = {{"No", nullptr, 0}, {"Yes", ConfirmedExit, 0}};
    Ui_ShowPopup(0, 1, "Capture", "Cancel capture?", kButtons, 2, 1);
}

void action_capture_encoder(void)
{
    // one place only: any turn shows the cursor on the close control
    set_var_cursor_pos(0);
    set_var_cursor_visible(1);
}

void action_capture_press(void)
{
    // The first press only reveals the cursor; a press with the cursor visible cancels.
    if (get_var_cursor_visible())
        CaptureUi_Cancel();
    else
        set_var_cursor_visible(1);
}

// The core's names of the editor commands.
void Ui_NamCaptureOpen(void) { CaptureUi_Enter(); }
void Ui_NamCaptureLeave(void) { CaptureUi_Exit(); }
void Ui_NamCaptureRecord(void) { CaptureUi_Record(); }
void Ui_NamCaptureUpload(void) { CaptureUi_Upload(); }
void Ui_NamCaptureReady(void) { CaptureUi_Ready(); }

void Ui_RegisterCaptureActions(void)
{
    // The indices must match the action numbers the screens use; a shifted one would run another
    // handler.
    FlowAction* t = Ui_ActionTable();
    t[141] = CaptureUi_Cancel;
    t[142] = action_capture_encoder;
    t[143] = action_capture_press;
    PlayStudioUi_RegisterActions(t);
}
