#pragma once
// The OnOff_Control and Stomp_Assign screens: entering them, the slot and
// footswitch boxes, the panel button, the cursor ring and the assignment
// toggles sent to fxcore. Runs in the GUI task.
#include <cstdint>

void action_043(void);
void action_115(void);
void action_117(void);
void action_134(void);
void action_137(void);
void action_stomp_assign_select(void);
void Ui_AssignCursorStep(int32_t delta);
void Ui_OnAssignSlotClicked(int32_t n);
void Ui_StompAssignLeds(void);
// With the current program's on/off control engaged and no unit assigned to
// it any more, the control is released (int_242 -1, the editor told).
void Ui_ReleaseEmptyOnOffControl(void);
void Ui_RegisterAssignActions(void (**table)(void));
