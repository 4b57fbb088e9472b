#pragma once
// The control app's requests (source 2): library reloads, effect-list changes,
// the usage report and the capture steps.
#include "common/app_event.h"

void EvMidiApp_Dispatch(const AppEvent* event);
