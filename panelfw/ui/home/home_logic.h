#pragma once
// Home view logic: the key focus ring, the save button, the stage view's
// captions and the hiding of the boxes under the stage view.
#include <cstddef>
#include <cstdint>

#include "platform/lvgl/lvgl.h"
#include "panelfw/Core/ui_calls.h"

void Ui_HomeFocusSnap(void);
void Ui_HomeFocusStep(int32_t delta);
// The ring positions now (menu, rig, save when shown, units, programs; the
// programs only with the stage view); returns the count.
constexpr uint32_t kHomeRingMax = 21;
uint32_t Ui_HomeFocusRing(int32_t out[kHomeRingMax]);
bool Ui_SaveButtonShown(void);
void Ui_TrimTrailingSpaces(char* text);

// Fits a name into the stage label (152 px of font): out gets one or two
// lines, letterSpace the spacing used (0, -1 or -2).
void Ui_FitStageCaption(const lv_font_t* font, const char* text, char* out, size_t size, int32_t* letterSpace);
void Ui_SetStageCaption(int32_t k, const char* text);
void Ui_SetStageStompCaption(int32_t k, const char* text);
int32_t Ui_StageLetterSpace(int32_t i);
void Ui_ApplyStageLetterSpace(void);

void Ui_OnStageViewChanged(int32_t old_value, int32_t new_value);
void Ui_StopRigNameScroll(void);
void Ui_StopProgramLabelScroll(void);
void UiHome_Reset(void);
