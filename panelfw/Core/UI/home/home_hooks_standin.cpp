// Calls into views whose logic comes later: the chain-move rules, the stomp
// assignment boxes, the momentary switch of the editor and the label scroll.
// Each answers "nothing to do" until its view lands (same names).
#include "panelfw/Core/UI/home/chain_view.h"
#include "panelfw/Core/UI/home/footswitch.h"
#include "panelfw/Core/UI/home/home_logic.h"

bool Ui_ChainMoveSettling(void) { return false; }
void Ui_StompRefreshBoxes(void) {}
void Ui_StompRefreshMarks(void) {}
void Ui_ForgetMomentarySwitch(void) {}
void Ui_ActivateProgramLabel(int32_t) {}
void Ui_StopProgramLabelScroll(void) {}
void Ui_StopRigNameScroll(void) {}
