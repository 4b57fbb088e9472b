#pragma once
// Output 2 (the send) follows the chain: faded in while the current patch's
// send mask holds a unit, faded out otherwise. Waits for the fade.
void FxBypass_Apply(void);
