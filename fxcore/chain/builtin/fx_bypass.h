#pragma once
#include <cstdint>

// Output 2 (the send) follows the chain: faded in while the current patch's
// send mask holds a unit, faded out otherwise. Waits for the fade.
void FxBypass_Apply(void);
// Whether the current patch's send mask holds a unit (what Apply follows).
uint32_t FxBypass_SendOn(void);
