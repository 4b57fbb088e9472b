#pragma once
// Applies a delivered DAZ list to the running instrument (on "Main", under
// FxEditLock). Flag bit 0: reload the current patch and notify it afterwards.
// 0 when the result code is 0, else -1 (also for a null result).
#include <cstdint>

#include "fxcore/models/model_lib.h"

int DazReload_Run(uint32_t flags, ListApplyResult* result);
