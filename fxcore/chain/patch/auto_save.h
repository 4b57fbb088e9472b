#pragma once
// The auto-save: stores the edited current patch when the setting is on.
#include <cstdint>

// Copies the engine-side state back and, when edited and auto-save is on,
// stores the current patch and marks it saved; 0, or -1 when the store failed.
int32_t AutoSave(void);
// Value 0 runs AutoSave when auto-save is on; anything else does nothing. 0 or AutoSave's result.
int32_t AutoSave_Request(uint32_t arg);
