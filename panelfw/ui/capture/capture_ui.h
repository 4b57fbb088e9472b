#pragma once
// The amp capture mode (ui_mode 17): entering and leaving it, the capture
// states and their texts, and the relay of fxcore's capture progress to the
// editor that runs the capture.
#include <cstdint>

// Editor commands (the Main task, GuiMutex held). Enter: -1 outside Home.
int32_t CaptureUi_Enter(void);
void CaptureUi_Record(void);
void CaptureUi_Upload(void);
void CaptureUi_Ready(void);
void CaptureUi_Exit(void);
// fxcore's capture notification (any task; takes GuiMutex).
void CaptureUi_OnProgress(uint32_t op, uint32_t phase, uint32_t value);

// action_capture_cancel (the GUI port's, called by name) runs this.
void CaptureUi_Cancel(void);
void action_capture_encoder(void);
void action_capture_press(void);

// Fills the action table's entries of the capture and Daze Zazada screens.
void Ui_RegisterCaptureActions(void);
