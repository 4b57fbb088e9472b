#pragma once
// What the firmware core calls of the user interface (the UI Parts define
// them; until then panelfw/ui_record records the calls).
#include <cstdint>

void Ui_RequestInitialState(void);
void Ui_SetRequestedScene(int32_t scene);
uint32_t Ui_FootswitchTargetMissing(uint32_t footswitch);
int32_t get_var_edit_slot(void);
int32_t get_var_rig_number(void);
int32_t get_var_ui_mode(void);
void set_var_program_number(int32_t value);
