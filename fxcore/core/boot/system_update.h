#pragma once
// The firmware update's result: the boot loader's variable update_result.
#include <cstdint>

// update_result, read once per run: 1 and *value when present.
int System_GetUpdateResult(uint32_t* value);
// Tests: forget the cached update_result.
void System_ResetUpdateResultCache(void);
