#pragma once
// What the parameter editor needs of the UI Parts still to come (busy
// overlay, row looks, unit table, Home countdown, patch-load count).
// edit_later_standin.cpp holds weak stand-ins; the owners define them.
#include <cstdint>

void Ui_BusyShow(uint32_t ms);
void Ui_BusyHide(void);
void Ui_ParamRowsNeutral(void);
void Ui_ParamRowsRecolour(uint32_t rgb);
int32_t Ui_TypeCategoryOf(uint32_t slot);
uint32_t Ui_IconColour(int32_t iconIndex);
// The GUI port: the editor's right screen made now if it is still deferred,
// the left one redrawn.
void Ui_PrepareEditView(void);
void Ui_RefreshCountdownArm(void);
void Ui_RefreshCountdownStop(void);
uint32_t Ui_PatchLoadCount(void);
