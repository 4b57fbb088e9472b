#pragma once
// The button events (source 0).
#include "common/app_event.h"

// Does nothing: fxcore posts no button events; the panel firmware handles its own.
void EvButton_Dispatch(const AppEvent* event);
