#pragma once
// The thread "Main": receives EventQueue events one at a time and dispatches them.
#include "common/app_event.h"
#include "fxcore/core/base/event_hooks.h"

#include <cstdint>

// One dispatch step, as the loop runs it for each received event.
void EventLoop_DispatchOne(const AppEvent* event);
[[noreturn]] void EventLoop_Run(void);
