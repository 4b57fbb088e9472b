#pragma once
// The picture of the open unit's effect on the left edit screen, decoded from
// the window fxcore fills before it answers EffectImage.
#include <cstdint>

#include "panelfw/Core/ui_calls.h"
#include "platform/lvgl/lvgl.h"

// Hides the picture (another unit is being opened); the caller holds GuiMutex.
void Ui_HideEffectPicture(void);
// The picture object (null when none) and its pixels (tests).
lv_obj_t* Ui_EffectPictureObject(void);
const uint8_t* Ui_EffectPicturePixels(void);
// Forget the object (its screen was deleted; tests).
void Ui_EffectPictureForget(void);
