#pragma once
// The system events (source 1): power-off, the panel's requests and the looper's state changes.
#include "common/app_event.h"

void EvSys_Dispatch(const AppEvent* event);
