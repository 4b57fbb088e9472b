#pragma once
// What the parameter editor calls of the other views: the busy overlay, the
// unit table, the GUI port's view preparation, the Home refresh countdown
// (home_actions.cpp), the patch-load count.
#include <cstdint>

void Ui_BusyShow(uint32_t ms);
void Ui_BusyHide(void);
int32_t Ui_TypeCategoryOf(uint32_t slot);
uint32_t Ui_IconColour(int32_t iconIndex);
// The GUI port: the editor's right screen made now if it is still deferred,
// the left one redrawn.
void Ui_PrepareEditView(void);
void Ui_RefreshCountdownArm(void);
void Ui_RefreshCountdownStop(void);
uint32_t Ui_PatchLoadCount(void);
