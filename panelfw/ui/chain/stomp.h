#pragma once
// The footswitches' stomp targets as the effect core last answered them,
// their box captions, on states and colours, and the units' marks. Runs
// under GuiMutex.
#include "panelfw/Core/ui_calls.h"

#include <cstdint>

// Targets back to none (power-on; tests).
void Ui_StompReset(void);
